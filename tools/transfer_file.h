// Reading a transfer function: n RGBA entries, n >= 1.
#pragma once

#include <string>
#include <vector>

namespace cvx {

// `.npy` (any case): an array of shape (n, 4), float32 or float64, little
// endian, C order. Any other name: a text file of n lines "r g b a"; blank
// lines and lines starting with # are skipped. Entries come out as 4n floats
// r, g, b, a; every value must be a finite single-precision number. On
// failure `error` is one line naming the file (and the line, for text).
bool loadTransferFunction(const std::string& path, std::vector<float>& entries, std::string& error);

}  // namespace cvx
