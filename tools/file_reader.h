// Sequential reading of a file for the loaders.
//
// A read that asks for more bytes than a regular file still holds fails at
// once as "truncated", before anything is allocated or read, so a header
// that declares more data than its file holds costs nothing. Every error
// message starts with the file's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace cvx {

// Memory from malloc, whose pages cost nothing until data is written to
// them (unlike a vector, which zeroes what it sizes).
struct FreeMemory {
    void operator()(void* p) const { std::free(p); }
};
using ByteBuffer = std::unique_ptr<uint8_t[], FreeMemory>;

struct InputFile {
    std::string path;
    std::FILE* file = nullptr;
    uint64_t remaining = UINT64_MAX;  // bytes left in a regular file; unknown otherwise

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

bool openInput(const std::string& path, InputFile& in, std::string& error);

// Reads exactly `n` bytes into `dst`; `what` names them in the error.
bool readExact(InputFile& in, void* dst, uint64_t n, const char* what, std::string& error);

// Reads exactly `n` bytes into a new buffer, allocated only once the file
// is known to hold them.
bool readNew(InputFile& in, uint64_t n, const char* what, ByteBuffer& out, std::string& error);

// Appends exactly `n` bytes to `out`.
bool readAppend(InputFile& in, uint64_t n, std::vector<uint8_t>& out, const char* what,
                std::string& error);

// Reads and drops `n` bytes.
bool skipBytes(InputFile& in, uint64_t n, const char* what, std::string& error);

// Whether `path` ends in `suffix` (given in lower case), ignoring case.
bool endsWithNoCase(const std::string& path, const char* suffix);

// The file's size in bytes.
bool fileSize(const std::string& path, uint64_t& size, std::string& error);

}  // namespace cvx
