// The header of a NumPy .npy file (format versions 1.0, 2.0 and 3.0): the
// magic string, the version, and the Python dict literal that gives the
// element type, the storage order and the shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/file_reader.h"

namespace cvx {

struct NpyHeader {
    std::string descr;  // e.g. "|u1", "<f4"
    bool fortranOrder = false;
    std::vector<uint64_t> shape;
};

// Reads the header and leaves `in` at the first data byte.
bool readNpyHeader(InputFile& in, NpyHeader& header, std::string& error);

// Parses the dict literal alone; `problem` says what is wrong with it.
bool parseNpyDict(const std::string& text, NpyHeader& header, std::string& problem);

// "(181, 217, 181)", for messages.
std::string shapeText(const std::vector<uint64_t>& shape);

}  // namespace cvx
