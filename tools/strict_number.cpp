#include "tools/strict_number.h"

#include <charconv>
#include <cmath>

namespace cvx {

namespace {

template <typename T>
bool parseWhole(std::string_view text, T& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    T parsed{};
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (ec != std::errc() || ptr != end) return false;
    value = parsed;
    return true;
}

// The power of ten of the first non-zero digit of number text that from_chars
// read whole ("0.05" -1, "12e3" 4), saturated far beyond any type's range.
long long leadingPower(std::string_view text) {
    const size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = !digits.empty() && digits[0] == '-';
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (r.ec == std::errc::result_out_of_range) exponent = 1000000;
        if (negative) exponent = -exponent;
    }
    size_t point = mantissa.find('.');
    if (point == std::string_view::npos) point = mantissa.size();
    const size_t first = mantissa.find_first_of("123456789");
    if (first == std::string_view::npos) return 0;
    const long long lead = first < point ? static_cast<long long>(point - first - 1)
                                         : -static_cast<long long>(first - point);
    return lead + exponent;
}

// A finite number of the type. Text too small for it reads as 0 with its
// sign, the nearest value, as the link reads a real too small for a float;
// text too large fails.
template <typename T>
bool parseFinite(std::string_view text, T& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    T parsed{};
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    if (ptr != end) return false;
    if (ec == std::errc::result_out_of_range && leadingPower(text) < 0)
        parsed = text[0] == '-' ? -T(0) : T(0);
    else if (ec != std::errc())
        return false;
    if (!std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace

bool parseFloat(std::string_view text, float& value) { return parseFinite(text, value); }

bool parseDouble(std::string_view text, double& value) { return parseFinite(text, value); }

bool parseInt(std::string_view text, int& value) { return parseWhole(text, value); }

bool parseUint64(std::string_view text, uint64_t& value) { return parseWhole(text, value); }

bool checkedProduct(std::span<const uint64_t> factors, uint64_t& product) {
    uint64_t result = 1;
    for (uint64_t f : factors) {
        if (__builtin_mul_overflow(result, f, &result)) return false;
    }
    product = result;
    return true;
}

bool checkedProduct(std::initializer_list<uint64_t> factors, uint64_t& product) {
    return checkedProduct(std::span<const uint64_t>(factors.begin(), factors.size()), product);
}

}  // namespace cvx
