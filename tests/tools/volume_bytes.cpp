// The bytes cirrovex-view and cirrovex-frame make of a volume file, for tests
// that hold another reader of the same file against them.
//   volume_bytes FILE OUT [LO HI]
// writes the bytes to OUT and prints the dimensions "d0 d1 d2".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/volume_file.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: volume_bytes FILE OUT [LO HI]\n");
        return 2;
    }
    cvx::VolumeRequest request;
    if (argc == 5) request.window = std::array<double, 2>{std::atof(argv[3]), std::atof(argv[4])};
    cvx::Volume volume;
    std::string error;
    if (!cvx::loadVolume(argv[1], request, volume, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const size_t count = size_t(volume.dims[0]) * size_t(volume.dims[1]) * size_t(volume.dims[2]);
    FILE* out = std::fopen(argv[2], "wb");
    const bool written = out && std::fwrite(volume.bytes.get(), 1, count, out) == count;
    const bool closed = out && std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%d %d %d\n", volume.dims[0], volume.dims[1], volume.dims[2]);
    return 0;
}
