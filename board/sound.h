// The board's sound card. The recorder talks to it through libasound on
// both sides of the seam ("plughw:0,0", mixer "hw:0"); the only thing that
// differs is where ALSA finds its configuration. On the board that is the
// system's own. On the virtual board it is the one the launcher writes under
// the board root, whose "plughw:0,0" is the virtual microphone, so a host
// run never opens the host's own sound card.
#pragma once

namespace board {

// Points ALSA at the board's configuration unless the environment already
// does (ALSA_CONFIG_PATH). Call before the first ALSA call, while no other
// thread runs.
void UseBoardSoundConfig();

}  // namespace board
