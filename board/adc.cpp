#include "board/adc.h"

#include <sys/mman.h>

namespace board {

// The same calls on the board and on the host: there the device is a plain
// register file, and a shared mapping of it sees what the virtual board writes.
volatile DM365_ADC_REG_t* AdcMapRegisters(int fd) {
    void* p = ::mmap(nullptr, sizeof(DM365_ADC_REG_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<volatile DM365_ADC_REG_t*>(p);
}

int AdcUnmapRegisters(volatile DM365_ADC_REG_t* reg) {
    return ::munmap(const_cast<DM365_ADC_REG_t*>(reg), sizeof(DM365_ADC_REG_t));
}

}  // namespace board
