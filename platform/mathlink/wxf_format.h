// WXF token bytes, array headers and the structural limits this link enforces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// tooLarge: an item declares more bytes than a document under the limit can hold (only when
// the bound is a limit, not the document's known size).
enum class Check : uint8_t { complete, needMore, malformed, tooLarge };

// Parses the array token at p[pos] (its 0xC1/0xC2 byte), checking element type, rank and
// dimension product against the `bound` bytes the document can hold, of which `avail` are
// present. complete once the header is read (the elements may still be arriving: h->end >
// avail); needMore while the header itself is cut short; tooLarge when the elements cannot fit
// the bound; malformed otherwise (why set for both).
Check parseArrayHeader(const uint8_t* p, size_t avail, uint64_t bound, size_t pos, ArrayHeader* h,
                       std::string* why);
// The same on a whole document: false unless the header is sound and every element present.
bool parseArray(const uint8_t* p, size_t n, size_t pos, ArrayHeader* h, std::string* why);

// Checking one expression while its bytes arrive (or inflate): every token, lengths, UTF-8,
// arrays and nesting, each token once, as soon as all of it is present. `bound` is the most
// bytes the document can hold (its exact size once known), so a length that could never fit is
// refused at once; with avail == bound a cut-short token is malformed, not needMore.
struct ExprCheck {
    struct Level {
        uint64_t remaining;
        uint8_t kind;  // tok::function, tok::assoc or tok::rule
    };
    std::vector<Level> stack;
    int nesting = 0;
    size_t pos = 0;             // the next byte to check; just past the expression once complete
    bool boundIsLimit = false;  // the bound is a limit, not the document's size
};
Check checkSome(ExprCheck& c, const uint8_t* p, size_t avail, uint64_t bound, std::string* why);

// Checks the one expression that starts at p[pos] in full and sets *end just past it. On
// failure writes why.
bool walkExpression(const uint8_t* p, size_t n, size_t pos, size_t* end, std::string* why);

// Checks a document body: exactly one well-formed expression from `pos` to n.
bool checkBody(const uint8_t* p, size_t n, size_t pos, std::string* why);

// Text of a big integer ('I': optional minus, digits) or big real ('R') token.
bool bigNumberTextOk(uint8_t token, const uint8_t* s, size_t n);

}  // namespace cvx_link
