// The board's sound card: ALSA reads the system's own configuration.
#include "board/sound.h"

namespace board {

void UseBoardSoundConfig() {}

}  // namespace board
