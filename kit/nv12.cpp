// The decoders' NV12 output: a luma plane and an interleaved CbCr plane with
// the pitch of the width rounded up to even.
#include <cstring>

#include "kit/still_codecs.h"

namespace kit {

bool FitNv12(int width, int height, Nv12Out& out) {
    if (width <= 0 || height <= 0) return false;
    const int pitch = (width + 1) & ~1;
    if (long(pitch) * height > out.lumaRoom || long(pitch) * ((height + 1) / 2) > out.chromaRoom)
        return false;
    out.width = width;
    out.height = height;
    out.pitch = pitch;
    return true;
}

XDAS_Int32 WriteNv12(const uint8_t* y, int yStride, const uint8_t* cb, int cbStride,
                     const uint8_t* cr, int crStride, int width, int height, Nv12Out& out) {
    if (!FitNv12(width, height, out)) return XDM_INSUFFICIENTBUFFER;
    for (int row = 0; row < height; ++row)
        std::memcpy(out.luma + long(row) * out.pitch, y + long(row) * yStride, size_t(width));
    const int pairs = (width + 1) / 2;
    for (int row = 0; row < (height + 1) / 2; ++row) {
        uint8_t* line = out.chroma + long(row) * out.pitch;
        const uint8_t* u = cb + long(row) * cbStride;
        const uint8_t* v = cr + long(row) * crStride;
        for (int i = 0; i < pairs; ++i) {
            line[2 * i] = u[i];
            line[2 * i + 1] = v[i];
        }
    }
    return 0;
}

}  // namespace kit
