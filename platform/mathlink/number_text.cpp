#include "number_text.h"

#include <charconv>
#include <limits>
#include <string>

namespace cvx_link {

bool bigIntToInt64(const char* s, size_t n, int64_t* v) {
    bool negative = n > 0 && s[0] == '-';
    auto r = std::from_chars(s, s + n, *v);
    if (r.ec == std::errc::result_out_of_range) {
        *v = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        return false;
    }
    return r.ec == std::errc() && r.ptr == s + n;
}

namespace {

// Rewrites Mathematica number text (mantissa, optional `precision or ``accuracy, optional *^exp)
// into the plain form from_chars reads.
bool plainNumber(const char* s, size_t n, std::string* out) {
    size_t i = 0;
    out->clear();
    while (i < n && s[i] != '`' && s[i] != '*') out->push_back(s[i++]);
    if (i < n && s[i] == '`') {
        ++i;
        while (i < n && s[i] != '*') ++i;  // precision digits are not needed for the value
    }
    if (i < n) {
        if (n - i < 3 || s[i] != '*' || s[i + 1] != '^') return false;
        out->push_back('e');
        out->append(s + i + 2, n - i - 2);
    }
    return !out->empty();
}

// Power of ten of the leading non-zero digit of plain number text, saturated: positive when the
// magnitude is at least 10, negative when it is below 1.
long long decimalExponent(const std::string& plain) {
    size_t epos = plain.find_first_of("eE");
    std::string m = plain.substr(0, epos);
    size_t point = m.find('.');
    long long intDigits = 0, lead = -1, index = 0;
    for (size_t i = 0; i < m.size(); ++i) {
        char c = m[i];
        if (c < '0' || c > '9') continue;
        if (point == std::string::npos || i < point) ++intDigits;
        if (lead < 0 && c != '0') lead = index;
        ++index;
    }
    if (lead < 0) return 0;
    long long e = 0;
    if (epos != std::string::npos) {
        size_t i = epos + 1;
        bool negative = i < plain.size() && plain[i] == '-';
        if (i < plain.size() && (plain[i] == '-' || plain[i] == '+')) ++i;
        for (; i < plain.size() && e < 1000000000; ++i) e = e * 10 + (plain[i] - '0');
        if (negative) e = -e;
    }
    return intDigits - 1 - lead + e;
}

template <class T>
bool toReal(const char* s, size_t n, T* v) {
    std::string plain;
    if (!plainNumber(s, n, &plain)) return false;
    const char* b = plain.data();
    const char* e = b + plain.size();
    if (*b == '+') ++b;
    auto r = std::from_chars(b, e, *v);
    if (r.ptr != e) return false;
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for the type: the nearest value is infinity or zero.
        bool negative = *b == '-';
        bool tiny = decimalExponent(plain) < 0;
        T mag = tiny ? T(0) : std::numeric_limits<T>::infinity();
        *v = negative ? -mag : mag;
        return true;
    }
    return r.ec == std::errc();
}

}  // namespace

bool numberTextToFloat(const char* s, size_t n, float* v) { return toReal(s, n, v); }
bool numberTextToDouble(const char* s, size_t n, double* v) { return toReal(s, n, v); }

}  // namespace cvx_link
