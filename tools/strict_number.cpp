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

}  // namespace

bool parseFloat(std::string_view text, float& value) {
    float parsed = 0.0f;
    if (!parseWhole(text, parsed) || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

bool parseDouble(std::string_view text, double& value) {
    double parsed = 0.0;
    if (!parseWhole(text, parsed) || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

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
