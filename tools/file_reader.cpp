/*
 * Reads a file front to back in chunks of at most 1 MiB, keeping a count of the bytes a regular
 * file still holds. Every reader (readExact, readNew, readAppend, skipBytes) goes through
 * readChunks, and they differ only in where each chunk lands: a moving pointer, a fresh malloc
 * buffer, the end of a vector or one reused scratch buffer. openInput must run first, because it
 * sets the path used in messages and the byte count that lets oversized requests fail before any
 * allocation.
 */
#include "tools/file_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cvx {

namespace {

// One MiB bounds each fread, each growth step of readAppend's vector and the scratch buffer of
// skipBytes.
constexpr size_t kChunk = size_t(1) << 20;

void truncated(const InputFile& in, const char* what, uint64_t wanted, uint64_t got,
               std::string& error) {
    error = in.path + ": truncated " + what + " (expected " + std::to_string(wanted) +
            " bytes, found " + std::to_string(got) + ")";
}

// Reads n bytes chunk by chunk, handing each chunk to `sink`.
template <typename Sink>
bool readChunks(InputFile& in, uint64_t n, const char* what, std::string& error, Sink sink) {
    // For a pipe or other non-regular file, remaining stays UINT64_MAX, so this passes and a short
    // file is caught only when fread comes up short.
    if (n > in.remaining) {
        truncated(in, what, n, in.remaining, error);
        return false;
    }
    uint64_t done = 0;
    while (done < n) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, kChunk));
        // The sink is asked for room before each fread and returns where that chunk goes.
        uint8_t* dst = sink(want);
        const size_t got = std::fread(dst, 1, want, in.file);
        // A short read without ferror is end of file, reported below as truncated with the bytes
        // actually read, e.g. 2.5 MiB of a requested 3 MiB from a pipe.
        if (got < want && std::ferror(in.file)) {
            error = in.path + ": cannot read (" + std::strerror(errno) + ")";
            return false;
        }
        done += got;
        // An unknown count is left at UINT64_MAX so it keeps meaning unknown.
        if (in.remaining != UINT64_MAX) in.remaining -= got;
        if (got < want) {
            truncated(in, what, n, done, error);
            return false;
        }
    }
    return true;
}

}  // namespace

InputFile::~InputFile() {
    if (file) std::fclose(file);
}

bool openInput(const std::string& path, InputFile& in, std::string& error) {
    in.path = path;
    // Cleared so that a failure which leaves errno unset reports "unknown error" and not a stale
    // code.
    errno = 0;
    in.file = std::fopen(path.c_str(), "rb");
    if (!in.file) {
        error = path + ": cannot open (" + (errno ? std::strerror(errno) : "unknown error") + ")";
        return false;
    }
    struct stat st;
    // If fstat fails or the file is not regular, remaining stays unknown.
    if (fstat(fileno(in.file), &st) == 0 && S_ISREG(st.st_mode))
        in.remaining = static_cast<uint64_t>(st.st_size);
    return true;
}

bool readExact(InputFile& in, void* dst, uint64_t n, const char* what, std::string& error) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    return readChunks(in, n, what, error, [&p](size_t want) {
        uint8_t* at = p;
        p += want;
        return at;
    });
}

bool readNew(InputFile& in, uint64_t n, const char* what, ByteBuffer& out, std::string& error) {
    if (n > in.remaining) {
        truncated(in, what, n, in.remaining, error);
        return false;
    }
    // A count above SIZE_MAX gives null and the memory error; zero bytes still allocate one, so
    // null only ever means failure.
    ByteBuffer buffer(static_cast<uint8_t*>(n <= SIZE_MAX ? std::malloc(n ? n : 1) : nullptr));
    if (!buffer) {
        error = in.path + ": not enough memory for " + std::to_string(n) + " bytes of " + what;
        return false;
    }
    // On a failed read the buffer is freed here and `out` keeps its old contents.
    if (!readExact(in, buffer.get(), n, what, error)) return false;
    out = std::move(buffer);
    return true;
}

bool readAppend(InputFile& in, uint64_t n, std::vector<uint8_t>& out, const char* what,
                std::string& error) {
    // Checked before any resize, so at + want can never pass max_size.
    if (n > out.max_size() - out.size()) {
        error = in.path + ": " + what + " too large for this machine";
        return false;
    }
    // resize() grows the capacity geometrically, so this stays linear.
    return readChunks(in, n, what, error, [&out](size_t want) {
        size_t at = out.size();
        out.resize(at + want);
        return out.data() + at;
    });
}

bool skipBytes(InputFile& in, uint64_t n, const char* what, std::string& error) {
    // The scratch buffer is never larger than a chunk, so the sink can hand back the same buffer
    // every time.
    std::vector<uint8_t> scratch(static_cast<size_t>(std::min<uint64_t>(n, kChunk)));
    return readChunks(in, n, what, error, [&scratch](size_t) { return scratch.data(); });
}

bool endsWithNoCase(const std::string& path, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
    // Only the path's characters are lowered, so "scan.NII.GZ" matches ".nii.gz" but a suffix
    // written in capitals never matches.
    return std::equal(path.end() - n, path.end(), suffix, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

bool fileSize(const std::string& path, uint64_t& size, std::string& error) {
    std::error_code ec;
    auto s = std::filesystem::file_size(path, ec);
    if (ec) {
        error = path + ": cannot open (" + ec.message() + ")";
        return false;
    }
    size = s;
    return true;
}

}  // namespace cvx
