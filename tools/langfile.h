// Language files of the UI: UTF-8 text lines turned into the file the
// loader reads (byte-order mark FF FE, UTF-16LE, every line ended by CR LF).
// The build makes the English file from its UTF-8 source; tests make their
// fixtures with the same function.
#pragma once

#include <string>
#include <string_view>

namespace langfile {

// The UTF-16LE file of UTF-8 text: the mark, then each line ('\n' ends a
// line; a '\r' before it is dropped) ended by CR LF. A last line without
// '\n' is written without a line end. False with the byte offset in *bad
// when the text is not valid UTF-8.
bool FromUtf8(std::string_view utf8, std::string* out, size_t* bad = nullptr);

}  // namespace langfile
