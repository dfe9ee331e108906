/*
 * Tests cvx::parseViewOptions and cvx::viewUsage, the command-line handling for the viewer and for
 * the frame program. The parse helper builds a real argv with a program name in front and runs the
 * parser with or without the frame program's extra options. It hands back success, the filled
 * options and the error text together. The tests check the defaults, every option in both the
 * "--name value" and "--name=value" forms, one-line errors that name the problem, and help and
 * usage text for each program.
 */
#include "tools/view_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Holds what one parse produced, so each case can check success, the options and the message
// together.
struct Parsed {
    bool ok;
    cvx::ViewOptions options;
    std::string error;
};

// frameProgram decides whether --out, --frames and --alpha are accepted; by default they are.
Parsed parse(const std::vector<const char*>& args, bool frameProgram = true) {
    // argv[0] is the program name, so the options start at index 1 as on a real command line.
    std::vector<std::string> storage = {"prog"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers are taken only after every insert, because growing storage later could move the
    // strings and leave argv dangling. Since C++17, data() on a non-const string gives the char*
    // that argv needs.
    for (std::string& s : storage) argv.push_back(s.data());
    Parsed p;
    // The parser's default width is 512, so a width still at 1 after a failed parse shows that
    // nothing was written.
    p.options.width = 1;  // to see that a failed parse leaves it alone
    p.ok = cvx::parseViewOptions(static_cast<int>(argv.size()), argv.data(), frameProgram,
                                 p.options, p.error);
    return p;
}

TEST(ViewOptions, DefaultsWithOnlyAVolume) {
    Parsed p = parse({"--volume", "head.nii.gz"});
    ASSERT_TRUE(p.ok) << p.error;
    const cvx::ViewOptions& o = p.options;
    EXPECT_EQ(o.volumePath, "head.nii.gz");
    // These optional fields stay unset unless their option appears.
    EXPECT_FALSE(o.dims || o.window || o.spacing);
    EXPECT_EQ(o.rawOffset, 0u);
    EXPECT_TRUE(o.tfPath.empty());
    EXPECT_EQ(o.width, 512u);
    EXPECT_EQ(o.height, 512u);
    EXPECT_EQ(o.rotation, (std::array<float, 3>{0, 0, 0}));
    // Besides the 512 x 512 size, the translation's z of -4 is the only default that is not zero
    // or empty.
    EXPECT_EQ(o.translation, (std::array<float, 3>{0, 0, -4}));
    // The rendering parameters stay unset when not given, which is distinct from being given a
    // zero.
    EXPECT_FALSE(o.density || o.brightness || o.offset || o.scale || o.background || o.clip);
    EXPECT_FALSE(o.point);
    EXPECT_EQ(o.mode, RenderMode::Composite);
    EXPECT_FALSE(o.jitter);
    EXPECT_EQ(o.backend, cvx::BackendChoice::Automatic);
    EXPECT_EQ(o.threads, 0);
    EXPECT_TRUE(o.outPath.empty());
    EXPECT_FALSE(o.alpha);
    EXPECT_FALSE(o.frames);
    EXPECT_FALSE(o.help);
}

// Options that take a value use both the separate and the "=" form. --point, --jitter and --alpha
// are bare flags.
TEST(ViewOptions, EveryOptionInBothForms) {
    Parsed p = parse({"--volume=v.raw",
                      "--dims",
                      "4,5,6",
                      "--raw-offset=352",
                      "--window",
                      "-1000,2000.5",
                      "--spacing=1.5,0.96,0.97",
                      "--tf=tf.txt",
                      "--size",
                      "640x480",
                      "--rotation=-30,45.5,0",
                      "--translation",
                      "0,0,-4.5",
                      "--density",
                      "0.1",
                      "--brightness=2",
                      "--offset",
                      "-0.25",
                      "--scale=1e1",
                      "--background",
                      "0.2,0.4,0.6",
                      "--clip",
                      "-0.7,0.8,-1,1,0,1",
                      "--point",
                      "--mode",
                      "shaded",
                      "--jitter",
                      "--backend=cpu",
                      "--threads",
                      "2",
                      "--out",
                      "f.png",
                      "--alpha",
                      "--frames=10"});
    ASSERT_TRUE(p.ok) << p.error;
    const cvx::ViewOptions& o = p.options;
    EXPECT_EQ(o.volumePath, "v.raw");
    EXPECT_EQ(o.dims, (std::array<int, 3>{4, 5, 6}));
    EXPECT_EQ(o.rawOffset, 352u);
    EXPECT_EQ(o.window, (std::array<double, 2>{-1000, 2000.5}));
    // The parsed decimals must round to the same floats as these literals.
    EXPECT_EQ(o.spacing, (std::array<float, 3>{1.5f, 0.96f, 0.97f}));
    EXPECT_EQ(o.tfPath, "tf.txt");
    EXPECT_EQ(o.width, 640u);
    EXPECT_EQ(o.height, 480u);
    EXPECT_EQ(o.rotation, (std::array<float, 3>{-30, 45.5f, 0}));
    EXPECT_EQ(o.translation, (std::array<float, 3>{0, 0, -4.5f}));
    EXPECT_EQ(o.density, 0.1f);
    EXPECT_EQ(o.brightness, 2.0f);
    EXPECT_EQ(o.offset, -0.25f);
    // "1e1" shows that exponent notation is accepted.
    EXPECT_EQ(o.scale, 10.0f);
    EXPECT_EQ(o.background, (std::array<float, 3>{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(o.clip, (std::array<float, 6>{-0.7f, 0.8f, -1, 1, 0, 1}));
    EXPECT_TRUE(o.point);
    EXPECT_EQ(o.mode, RenderMode::Shaded);
    EXPECT_TRUE(o.jitter);
    EXPECT_EQ(o.backend, cvx::BackendChoice::Cpu);
    // The value "mip" maps to MaximumIntensity.
    EXPECT_EQ(parse({"--volume=v", "--mode=mip"}).options.mode, RenderMode::MaximumIntensity);
    // When --mode is repeated, the later value wins, and --mode is accepted without the frame
    // program too.
    EXPECT_EQ(parse({"--volume=v", "--mode=shaded", "--mode", "composite"}, false).options.mode,
              RenderMode::Composite);
    EXPECT_EQ(o.threads, 2);
    EXPECT_EQ(o.outPath, "f.png");
    EXPECT_TRUE(o.alpha);
    EXPECT_EQ(o.frames, 10);
}

// Every bad command line must fail with the given text in a one-line message and leave the options
// untouched. An argument starting with "--" is not taken as --volume's value, and "--volume=" is
// an empty path rather than a missing one. Frame-only options are refused for the viewer, and
// flags refuse "=value". Numbers must be finite, within float range and cover the whole argument
// with no leading space.
TEST(ViewOptions, BadCommandLinesNameTheProblem) {
    struct Case {
        std::vector<const char*> args;
        // Whether the frame program's options are allowed for this case.
        bool frame;
        // A substring the error message must contain.
        const char* problem;
    } cases[] = {
        {{}, true, "missing --volume"},
        {{"--tf", "a.txt"}, false, "missing --volume"},
        {{"--volume", "v", "--colour", "1"}, true, "unknown option --colour"},
        {{"--volume", "v", "extra"}, true, "unexpected argument 'extra'"},
        {{"--volume"}, true, "--volume needs a value"},
        {{"--volume", "--size", "8x8"}, true, "--volume needs a value"},
        {{"--volume="}, true, "--volume: expected a path"},
        {{"--volume", "v", "--out", "f.png"}, false, "--out is only for cirrovex-frame"},
        {{"--volume", "v", "--frames=3"}, false, "--frames is only for cirrovex-frame"},
        {{"--volume", "v", "--alpha"}, false, "--alpha is only for cirrovex-frame"},
        {{"--volume", "v", "--point=1"}, true, "--point takes no value"},
        {{"--volume", "v", "--size", "512"}, true, "--size: expected WxH"},
        {{"--volume", "v", "--size", "0x512"}, true, "--size"},
        {{"--volume", "v", "--size", "16385x16"}, true, "--size"},
        {{"--volume", "v", "--size", "8x8x8"}, true, "--size"},
        {{"--volume", "v", "--rotation", "1,2"}, true, "--rotation: expected three numbers"},
        {{"--volume", "v", "--rotation", "1,2,3,4"}, true, "--rotation"},
        {{"--volume", "v", "--translation", "0,0,"}, true, "--translation"},
        {{"--volume", "v", "--clip", "-1,1,-1,1,-1"}, true, "--clip: expected six numbers"},
        {{"--volume", "v", "--background", "nan,0,0"}, true, "--background"},
        {{"--volume", "v", "--density", "inf"}, true, "--density: expected a number"},
        {{"--volume", "v", "--density", "1e40"}, true, "--density"},
        {{"--volume", "v", "--density", "0.5x"}, true, "--density"},
        {{"--volume", "v", "--density", " 1"}, true, "--density"},
        {{"--volume", "v", "--dims", "4,0,4"}, true, "--dims: expected three positive"},
        {{"--volume", "v", "--dims", "4,4.5,4"}, true, "--dims"},
        {{"--volume", "v", "--threads", "-1"}, true, "--threads: expected an integer >= 0"},
        {{"--volume", "v", "--spacing", "1,0,1"}, true, "--spacing: expected three positive"},
        {{"--volume", "v", "--spacing", "1,1"}, true, "--spacing"},
        {{"--volume", "v", "--spacing", "1,-2,1"}, true, "--spacing"},
        {{"--volume", "v", "--window", "5,5"}, true, "--window: expected two numbers LO,HI"},
        {{"--volume", "v", "--window", "9,1"}, true, "--window"},
        {{"--volume", "v", "--window", "0,nan"}, true, "--window"},
        {{"--volume", "v", "--window", "0,1e400"}, true, "--window"},
        {{"--volume", "v", "--raw-offset", "-1"}, true, "--raw-offset: expected an integer >= 0"},
        {{"--volume", "v", "--frames", "0"}, true, "--frames: expected an integer >= 1"},
        {{"--volume", "v", "--frames", "99999999999"}, true, "--frames"},
        {{"--volume", "v", "--backend", "gpu"}, true, "--backend: expected cpu or cuda"},
        {{"--volume", "v", "--mode", "MaximumIntensity"},
         true,
         "--mode: expected composite, mip or shaded"},
        {{"--volume", "v", "--mode"}, false, "--mode needs a value"},
        {{"--volume", "v", "--jitter=on"}, false, "--jitter takes no value"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.args, c.frame);
        SCOPED_TRACE(c.problem);
        EXPECT_FALSE(p.ok);
        EXPECT_NE(p.error.find(c.problem), std::string::npos) << p.error;
        // Errors are single lines, with no embedded newline.
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
        // This still holds when valid options came before the bad one, so the parser writes to the
        // options only on success.
        EXPECT_EQ(p.options.width, 1u);
    }
}

TEST(ViewOptions, HelpAndUsage) {
    // --help succeeds even without --volume, which is otherwise required.
    Parsed p = parse({"--help"}, false);
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.options.help);
    // The short form -h is recognised after other options and also bypasses the --volume check.
    EXPECT_TRUE(parse({"--size", "1x1", "-h"}).options.help);

    // viewUsage(true) gives the frame program's text and viewUsage(false) gives the viewer's.
    std::string view = cvx::viewUsage(false), frame = cvx::viewUsage(true);
    for (const char* option :
         {"--volume",     "--dims",   "--raw-offset", "--window",      "--spacing",
          "--tf",         "--size",   "--rotation",   "--translation", "--density",
          "--brightness", "--offset", "--scale",      "--background",  "--clip",
          "--point",      "--mode",   "--jitter",     "--backend",     "--threads"}) {
        EXPECT_NE(view.find(option), std::string::npos) << option;
        EXPECT_NE(frame.find(option), std::string::npos) << option;
    }
    // The frame-only options are listed only in the frame program's usage.
    EXPECT_EQ(view.find("--out"), std::string::npos);
    EXPECT_NE(frame.find("--out"), std::string::npos);
    EXPECT_NE(frame.find("--frames"), std::string::npos);
    EXPECT_NE(frame.find("--alpha"), std::string::npos);
}

}  // namespace
