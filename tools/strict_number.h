// Strict reading of numbers from text (option values, text files, .npy
// headers): the whole text must be one number, so "1.5x", "" and " 2" fail.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace cvx {

// A finite single-precision number; nan, inf and text too large for the type
// fail. Text too small for it (1e-46) reads as 0 with its sign, the nearest
// value, as the link reads a real too small for a float.
bool parseFloat(std::string_view text, float& value);
bool parseDouble(std::string_view text, double& value);

// A decimal integer that fits the type (optional leading minus for int).
bool parseInt(std::string_view text, int& value);
bool parseUint64(std::string_view text, uint64_t& value);

// The product of the factors, false when it overflows 64 bits.
bool checkedProduct(std::span<const uint64_t> factors, uint64_t& product);
bool checkedProduct(std::initializer_list<uint64_t> factors, uint64_t& product);

}  // namespace cvx
