// A main for a fuzz target without libFuzzer: runs the target once on each file named on the
// command line. For the MemorySanitizer build, where libFuzzer's runtime (built against an
// uninstrumented libstdc++) would lend the target its own copies of library templates.
#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        // stdio, which the sanitizer intercepts, rather than the uninstrumented iostreams.
        FILE* f = std::fopen(argv[i], "rb");
        if (!f) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> data;
        uint8_t chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
            data.insert(data.end(), chunk, chunk + n);
        std::fclose(f);
        LLVMFuzzerTestOneInput(data.data(), data.size());
        ++runs;
    }
    std::printf("%d inputs replayed\n", runs);
    return 0;
}
