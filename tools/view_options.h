// Command-line options of cirrovex-view and cirrovex-frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kernel/kernel_types.h"

namespace cvx {

enum class BackendChoice { Automatic, Cpu, Cuda };

// Largest image side --size accepts.
constexpr unsigned kMaxImageSide = 16384;

struct ViewOptions {
    std::string volumePath;                       // --volume (required)
    std::optional<std::array<int, 3>> dims;       // --dims D0,D1,D2 for raw volumes
    uint64_t rawOffset = 0;                       // --raw-offset N: bytes before raw voxels
    std::optional<std::array<double, 2>> window;  // --window LO,HI: values mapped to 0..255
    std::optional<std::array<float, 3>> spacing;  // --spacing S0,S1,S2; unset: the file's
    std::string tfPath;                           // --tf; empty: the default transfer function
    unsigned width = 512, height = 512;           // --size WxH
    std::array<float, 3> rotation = {0.0f, 0.0f, 0.0f};  // --rotation, degrees
    // --view NAME: a side of the patient (see patient_view.h) instead of
    // --rotation; empty: none.
    std::string view;
    bool rotationGiven = false;
    std::array<float, 3> translation = {0.0f, 0.0f, -4.0f};  // --translation
    // Unset: the renderer keeps its defaults.
    std::optional<float> density, brightness, offset, scale;
    std::optional<std::array<float, 3>> background;  // --background R,G,B (alpha 1)
    std::optional<std::array<float, 6>> clip;        // --clip A0,A1,B0,B1,C0,C1 as the box call
    bool point = false;                              // --point: point filtering
    RenderMode mode = RenderMode::Composite;         // --mode composite|mip|shaded
    bool jitter = false;                             // --jitter: ray jitter on
    bool frontToBack = true;  // --order front-to-back|back-to-front, as the extended program
    BackendChoice backend = BackendChoice::Automatic;
    int threads = 0;  // --threads; 0: all cores
    // cirrovex-frame only.
    std::string outPath;        // --out; empty: write no file
    bool alpha = false;         // --alpha: keep the kernel's alpha in the PNG
    std::optional<int> frames;  // --frames N: time N frames
    bool help = false;          // --help was given; nothing else is checked
};

// Parses argv[1..argc-1]. `frameProgram` admits --out and --frames. On
// failure `error` is one line naming the problem. With --help, `out.help` is
// set and the caller prints viewUsage().
bool parseViewOptions(int argc, char** argv, bool frameProgram, ViewOptions& out,
                      std::string& error);

std::string viewUsage(bool frameProgram);

// What both programs do first: parses the options; an error goes to the standard error
// stream with the program's name (exit status 2), --help prints viewUsage() (status 0).
// Returns the status to exit with, or nothing when the program goes on.
std::optional<int> takeViewOptions(int argc, char** argv, bool frameProgram, ViewOptions& out);

}  // namespace cvx
