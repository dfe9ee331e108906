/*
 * Reads and parses the header of a .npy file. readNpyHeader checks the magic and major version,
 * reads the dict's length in little-endian order, reads that many bytes and hands them to
 * parseNpyDict, leaving the file at the first data byte. parseNpyDict walks the dict with
 * DictParser, a cursor whose methods each skip whitespace, match one token and return false on a
 * mismatch. shapeText formats a shape the way Python prints a tuple.
 */
#include "tools/npy_header.h"

#include <cstring>

#include "tools/quoted_text.h"
#include "tools/strict_number.h"

namespace cvx {

namespace {

// A cursor over the dict literal. The grammar is the small subset NumPy
// writes: string keys, and string, True/False or integer-tuple values.
struct DictParser {
    // A reference to the parsed text, so the parser must not outlive it.
    const std::string& s;
    // Index of the next unread character; it is at most s.size().
    size_t i = 0;

    void skipSpace() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    }
    bool eat(char c) {
        skipSpace();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    bool peek(char c) {
        skipSpace();
        return i < s.size() && s[i] == c;
    }
    // No escapes: the string ends at the next quote of the same kind, so 'a"b' yields a"b.
    bool string(std::string& out) {
        skipSpace();
        if (i >= s.size() || (s[i] != '\'' && s[i] != '"')) return false;
        char quote = s[i++];
        size_t end = s.find(quote, i);
        if (end == std::string::npos) return false;
        out = s.substr(i, end - i);
        i = end + 1;
        return true;
    }
    // Matches a prefix only; "Truex" consumes True and leaves the x for the caller's comma or
    // brace check to refuse.
    bool word(const char* w) {
        skipSpace();
        size_t n = std::strlen(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    bool integer(uint64_t& out) {
        skipSpace();
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        // A trailing L comes from Python 2 writers.
        bool ok = parseUint64(std::string_view(s).substr(start, i - start), out);
        // "181L" yields 181.
        if (i < s.size() && s[i] == 'L') ++i;
        return ok;
    }
    // Accepts (), (5,), (1, 2) and (1, 2,); values not separated by a comma fail.
    bool tuple(std::vector<uint64_t>& out) {
        out.clear();
        if (!eat('(')) return false;
        while (!eat(')')) {
            uint64_t v = 0;
            if (!integer(v)) return false;
            out.push_back(v);
            if (!eat(',') && !peek(')')) return false;
        }
        return true;
    }
};

// The first byte is least significant: bytes 0x10 0x02 with bytes = 2 give 0x0210 = 528.
uint32_t littleEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | p[k];
    return v;
}

}  // namespace

bool parseNpyDict(const std::string& text, NpyHeader& header, std::string& problem) {
    DictParser p{text};
    // Each of the three keys must appear; a key repeated later overwrites its earlier value.
    bool haveDescr = false, haveOrder = false, haveShape = false;
    if (!p.eat('{')) {
        problem = "header is not a dict";
        return false;
    }
    while (!p.eat('}')) {
        std::string key;
        if (!p.string(key) || !p.eat(':')) {
            problem = "malformed header dict";
            return false;
        }
        bool ok = true;
        if (key == "descr") {
            ok = p.string(header.descr);
            haveDescr = true;
        } else if (key == "fortran_order") {
            // True is tried first; if it does not match, the value must be False.
            header.fortranOrder = p.word("True");
            ok = header.fortranOrder || p.word("False");
            haveOrder = true;
        } else if (key == "shape") {
            ok = p.tuple(header.shape);
            haveShape = true;
        } else {
            // Any other key is refused, with printable() making it safe to show in the message.
            problem = "unexpected header key '" + printable(key) + "'";
            return false;
        }
        if (!ok) {
            problem = "unsupported value for '" + printable(key) + "' in header";
            return false;
        }
        // A comma before the closing brace is accepted, so a trailing comma is allowed.
        if (!p.eat(',') && !p.peek('}')) {
            problem = "malformed header dict";
            return false;
        }
    }
    if (!haveDescr || !haveOrder || !haveShape) {
        problem = "header lacks descr, fortran_order or shape";
        return false;
    }
    return true;
}

bool readNpyHeader(InputFile& in, NpyHeader& header, std::string& error) {
    uint8_t start[8];
    if (!readExact(in, start, sizeof start, "header", error)) return false;
    if (std::memcmp(start, "\x93NUMPY", 6) != 0) {
        error = in.path + ": not a .npy file (no NUMPY magic)";
        return false;
    }
    // The minor version byte is shown in messages but not checked.
    int major = start[6];
    if (major < 1 || major > 3) {
        error = in.path + ": unsupported .npy format version " + std::to_string(major) + "." +
                std::to_string(start[7]);
        return false;
    }
    // Version 1 stores the dict's length in two bytes, later versions in four.
    uint8_t lengthBytes[4] = {0, 0, 0, 0};
    int lengthSize = major == 1 ? 2 : 4;
    if (!readExact(in, lengthBytes, lengthSize, "header", error)) return false;
    // A version 1 header with length bytes 0x76 0x00 has a 118-byte dict.
    uint32_t length = littleEndian(lengthBytes, lengthSize);

    std::vector<uint8_t> dict;
    // readAppend checks the length against the bytes the file still holds before the vector grows,
    // so a 4-byte length cannot force a large allocation for a small file.
    if (!readAppend(in, length, dict, "header", error)) return false;
    std::string problem;
    // Nothing after the closing brace, such as padding, is examined.
    if (!parseNpyDict(std::string(dict.begin(), dict.end()), header, problem)) {
        error = in.path + ": bad .npy header (" + problem + ")";
        return false;
    }
    return true;
}

std::string shapeText(const std::vector<uint64_t>& shape) {
    std::string t = "(";
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) t += ", ";
        t += std::to_string(shape[k]);
    }
    // A one-element shape gets Python's trailing comma: {5} gives "(5,)" and an empty shape gives
    // "()".
    return t + (shape.size() == 1 ? ",)" : ")");
}

}  // namespace cvx
