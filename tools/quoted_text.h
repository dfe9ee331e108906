// Text taken from a file, made safe to quote in a one-line message.
#pragma once

#include <string>
#include <string_view>

namespace cvx {

// `text` with every byte outside printable ASCII (control bytes, NUL, DEL
// and bytes from 0x80 up) written as \xNN, so that a message quoting file
// contents is neither cut at a NUL nor spread over lines.
std::string printable(std::string_view text);

}  // namespace cvx
