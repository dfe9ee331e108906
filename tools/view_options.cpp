/*
 * Parses the command lines of cirrovex-view and cirrovex-frame into a ViewOptions through a table
 * of options. parseViewOptions splits each argument into a name and a value, looks the name up in
 * kOptions, and checks that the option is allowed in this program. It then hands the value to the
 * entry's apply function, which validates it and writes its field of a local ViewOptions. Checks
 * that involve more than one option run after the loop, and `out` is replaced only when the whole
 * line is accepted. takeViewOptions wraps this for main: it prints the error or viewUsage's text
 * and chooses the exit status.
 */
#include "tools/view_options.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "tools/patient_view.h"
#include "tools/strict_number.h"

namespace cvx {

namespace {

// Splits `text` at `sep` into exactly `n` parts.
template <size_t N>
bool splitExactly(std::string_view text, char sep, std::array<std::string_view, N>& parts) {
    // Each part but the last ends at the next separator, and the last takes the rest. For "1,2,3"
    // with N 3 the parts are "1", "2" and "3"; "1,2" fails when the second search finds no comma.
    for (size_t k = 0; k < N; ++k) {
        size_t end = k + 1 < N ? text.find(sep) : text.size();
        if (end == std::string_view::npos) return false;
        parts[k] = text.substr(0, end);
        text.remove_prefix(k + 1 < N ? end + 1 : end);
    }
    // A separator left in the last part means too many parts: "1,2,3,4" with N 3 leaves "3,4".
    // Empty parts pass here and fail later, when parsed as numbers.
    return parts[N - 1].find(sep) == std::string_view::npos;
}

template <size_t N>
bool floatList(std::string_view text, std::array<float, N>& values) {
    std::array<std::string_view, N> parts;
    if (!splitExactly(text, ',', parts)) return false;
    for (size_t k = 0; k < N; ++k) {
        // A failure can leave earlier elements already written into `values`; the option then
        // fails and the whole command line is rejected.
        if (!parseFloat(parts[k], values[k])) return false;
    }
    return true;
}

template <size_t N>
bool optionalFloatList(std::string_view text, std::optional<std::array<float, N>>& values) {
    // Parses into a local, so the optional stays as it was unless all N numbers are valid.
    std::array<float, N> v;
    if (!floatList(text, v)) return false;
    values = v;
    return true;
}

bool intAtLeast(std::string_view text, int least, int& value) {
    int v = 0;
    if (!parseInt(text, v) || v < least) return false;
    value = v;
    return true;
}

bool optionalFloat(std::string_view text, std::optional<float>& value) {
    float v = 0.0f;
    if (!parseFloat(text, v)) return false;
    value = v;
    return true;
}

// Rejects an empty path, as in --out=, and copies any other text as it is.
bool path(std::string_view text, std::string& value) {
    if (text.empty()) return false;
    value = text;
    return true;
}

// One function is instantiated per flag member, so each table entry gets a plain function pointer.
template <bool ViewOptions::*Flag>
bool setFlag(std::string_view, ViewOptions& o) {
    o.*Flag = true;
    return true;
}

struct OptionSpec {
    const char* name;
    const char* expects;  // nullptr: a flag without a value
    // Options marked frameOnly are rejected in the windowed program.
    bool frameOnly;
    // Validates the value and stores it in `o`. A false return makes the parser report the value
    // together with `expects`. Flags receive an empty value.
    bool (*apply)(std::string_view value, ViewOptions& o);
};

// Looked up by exact name. An option given twice takes the later value, and a flag, once set,
// stays set.
const OptionSpec kOptions[] = {
    {"volume", "a path", false,
     [](std::string_view v, ViewOptions& o) { return path(v, o.volumePath); }},
    {"dims", "three positive integers D0,D1,D2", false,
     [](std::string_view v, ViewOptions& o) {
         std::array<std::string_view, 3> parts;
         std::array<int, 3> d;
         if (!splitExactly(v, ',', parts)) return false;
         for (int k = 0; k < 3; ++k) {
             // Each dimension must be an integer of at least 1; o.dims changes only when all three
             // are valid.
             if (!intAtLeast(parts[k], 1, d[k])) return false;
         }
         o.dims = d;
         return true;
     }},
    {"raw-offset", "an integer >= 0", false,
     [](std::string_view v, ViewOptions& o) { return parseUint64(v, o.rawOffset); }},
    {"window", "two numbers LO,HI with LO < HI", false,
     [](std::string_view v, ViewOptions& o) {
         std::array<std::string_view, 2> parts;
         std::array<double, 2> w;
         // The negated < rejects LO equal to HI as well as LO above HI.
         if (!splitExactly(v, ',', parts) || !parseDouble(parts[0], w[0]) ||
             !parseDouble(parts[1], w[1]) || !(w[0] < w[1])) {
             return false;
         }
         o.window = w;
         return true;
     }},
    {"spacing", "three positive numbers S0,S1,S2", false,
     [](std::string_view v, ViewOptions& o) {
         std::array<float, 3> s;
         if (!floatList(v, s) || !(s[0] > 0 && s[1] > 0 && s[2] > 0)) return false;
         o.spacing = s;
         return true;
     }},
    {"tf", "a path", false, [](std::string_view v, ViewOptions& o) { return path(v, o.tfPath); }},
    {"size", "WxH with sides from 1 to 16384", false,
     [](std::string_view v, ViewOptions& o) {
         std::array<std::string_view, 2> parts;
         int w = 0, h = 0;
         // The text splits at 'x' into exactly two sides, so "64x48" gives width 64 and height 48.
         // Each side must be at least 1 and at most kMaxImageSide.
         if (!splitExactly(v, 'x', parts) || !intAtLeast(parts[0], 1, w) ||
             !intAtLeast(parts[1], 1, h) || unsigned(w) > kMaxImageSide ||
             unsigned(h) > kMaxImageSide) {
             return false;
         }
         o.width = unsigned(w);
         o.height = unsigned(h);
         return true;
     }},
    {"rotation", "three numbers RX,RY,RZ", false,
     [](std::string_view v, ViewOptions& o) { return o.rotationGiven = floatList(v, o.rotation); }},
    {"view", "anterior, posterior, left, right, superior or inferior", false,
     [](std::string_view v, ViewOptions& o) {
         // Only names that isNamedView accepts are stored; giving both --rotation and --view is
         // refused after the loop.
         if (!isNamedView(v)) return false;
         o.view = v;
         return true;
     }},
    {"translation", "three numbers TX,TY,TZ", false,
     [](std::string_view v, ViewOptions& o) { return floatList(v, o.translation); }},
    {"density", "a number", false,
     [](std::string_view v, ViewOptions& o) { return optionalFloat(v, o.density); }},
    {"brightness", "a number", false,
     [](std::string_view v, ViewOptions& o) { return optionalFloat(v, o.brightness); }},
    {"offset", "a number", false,
     [](std::string_view v, ViewOptions& o) { return optionalFloat(v, o.offset); }},
    {"scale", "a number", false,
     [](std::string_view v, ViewOptions& o) { return optionalFloat(v, o.scale); }},
    {"background", "three numbers R,G,B", false,
     [](std::string_view v, ViewOptions& o) { return optionalFloatList(v, o.background); }},
    {"clip", "six numbers A0,A1,B0,B1,C0,C1", false,
     [](std::string_view v, ViewOptions& o) { return optionalFloatList(v, o.clip); }},
    {"point", nullptr, false, setFlag<&ViewOptions::point>},
    {"mode", "composite, mip or shaded", false,
     [](std::string_view v, ViewOptions& o) {
         constexpr std::pair<std::string_view, RenderMode> kModes[] = {
             {"composite", RenderMode::Composite},
             {"mip", RenderMode::MaximumIntensity},
             {"shaded", RenderMode::Shaded}};
         // Names must match exactly and in lower case, so "MIP" fails.
         for (const auto& [name, mode] : kModes) {
             if (v == name) {
                 o.mode = mode;
                 return true;
             }
         }
         return false;
     }},
    {"jitter", nullptr, false, setFlag<&ViewOptions::jitter>},
    {"order", "front-to-back or back-to-front", false,
     [](std::string_view v, ViewOptions& o) {
         if (v != "front-to-back" && v != "back-to-front") return false;
         o.frontToBack = v == "front-to-back";
         return true;
     }},
    {"backend", "cpu or cuda", false,
     [](std::string_view v, ViewOptions& o) {
         if (v != "cpu" && v != "cuda") return false;
         o.backend = v == "cpu" ? BackendChoice::Cpu : BackendChoice::Cuda;
         return true;
     }},
    {"threads", "an integer >= 0", false,
     [](std::string_view v, ViewOptions& o) { return intAtLeast(v, 0, o.threads); }},
    {"out", "a path", true, [](std::string_view v, ViewOptions& o) { return path(v, o.outPath); }},
    {"alpha", nullptr, true, setFlag<&ViewOptions::alpha>},
    {"frames", "an integer >= 1", true,
     [](std::string_view v, ViewOptions& o) {
         int n = 0;
         if (!intAtLeast(v, 1, n)) return false;
         o.frames = n;
         return true;
     }},
};

// Linear search by exact name over the table; returns nullptr for an unknown name.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : kOptions) {
        if (name == spec.name) return &spec;
    }
    return nullptr;
}

}  // namespace

bool parseViewOptions(int argc, char** argv, bool frameProgram, ViewOptions& out,
                      std::string& error) {
    // Options collect in a local copy, so a rejected command line leaves `out` untouched.
    ViewOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Help wins over everything after it: parsing stops and `out` becomes the defaults with
        // help set, discarding any options read so far. An error in an earlier argument is still
        // reported first.
        if (arg == "--help" || arg == "-h") {
            out = ViewOptions{};
            out.help = true;
            return true;
        }
        // An argument not taken as a value must start with "--", so bare words and single-dash
        // words other than -h are rejected.
        if (!arg.starts_with("--")) {
            error = "unexpected argument '" + std::string(arg) + "'";
            return false;
        }
        // Without '=', find returns npos and npos - 2 still exceeds the length, so the name is the
        // rest of the argument. For "--size=64x48", the '=' is at 6 and the name is "size".
        std::string_view name = arg.substr(2, arg.find('=') - 2);
        const OptionSpec* spec = findOption(name);
        std::string shown = "--" + std::string(name);
        if (!spec) {
            error = "unknown option " + shown + "";
            return false;
        }
        if (spec->frameOnly && !frameProgram) {
            error = shown + " is only for cirrovex-frame";
            return false;
        }
        // Any text past the name means an '=' follows it. "--size=" therefore counts as an inline
        // empty value, which then fails in apply.
        bool inlineValue = arg.size() > name.size() + 2;
        std::string_view value;
        // A flag never takes the next word, so "--point foo" leaves "foo" to be rejected as an
        // unexpected argument.
        if (!spec->expects) {
            if (inlineValue) {
                error = shown + " takes no value";
                return false;
            }
        } else if (inlineValue) {
            // Skips the "--", the name and the '='.
            value = arg.substr(name.size() + 3);
        } else if (i + 1 < argc && !std::string_view(argv[i + 1]).starts_with("--")) {
            // A following word is the value, also when it starts with '-'
            // (negative numbers); a following option means it is missing.
            value = argv[++i];
        } else {
            error = shown + " needs a value: " + spec->expects;
            return false;
        }
        // The error quotes the value as given. apply may already have changed `o`, which is
        // discarded along with it.
        if (!spec->apply(value, o)) {
            error = shown + ": expected " + spec->expects + ", got '" + std::string(value) + "'";
            return false;
        }
    }
    // --volume is required by both programs, even when every other option is valid.
    if (o.volumePath.empty()) {
        error = "missing --volume PATH";
        return false;
    }
    // Checked after every argument is read, so the order of the two options does not matter.
    if (o.rotationGiven && !o.view.empty()) {
        error = "--view and --rotation both turn the volume: give one";
        return false;
    }
    out = std::move(o);
    return true;
}

// The frame-only options are listed only for cirrovex-frame, matching the frameOnly entries of
// kOptions.
std::string viewUsage(bool frameProgram) {
    std::string text = frameProgram ? "Usage: cirrovex-frame --volume PATH [options]\n"
                                      "Renders one view of a volume without a window.\n\n"
                                    : "Usage: cirrovex-view --volume PATH [options]\n"
                                      "Shows a volume in a window with the viewer's controls.\n\n";
    text +=
        "  --volume PATH          .nii, .nii.gz or .hdr (NIfTI-1 or -2), .npy (3-D, C order,\n"
        "                         first index outermost), both of integers or floats; or\n"
        "                         raw bytes with --dims\n"
        "  --dims D0,D1,D2        dimensions of a raw volume, first index outermost\n"
        "  --raw-offset N         bytes to skip before a raw volume's voxels (default 0)\n"
        "  --window LO,HI         values mapped to bytes 0..255 (default: unscaled 8-bit\n"
        "                         unsigned data as it is, booleans 0 and 255, other data\n"
        "                         over its range)\n"
        "  --spacing S0,S1,S2     voxel spacing per volume index, first index first\n"
        "                         (default: a NIfTI file's pixdim, else 1,1,1)\n"
        "  --tf PATH              transfer function: .npy of shape (n, 4) (float32 or\n"
        "                         float64) or a text file of lines \"r g b a\"\n"
        "  --size WxH             image size (default 512x512)\n"
        "  --rotation RX,RY,RZ    view rotation in degrees (default 0,0,0)\n"
        "  --view NAME            anterior, posterior, left, right, superior or inferior:\n"
        "                         that side of the patient faces the viewer, head up, from\n"
        "                         a NIfTI file's sform or qform (a file stored mirrored has\n"
        "                         its last index reversed); without one the volume's x, y,\n"
        "                         z are taken as right, anterior, superior\n"
        "  --translation TX,TY,TZ view translation (default 0,0,-4)\n"
        "  --density X, --brightness X, --offset X, --scale X\n"
        "                         the kernel parameters (default: the renderer's)\n"
        "  --background R,G,B     background colour, alpha 1\n"
        "  --clip A0,A1,B0,B1,C0,C1\n"
        "                         clipping box, one pair per volume index, in -1..1\n"
        "  --point                point filtering of the volume (default linear)\n"
        "  --mode composite|mip|shaded\n"
        "                         compositing: the blend of transfer entries (default), the\n"
        "                         entry of the largest sample, or the blend lit by a light\n"
        "                         at the eye\n"
        "  --jitter               start each ray a fraction of a step nearer the eye,\n"
        "                         against rings from the fixed step\n"
        "  --order front-to-back|back-to-front\n"
        "                         compositing order (default front-to-back: rays stop once\n"
        "                         what lies beyond cannot change the picture by a level)\n"
        "  --backend cpu|cuda     force a backend (default automatic)\n"
        "  --threads N            threads of the CPU backend (default 0: all cores)\n";
    if (frameProgram) {
        text +=
            "  --out PATH.png         write the frame as an RGB PNG (what the window shows)\n"
            "  --alpha                write RGBA instead, with the kernel's alpha: a blend of\n"
            "                         the transfer entries' alphas, not coverage\n"
            "  --frames N             render N frames and print the median time per frame\n";
    }
    text +=
        "  --help                 print this text\n"
        "Options take their value as --opt VALUE or --opt=VALUE.\n";
    return text;
}

// Returns the exit status for main to return: 2 after printing a parse error to stderr, 0 after
// printing help to stdout, and empty when the options are ready for use.
std::optional<int> takeViewOptions(int argc, char** argv, bool frameProgram, ViewOptions& out) {
    std::string error;
    if (!parseViewOptions(argc, argv, frameProgram, out, error)) {
        // The message names the program and points to --help.
        std::fprintf(stderr, "%s: %s (see --help)\n",
                     frameProgram ? "cirrovex-frame" : "cirrovex-view", error.c_str());
        return 2;
    }
    if (out.help) {
        std::fputs(viewUsage(frameProgram).c_str(), stdout);
        return 0;
    }
    return std::nullopt;
}

}  // namespace cvx
