/*
 * Loads a transfer function as a flat list of r, g, b, a floats, from either a NumPy .npy array or
 * a text file, chosen by the name's suffix. loadNpy checks the header's element type, order and
 * shape, reads exactly the data bytes, and narrows each value to float after a range check.
 * loadText reads the whole file and parses it line by line. Both write `entries` only after every
 * value has passed, so a failed load leaves it unchanged.
 */
#include "tools/transfer_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "tools/file_reader.h"
#include "tools/npy_header.h"
#include "tools/quoted_text.h"
#include "tools/strict_number.h"

namespace cvx {

namespace {

// Element `k` of little-endian float data of `size` bytes each, as double.
double elementAt(const std::vector<uint8_t>& data, size_t k, size_t size) {
    uint8_t b[8];
    std::memcpy(b, data.data() + k * size, size);
    // The accepted descriptors are little-endian, so big-endian hosts reverse the bytes before
    // reinterpreting them.
    if constexpr (std::endian::native == std::endian::big) std::reverse(b, b + size);
    if (size == 4) {
        float f;
        std::memcpy(&f, b, 4);
        return f;
    }
    double d;
    std::memcpy(&d, b, 8);
    return d;
}

bool loadNpy(const std::string& path, std::vector<float>& entries, std::string& error) {
    InputFile in;
    if (!openInput(path, in, error)) return false;
    NpyHeader header;
    if (!readNpyHeader(in, header, error)) return false;
    size_t size = header.descr == "<f4" ? 4 : header.descr == "<f8" ? 8 : 0;
    if (size == 0) {
        error = path + ": element type '" + printable(header.descr) +
                "' is not supported; use float32 or float64 ('<f4', '<f8')";
        return false;
    }
    if (header.fortranOrder) {
        error = path + ": Fortran-ordered array is not supported; save it in C order";
        return false;
    }
    // Capping n at INT_MAX also keeps n * 4 far below 2^64 in the next step.
    if (header.shape.size() != 2 || header.shape[1] != 4 || header.shape[0] < 1 ||
        header.shape[0] > static_cast<uint64_t>(INT_MAX)) {
        error = path + ": array of shape " + shapeText(header.shape) +
                " is not a transfer function of shape (n, 4) with n >= 1";
        return false;
    }
    // For 256 float32 entries, count is 1024 and bytes is 4096.
    uint64_t count = header.shape[0] * 4, bytes = 0;
    if (!checkedProduct({count, size}, bytes)) {
        error = path + ": array of shape " + shapeText(header.shape) + " is too large";
        return false;
    }
    std::vector<uint8_t> data;
    if (!readAppend(in, bytes, data, "transfer function data", error)) return false;
    std::vector<float> values(count);
    for (size_t k = 0; k < count; ++k) {
        double v = elementAt(data, k, size);
        // Written as a negated <= so that NaN fails too; infinities and float64 values beyond the
        // float range fail as well. Entry k/4 names the row, so value 10 is reported as entry 2.
        if (!(std::fabs(v) <= FLT_MAX)) {
            error = path + ": entry " + std::to_string(k / 4) + " holds a value that is not a " +
                    "finite single-precision number";
            return false;
        }
        values[k] = static_cast<float>(v);
    }
    entries = std::move(values);
    return true;
}

bool loadText(const std::string& path, std::vector<float>& entries, std::string& error) {
    uint64_t size = 0;
    std::vector<uint8_t> text;
    InputFile in;
    if (!fileSize(path, size, error) || !openInput(path, in, error) ||
        !readAppend(in, size, text, "text", error)) {
        return false;
    }
    auto space = [](uint8_t c) { return std::isspace(c) != 0; };
    std::vector<float> values;
    int number = 0;
    for (auto line = text.begin(); line != text.end();) {
        // Lines end at '\n'; a '\r' before it counts as whitespace for isspace, so CRLF files read
        // the same.
        auto lineEnd = std::find(line, text.end(), uint8_t('\n'));
        // Counts every line, blank and comment lines too, so the error names the file's own
        // 1-based line.
        ++number;
        auto it = std::find_if_not(line, lineEnd, space);
        if (it != lineEnd && *it != '#') {
            float rgba[4];
            int n = 0;
            bool ok = true;
            while (it != lineEnd && ok) {
                auto end = std::find_if(it, lineEnd, space);
                std::string_view word(reinterpret_cast<const char*>(&*it), end - it);
                // The n < 4 test runs first, so a fifth word fails the line before anything is
                // written past rgba; this also rejects a trailing # comment.
                ok = n < 4 && parseFloat(word, rgba[n++]);
                it = std::find_if_not(end, lineEnd, space);
            }
            if (!ok || n != 4) {
                error = path + ":" + std::to_string(number) +
                        ": expected four finite numbers \"r g b a\"";
                return false;
            }
            values.insert(values.end(), rgba, rgba + 4);
        }
        // A final line without a newline ends the loop at the text's end instead of stepping past
        // it.
        line = lineEnd == text.end() ? lineEnd : lineEnd + 1;
    }
    if (values.empty()) {
        error = path + ": no entries (expected lines \"r g b a\")";
        return false;
    }
    entries = std::move(values);
    return true;
}

}  // namespace

bool loadTransferFunction(const std::string& path, std::vector<float>& entries,
                          std::string& error) {
    return endsWithNoCase(path, ".npy") ? loadNpy(path, entries, error)
                                        : loadText(path, entries, error);
}

}  // namespace cvx
