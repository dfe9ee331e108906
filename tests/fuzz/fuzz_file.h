// For the file readers' fuzz targets: the input written to a file of a given
// suffix (the readers take a path and pick the format from its name), in a
// directory of this process's own, removed at exit.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline const std::filesystem::path& scratchDir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("cvx_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        std::atexit([] { std::filesystem::remove_all(scratchDir()); });
        return d;
    }();
    return dir;
}

inline std::string writeInput(const char* suffix, const uint8_t* data, size_t size) {
    const std::string path = (scratchDir() / (std::string("input") + suffix)).string();
    // A new file each time: ext4 flushes a file truncated and written again
    // when it is closed, which would make each run wait for the disk.
    unlink(path.c_str());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

}  // namespace fuzz
