// The host codec engine built without libavcodec (the board build): it has
// no H.264 decoder, so "h264dec" fails to open.
#include "kit/still_codecs.h"

namespace kit {

std::unique_ptr<H264Decoder> MakeH264Decoder() { return nullptr; }

}  // namespace kit
