#include "tools/file_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace cvx {

namespace {

constexpr size_t kChunk = size_t(1) << 20;

// Reads up to n (<= kChunk) bytes; returns the count, or -1 on a read error.
long readSome(InputFile& in, void* dst, size_t n, std::string& error) {
    if (in.gz) {
        int got = gzread(in.gz, dst, static_cast<unsigned>(n));
        if (got < 0) {
            int code = 0;
            const char* msg = gzerror(in.gz, &code);
            error = in.path + ": cannot read compressed data (" +
                    (code == Z_ERRNO ? std::strerror(errno) : msg) + ")";
            return -1;
        }
        return got;
    }
    size_t got = std::fread(dst, 1, n, in.plain);
    if (got < n && std::ferror(in.plain)) {
        error = in.path + ": cannot read (" + std::strerror(errno) + ")";
        return -1;
    }
    return static_cast<long>(got);
}

void truncated(const InputFile& in, const char* what, uint64_t wanted, uint64_t got,
               std::string& error) {
    error = in.path + ": truncated " + what + " (expected " + std::to_string(wanted) +
            " bytes, found " + std::to_string(got) + ")";
}

// Reads n bytes chunk by chunk, handing each chunk to `sink`.
template <typename Sink>
bool readChunks(InputFile& in, uint64_t n, const char* what, std::string& error, Sink sink) {
    uint64_t done = 0;
    while (done < n) {
        size_t want = static_cast<size_t>(std::min<uint64_t>(n - done, kChunk));
        uint8_t* dst = sink(want);
        long got = readSome(in, dst, want, error);
        if (got < 0) return false;
        done += static_cast<uint64_t>(got);
        if (static_cast<size_t>(got) < want) {
            truncated(in, what, n, done, error);
            return false;
        }
    }
    return true;
}

}  // namespace

InputFile::~InputFile() {
    if (plain) std::fclose(plain);
    if (gz) gzclose(gz);
}

bool openInput(const std::string& path, bool gzip, InputFile& in, std::string& error) {
    in.path = path;
    errno = 0;
    if (gzip) {
        in.gz = gzopen(path.c_str(), "rb");
    } else {
        in.plain = std::fopen(path.c_str(), "rb");
    }
    if (!in.gz && !in.plain) {
        error = path + ": cannot open (" + (errno ? std::strerror(errno) : "unknown error") + ")";
        return false;
    }
    return true;
}

bool readExact(InputFile& in, void* dst, size_t n, const char* what, std::string& error) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    return readChunks(in, n, what, error, [&p](size_t want) {
        uint8_t* at = p;
        p += want;
        return at;
    });
}

bool readAppend(InputFile& in, uint64_t n, std::vector<uint8_t>& out, const char* what,
                std::string& error) {
    if (n > out.max_size() - out.size()) {
        error = in.path + ": " + what + " too large for this machine";
        return false;
    }
    // resize() grows the capacity geometrically, so this stays linear.
    bool ok = readChunks(in, n, what, error, [&out](size_t want) {
        size_t at = out.size();
        out.resize(at + want);
        return out.data() + at;
    });
    return ok;
}

bool skipBytes(InputFile& in, uint64_t n, const char* what, std::string& error) {
    std::vector<uint8_t> scratch(static_cast<size_t>(std::min<uint64_t>(n, kChunk)));
    return readChunks(in, n, what, error, [&scratch](size_t) { return scratch.data(); });
}

bool endsWithNoCase(const std::string& path, const char* suffix) {
    size_t n = std::strlen(suffix);
    if (path.size() < n) return false;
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
