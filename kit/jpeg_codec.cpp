// JPEG through libjpeg-turbo. The library reports errors by a callback that
// must not return; here it jumps back to the call (setjmp), so the frames it
// skips hold no C++ objects with destructors. Its messages are silenced, and
// a warning (damaged data the library would paper over) counts as an error.
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "kit/still_codecs.h"

namespace kit {
namespace {

struct ErrorJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    XDAS_Int32 error;  // the extendedError of the jump
};

[[noreturn]] void Fail(j_common_ptr c, XDAS_Int32 error) {
    auto* e = reinterpret_cast<ErrorJump*>(c->err);
    e->error = error;
    std::longjmp(e->jump, 1);
}

void OnError(j_common_ptr c) { Fail(c, XDM_CORRUPTEDDATA); }
void OnMessage(j_common_ptr c, int level) {
    if (level < 0) Fail(c, XDM_CORRUPTEDDATA);  // a warning: damaged data
}
void Quiet(j_common_ptr) {}

void InitErrors(ErrorJump& e) {
    jpeg_std_error(&e.mgr);
    e.mgr.error_exit = OnError;
    e.mgr.emit_message = OnMessage;
    e.mgr.output_message = Quiet;
    e.error = 0;
}

// A destination of fixed room: running out of it is a failure.
struct BoundedDest {
    jpeg_destination_mgr mgr;
    uint8_t* out;
    long room;
};
void DestInit(j_compress_ptr c) {
    auto* d = reinterpret_cast<BoundedDest*>(c->dest);
    d->mgr.next_output_byte = d->out;
    d->mgr.free_in_buffer = size_t(d->room);
}
boolean DestFull(j_compress_ptr c) { Fail(reinterpret_cast<j_common_ptr>(c), XDM_INSUFFICIENTBUFFER); }
void DestTerm(j_compress_ptr) {}

// One line of the picture as the library's interleaved YCbCr: each CbCr pair
// of the NV12 line serves two pixels.
void InterleaveLine(const Nv12In& in, int y, uint8_t* line) {
    const uint8_t* luma = in.luma + long(y) * in.pitch;
    const uint8_t* cbcr = in.chroma + long(y / 2) * in.pitch;
    for (int x = 0; x < in.width; ++x) {
        line[3 * x] = luma[x];
        line[3 * x + 1] = cbcr[x & ~1];
        line[3 * x + 2] = cbcr[(x & ~1) + 1];
    }
}

XDAS_Int32 Encode(const Nv12In& in, int quality, BoundedDest* dest, uint8_t* line, int* bytes) {
    jpeg_compress_struct c;
    ErrorJump err;
    InitErrors(err);
    c.err = &err.mgr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&c);
        return err.error;
    }
    jpeg_create_compress(&c);
    dest->mgr.init_destination = DestInit;
    dest->mgr.empty_output_buffer = DestFull;
    dest->mgr.term_destination = DestTerm;
    c.dest = &dest->mgr;
    c.image_width = JDIMENSION(in.width);
    c.image_height = JDIMENSION(in.height);
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&c);  // YCbCr with 2x2 luma sampling: 4:2:0
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        InterleaveLine(in, int(c.next_scanline), line);
        JSAMPROW row = line;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    *bytes = int(dest->room - long(dest->mgr.free_in_buffer));
    jpeg_destroy_compress(&c);
    return 0;
}

// Two decoded lines (interleaved YCbCr, or grey) into the NV12 picture: their
// luma, and the chroma averaged over each 2x2 block.
void StoreLines(const uint8_t* top, const uint8_t* bottom, int components, int y, Nv12Out& out) {
    uint8_t* lumaTop = out.luma + long(y) * out.pitch;
    uint8_t* cbcr = out.chroma + long(y / 2) * out.pitch;
    for (int x = 0; x < out.width; ++x) {
        lumaTop[x] = top[components * x];
        if (bottom != top) lumaTop[out.pitch + x] = bottom[components * x];
    }
    for (int x = 0; x < out.width; x += 2) {
        const int right = x + 1 < out.width ? x + 1 : x;
        for (int k = 1; k <= 2; ++k) {
            const int sum = components == 1 ? 4 * 128
                                            : top[3 * x + k] + top[3 * right + k] +
                                                  bottom[3 * x + k] + bottom[3 * right + k];
            cbcr[x + k - 1] = uint8_t((sum + 2) / 4);
        }
    }
}

XDAS_Int32 Decode(const uint8_t* in, long n, int maxWidth, int maxHeight, Nv12Out& out,
                  std::vector<uint8_t>* lines, int* consumed) {
    jpeg_decompress_struct c;
    ErrorJump err;
    InitErrors(err);
    c.err = &err.mgr;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&c);
        return err.error;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, in, static_cast<unsigned long>(n));
    jpeg_read_header(&c, TRUE);
    const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && c.jpeg_color_space != JCS_YCbCr) Fail(reinterpret_cast<j_common_ptr>(&c), XDM_UNSUPPORTEDINPUT);
    const long w = long(c.image_width), h = long(c.image_height);
    if (w > maxWidth || h > maxHeight) Fail(reinterpret_cast<j_common_ptr>(&c), XDM_UNSUPPORTEDINPUT);
    if (!FitNv12(int(w), int(h), out)) Fail(reinterpret_cast<j_common_ptr>(&c), XDM_INSUFFICIENTBUFFER);
    c.out_color_space = grey ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_start_decompress(&c);
    const int components = c.output_components;
    const size_t lineBytes = size_t(w) * size_t(components);
    lines->resize(2 * lineBytes);
    uint8_t* top = lines->data();
    uint8_t* bottom = top + lineBytes;
    for (int y = 0; y < h; y += 2) {
        JSAMPROW row = top;
        jpeg_read_scanlines(&c, &row, 1);
        row = bottom;
        if (y + 1 < h) jpeg_read_scanlines(&c, &row, 1);
        StoreLines(top, y + 1 < h ? bottom : top, components, y, out);
    }
    jpeg_finish_decompress(&c);
    *consumed = int(n - long(c.src->bytes_in_buffer));
    jpeg_destroy_decompress(&c);
    return 0;
}

}  // namespace

XDAS_Int32 JpegEncode(const Nv12In& in, int quality, uint8_t* out, long outRoom, int* bytes) {
    if (outRoom <= 0) return XDM_INSUFFICIENTBUFFER;
    std::vector<uint8_t> line(size_t(in.width) * 3);
    BoundedDest dest{};
    dest.out = out;
    dest.room = outRoom;
    return Encode(in, quality, &dest, line.data(), bytes);
}

XDAS_Int32 JpegDecode(const uint8_t* in, long n, int maxWidth, int maxHeight, Nv12Out& out,
                      int* consumed) {
    std::vector<uint8_t> lines;
    return Decode(in, n, maxWidth, maxHeight, out, &lines, consumed);
}

}  // namespace kit
