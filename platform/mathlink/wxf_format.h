// WXF token bytes, array headers and the structural limits this link enforces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "array_elements.h"

namespace cvx_link {

namespace tok {
constexpr uint8_t function = 'f', symbol = 's', string = 'S', binary = 'B', int8 = 'C', int16 = 'j',
                  int32 = 'i', int64 = 'L', real = 'r', bigInt = 'I', bigReal = 'R', assoc = 'A',
                  rule = '-', ruleDelayed = ':', packed = 0xC1, numeric = 0xC2;
}  // namespace tok

constexpr int kMaxRank = 64;
constexpr int kMaxNesting = 1024;

// The header of a packed or numeric array token and where its elements lie.
struct ArrayHeader {
    uint8_t form = 0, type = 0;
    int rank = 0;
    uint64_t dims[kMaxRank] = {};
    uint64_t count = 0;  // number of elements
    size_t data = 0;     // offset of the first element
    size_t end = 0;      // offset just past the token
};

// Parses the array token at p[pos] (its 0xC1/0xC2 byte), checking element type, rank,
// dimension product and that every element byte is present. On failure writes why.
bool parseArray(const uint8_t* p, size_t n, size_t pos, ArrayHeader* h, std::string* why);

// Checks the one expression that starts at p[pos] in full (every token, lengths, UTF-8,
// arrays, nesting) and sets *end just past it. On failure writes why.
bool walkExpression(const uint8_t* p, size_t n, size_t pos, size_t* end, std::string* why);

// Checks a document body: exactly one well-formed expression from `pos` to n.
bool checkBody(const uint8_t* p, size_t n, size_t pos, std::string* why);

// Text of a big integer ('I': optional minus, digits) or big real ('R') token.
bool bigNumberTextOk(uint8_t token, const uint8_t* s, size_t n);

}  // namespace cvx_link
