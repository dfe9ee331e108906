// Compressed documents ("8C:" + zlib data) are inflated once, when their frame arrives.
#pragma once
#include <cstdint>
#include <string>

#include "byte_buffer.h"

namespace cvx_link {

// Inflates the zlib stream z[0..n) into out, never beyond `limit` bytes, checking the
// expression as it inflates: MLEOK only for exactly one well-formed expression. Returns MLEOK,
// MLEOVERSIZE, MLEMALFORMED or MLEMEM (with why set).
int inflateDocument(const uint8_t* z, size_t n, uint64_t limit, ByteBuffer& out, std::string* why);

}  // namespace cvx_link
