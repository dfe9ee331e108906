// Sequential reading of a plain or gzip-compressed file for the loaders.
//
// The readers grow their output in chunks as bytes arrive, so a header that
// declares more data than the file holds ends in a "truncated" error after
// reading what exists, never in an allocation of the declared size.
// Every error message starts with the file's path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct gzFile_s;

namespace cvx {

struct InputFile {
    std::string path;
    std::FILE* plain = nullptr;
    gzFile_s* gz = nullptr;

    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();
};

// Opens `path`; with `gzip` through zlib, which also reads an uncompressed
// file unchanged.
bool openInput(const std::string& path, bool gzip, InputFile& in, std::string& error);

// Reads exactly `n` bytes into `dst`; `what` names them in the error.
bool readExact(InputFile& in, void* dst, size_t n, const char* what, std::string& error);

// Appends exactly `n` bytes to `out`.
bool readAppend(InputFile& in, uint64_t n, std::vector<uint8_t>& out, const char* what,
                std::string& error);

// Reads and drops `n` bytes (works the same on compressed input).
bool skipBytes(InputFile& in, uint64_t n, const char* what, std::string& error);

// Whether `path` ends in `suffix` (given in lower case), ignoring case.
bool endsWithNoCase(const std::string& path, const char* suffix);

// The file's size in bytes (of the file as stored, not decompressed).
bool fileSize(const std::string& path, uint64_t& size, std::string& error);

}  // namespace cvx
