// The frame number the virtual camera draws into every captured picture, as
// large black and white blocks that survive H.264 compression: 20 bits of the
// number and a 4-bit check, in two rows of 12 square blocks at the top left
// of the picture (below the lines the capture thread blanks). Tests read it
// back from decoded pictures to see which frames were kept.
#pragma once

#include <cstdint>

namespace vboard {

inline constexpr uint32_t kFrameCodeModulo = 1u << 20;  // numbers are drawn modulo this

// Where the blocks are in a picture of this width: side of one block and the
// top left corner of the first. The picture must be at least 16 + 12 x side
// wide and 16 + 2 x side high.
struct FrameCodeLayout {
    int side, left, top;
};
FrameCodeLayout FrameCodeLayoutFor(int width);

// Draws the number (modulo kFrameCodeModulo) into the luma plane; the chroma
// plane (interleaved, pitch `pitch`, half height) is made neutral under it.
void DrawFrameCode(uint8_t* luma, uint8_t* chroma, int pitch, int width, uint32_t number);

// The number drawn into a luma plane, or -1 when the blocks do not read as a
// valid code (no code, or damaged beyond reading).
int32_t ReadFrameCode(const uint8_t* luma, int pitch, int width, int height);

}  // namespace vboard
