// The DM365 on-chip ADC "/dev/davinci_adc": its register block is mapped
// from offset 0 of the device and read without a driver call. On the virtual
// board the device is a register file of the same size that the board
// writes, mapped shared in the same way.
#pragma once

#include <cstddef>
#include <cstdint>

struct DM365_ADC_REG_t {
    uint32_t reserved[768];  // 3072 bytes before the ADC registers
    uint32_t ADCTL;          // 3: start continuous conversion, 0: stop
    uint32_t CMPTGT;
    uint32_t CMPLDAT;
    uint32_t CMPUDAT;
    uint32_t SETDIV;
    uint32_t CHSEL;          // channel enable mask
    uint32_t ADxDAT[6];      // one conversion result per channel
    uint32_t EMUCTRL;
};
static_assert(sizeof(DM365_ADC_REG_t) == 3124);
static_assert(offsetof(DM365_ADC_REG_t, ADCTL) == 3072);
static_assert(offsetof(DM365_ADC_REG_t, SETDIV) == 3088);
static_assert(offsetof(DM365_ADC_REG_t, CHSEL) == 3092);
static_assert(offsetof(DM365_ADC_REG_t, ADxDAT) == 3096);

namespace board {

// DC input channel readings above this: external power is present.
inline constexpr int kAdcDcPresent = 900;

// Maps the register block of an open ADC device (shared, read-write).
// nullptr on failure.
volatile DM365_ADC_REG_t* AdcMapRegisters(int fd);
// Unmaps it. 0 or -1.
int AdcUnmapRegisters(volatile DM365_ADC_REG_t* reg);

}  // namespace board
