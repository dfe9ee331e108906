// The extended handlers behind the dispatcher: what each stores and answers, the frame and
// the state they report, and the calls they refuse with the state untouched; the program's
// switches.
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "handler_fixture.h"
#include "link/switches.h"
#include "render/redisplay.h"
#include "render/scene.h"
#include "render/upload.h"

namespace {

using Extended = Handlers;

// Writes a List head with the count and then each integer, but neither ends the packet nor
// flushes, so it only serves inside an argument writer handed to a call helper.
void integers(MLINK l, std::initializer_list<int> values) {
    MLPutFunction(l, "List", static_cast<int>(values.size()));
    for (int v : values) MLPutInteger(l, v);
}

// The bytes follow i * 37 % 251, so neighbouring texels differ (texel 7 gets 259 % 251 = 8) and a
// wrong slice or row would show in a rendered frame; the ASSERT_TRUE ends only this helper, not
// the test that called it.
void storeVolume(int d0, int d1, int d2) {
    const int dims[3] = {d0, d1, d2};
    std::vector<unsigned char> bytes(static_cast<size_t>(d0) * d1 * d2);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 % 251);
    ASSERT_TRUE(copy_ML_volume(bytes.data(), dims));
}

// Index 7 takes four reals in the order density, brightness, transfer offset, transfer scale;
// indices 9 to 11, 14 and 15 follow, each answering 1 when it stores.
TEST_F(Extended, UpdatesStoreTheirValues) {
    callReals(7, {0.2f, 1.5f, -0.1f, 2}, {4});
    EXPECT_EQ(serve(), "1");
    EXPECT_EQ(density, 0.2f);
    EXPECT_EQ(brightness, 1.5f);
    EXPECT_EQ(transferOffset, -0.1f);
    EXPECT_EQ(transferScale, 2.0f);

    // Index 9 takes six reals, the first three for the rotation and the last three for the
    // translation.
    callReals(9, {10, 20, 30, 0.5f, -0.5f, -3}, {6});
    EXPECT_EQ(serve(), "1");
    expectFloat3(viewRotation, 10, 20, 30);
    expectFloat3(viewTranslation, 0.5f, -0.5f, -3);
    // Index 10 takes no arguments and puts the view back to rotation zero and translation (0, 0,
    // -4), the same values GetState reports before any call.
    call(10, 0, [] {});
    EXPECT_EQ(serve(), "1");
    expectFloat3(viewRotation, 0, 0, 0);
    expectFloat3(viewTranslation, 0, 0, -4);

    // No window: the size is that of the frames, with the grid that covers it.
    call(11, 1, [&] { integers(k, {37, 29}); });
    EXPECT_EQ(serve(), "1");
    EXPECT_EQ(width, 37u);
    EXPECT_EQ(height, 29u);
    // The grid counts blocks rounded up so a partial block covers the frame's edge: 3 across 37
    // columns and 2 down 29 rows.
    EXPECT_EQ(gridSize.x, 3u);
    EXPECT_EQ(gridSize.y, 2u);

    // Each mode name is sent as a string and must match exactly; the refusals below show that
    // lower case, a trailing blank or a symbol are not taken.
    for (const auto& [modeName, mode] :
         {std::pair{"Shaded", RenderMode::Shaded},
          std::pair{"MaximumIntensity", RenderMode::MaximumIntensity},
          std::pair{"Composite", RenderMode::Composite}}) {
        const char* name = modeName;  // a lambda may not capture a structured binding (clang 14)
        call(14, 1, [&] { MLPutString(k, name); });
        EXPECT_EQ(serve(), "1") << name;
        EXPECT_EQ(renderMode, mode) << name;
    }
    // True and its System` form both set jitter, which the first-letter test below expects as true
    // for every name but False.
    for (const char* on : {"True", "False", "System`True"}) {
        call(15, 1, [&] { MLPutSymbol(k, on); });
        EXPECT_EQ(serve(), "1") << on;
        EXPECT_EQ(jitter, on[0] != 'F') << on;
    }
}

// The resize handler writes here, so the test can see the size it was given.
unsigned int g_resizedW = 0, g_resizedH = 0;
void recordResize(unsigned int w, unsigned int h) { g_resizedW = w, g_resizedH = h; }

// With a handler installed through setResizeHandler, the size request reaches it with width and
// height as sent.
TEST_F(Extended, AWindowSizeGoesToTheWindowOnceThereIsOne) {
    setResizeHandler(recordResize);
    call(11, 1, [&] { integers(k, {800, 600}); });
    EXPECT_EQ(serve(), "1");
    EXPECT_EQ(g_resizedW, 800u);
    EXPECT_EQ(g_resizedH, 600u);
}

TEST_F(Extended, VoxelSpacingShapesTheBoxOfTheVolumeNowAndLater) {
    // Before a volume there is no box to shape: the spacing waits for one.
    callReals(8, {2, 1, 1}, {3});
    EXPECT_EQ(serve(), "1");
    // Before a volume the box keeps its unit corners even though the spacing was stored.
    expectFloat3(box.max, 1, 1, 1);
    storeVolume(8, 16, 16);  // 8 slices twice as thick as they are wide: a cube
    expectFloat3(box.min, -1, -1, -1);
    expectFloat3(box.scale, 1, 1, 1);

    // A clipping box smaller than the whole volume, so the next spacing call can be seen to
    // replace it.
    const float clip[6] = {0, 1, 0, 1, 0, 1};
    ASSERT_TRUE(copy_ML_clipping_box(clip));
    callReals(8, {1, 1, 1}, {3});  // replaces the clipping box, as a new volume would
    EXPECT_EQ(serve(), "1");
    // With spacing 1 everywhere the 8-texel axis spans half the 16-texel ones, so the box runs
    // -0.5 to 0.5 there and its scale on that axis is 2.
    expectFloat3(box.min, -1, -1, -0.5f);
    expectFloat3(box.max, 1, 1, 0.5f);
    expectFloat3(box.scale, 1, 1, 2);
    // The spacing is kept as well as applied to the box.
    EXPECT_EQ(voxelSpacing[0], 1.0f);
}

TEST_F(Extended, GetFrameIsTheRenderedFrameTopRowFirst) {
    call(11, 1, [&] { integers(k, {37, 29}); });
    ASSERT_EQ(serve(), "1");
    // Before a volume every ray reads zeros: the background everywhere.
    call(12, 0, [] {});
    // The reply is a byte array, not a number or symbol, so it is read straight off the kernel's
    // side below.
    dispatch();
    unsigned char* data = nullptr;
    int* dims = nullptr;
    char** heads = nullptr;
    int depth = 0;
    ASSERT_TRUE(MLGetByteArray(k, &data, &dims, &heads, &depth));
    // Three levels: rows, then columns, then the 4 bytes of each pixel.
    ASSERT_EQ(depth, 3);
    EXPECT_EQ(dims[0], 29);
    EXPECT_EQ(dims[1], 37);
    EXPECT_EQ(dims[2], 4);
    // White with alpha 0 in every pixel, which matches the default Background of {1, 1, 1}.
    for (int i = 0; i < 29 * 37; ++i)
        ASSERT_EQ(std::memcmp(data + 4 * i, "\xff\xff\xff\x00", 4), 0) << "pixel " << i;
    MLReleaseByteArray(k, data, dims, heads, depth);
    MLNewPacket(k);

    storeVolume(20, 24, 28);
    viewRotation = make_float3(20, -30, 0);
    std::vector<uint32_t> expected;
    // The same state rendered on the host gives the picture to compare against, with its rows in
    // the order renderToHost writes them.
    ASSERT_EQ(renderToHost(expected), gpu::Status::Success);
    call(12, 0, [] {});
    dispatch();
    ASSERT_TRUE(MLGetByteArray(k, &data, &dims, &heads, &depth));
    // Row y of the host picture must be row 28 - y of the reply, so host row 0 is the reply's last
    // row: the frame is sent top row first.
    for (int y = 0; y < 29; ++y)
        ASSERT_EQ(std::memcmp(data + 4 * 37 * (28 - y), expected.data() + 37 * y, 4 * 37), 0)
            << "row " << y;
    MLReleaseByteArray(k, data, dims, heads, depth);
    MLNewPacket(k);
}

// The value of the next expression on `l` as text: numbers, symbols, strings and Lists.
std::string valueText(MLINK l) {
    // Large enough for %.9g of any double.
    char buf[64];
    const int kind = MLGetNext(l);
    switch (kind) {
        case MLTKREAL: {
            double v = 0;
            MLGetReal64(l, &v);
            // Nine significant digits show a float widened to double as it is, such as 0.05f as
            // 0.0500000007 in the state string below.
            std::snprintf(buf, sizeof buf, "%.9g", v);
            return buf;
        }
        case MLTKINT: {
            int v = 0;
            MLGetInteger(l, &v);
            return std::to_string(v);
        }
        case MLTKSYM:
        case MLTKSTR: {
            const char* s = nullptr;
            const bool symbol = kind == MLTKSYM;
            // Strings come back quoted so they can be told from symbols, and each is released with
            // the call that matches how it was read.
            symbol ? MLGetSymbol(l, &s) : MLGetString(l, &s);
            std::string out = symbol ? s : "\"" + std::string(s) + "\"";
            symbol ? MLReleaseSymbol(l, s) : MLReleaseString(l, s);
            return out;
        }
        // Only List heads are read; a List is walked recursively, so a nested matrix prints as
        // {{...},{...},{...}}.
        case MLTKFUNC: {
            long n = 0;
            if (!MLCheckFunction(l, "List", &n)) return "?";
            std::string out = "{";
            for (int i = 0; i < n; ++i) out += (i ? "," : "") + valueText(l);
            return out + "}";
        }
        default:
            return "?";
    }
}

// Index 13 answers a List of Rule[key, value] with string keys, which this test joins as key=value
// in the order sent.
TEST_F(Extended, GetStateAnswersItsRulesInOrder) {
    auto state = [&] {
        call(13, 0, [] {});
        dispatch();
        std::string out;
        long n = 0, two = 0;
        EXPECT_TRUE(MLCheckFunction(k, "List", &n));
        for (int i = 0; i < n; ++i) {
            const char* key = nullptr;
            EXPECT_TRUE(MLCheckFunction(k, "Rule", &two) && MLGetString(k, &key));
            out += std::string(i ? " " : "") + key + "=" + valueText(k);
            MLReleaseString(k, key);
        }
        MLNewPacket(k);
        return out;
    };
    // The defaults: density 0.05 as a float, no volume and no orientation, both shown as {}.
    EXPECT_EQ(state(),
              "Density=0.0500000007 Brightness=1 TransferOffset=0 TransferScale=1 "
              "ViewRotation={0,0,0} ViewTranslation={0,0,-4} VoxelSpacing={1,1,1} "
              "VolumeDimensions={} Background={1,1,1} WindowSize={512,512} "
              "LinearFiltering=True RenderMode=\"Composite\" Jitter=False "
              "CompositingOrder=\"BackToFront\" Orientation={}");
    storeVolume(8, 16, 4);
    const float p[4] = {0.5f, 2, 0.25f, 3}, s[3] = {1, 0.5f, 2};
    // The four parameters go in the same order index 7 takes them.
    ASSERT_TRUE(setRenderParameters(p) && setVoxelSpacing(s));
    ASSERT_TRUE(copy_ML_background_color(0.5f, 0, 1));
    setLinearFiltering(false);
    setImageSize(300, 200);
    renderMode = RenderMode::MaximumIntensity;
    jitter = true;
    frontToBack = true;
    // A matrix with signs and a swap of y and z, reported below row by row as given.
    const double permuted[9] = {-1, 0, 0, 0, 0, 1, 0, -1, 0};
    setCueOrientation(permuted);
    EXPECT_EQ(state(),
              "Density=0.5 Brightness=2 TransferOffset=0.25 TransferScale=3 "
              "ViewRotation={0,0,0} ViewTranslation={0,0,-4} VoxelSpacing={1,0.5,2} "
              "VolumeDimensions={8,16,4} Background={0.5,0,1} WindowSize={300,200} "
              "LinearFiltering=False RenderMode=\"MaximumIntensity\" Jitter=True "
              "CompositingOrder=\"FrontToBack\" Orientation={{-1,0,0},{0,0,1},{0,-1,0}}");
    // Only the mode changes, to check that the third mode name is reported too.
    renderMode = RenderMode::Shaded;
    EXPECT_NE(state().find("RenderMode=\"Shaded\""), std::string::npos);
}

// Every call here must answer $Failed, leave the snapshot taken after the volume unchanged and
// clear any link error before the next call.
TEST_F(Extended, BadArgumentsAreFailedWithTheStateUntouched) {
    storeVolume(4, 4, 4);
    const Snapshot before = Snapshot::take();
    struct Case {
        int index, n;
        std::function<void()> args;
        const char* what;
    };
    // Returns a writer that copies the values and dimensions, so the lambda stays valid after this
    // call returns and can be run later from the case list.
    auto reals = [&](std::vector<float> v, std::vector<int> dims) {
        return [=, this] { matrix(v, dims); };
    };
    const std::vector<Case> cases = {
        {7, 1, reals({1, 1, 1}, {3}), "three parameters"},
        {7, 1, reals({1, 1, 1, 1, 1}, {5}), "five parameters"},
        {7, 1, reals({1, 1, 1, 1}, {2, 2}), "parameters 2 x 2"},
        {7, 1, [&] { MLPutString(k, "dense"); }, "a string for parameters"},
        {8, 1, reals({1, 1}, {2}), "two spacings"},
        {8, 1, reals({1, 0, 1}, {3}), "a spacing of 0"},
        {8, 1, reals({1, 1, -2}, {3}), "a negative spacing"},
        {8, 1, reals({1e-30f, 1, 1e30f}, {3}), "spacings whose box overflows"},
        {9, 1, reals({1, 2, 3, 4, 5}, {5}), "five view values"},
        {9, 1, reals({1, 2, 3, 4, 5, 6, 7}, {7}), "seven view values"},
        {10, 1, [&] { MLPutInteger(k, 1); }, "a reset with an argument"},
        {11, 1,
         [&] {
             // A zero width is refused, as a zero height is in the next case.
             integers(k, {0, 10});
         },
         "width 0"},
        {11, 1,
         [&] {
             integers(k, {10, 0});
         },
         "height 0"},
        {11, 1,
         [&] {
             // A width of 8193 is refused.
             integers(k, {8193, 10});
         },
         "width 8193"},
        {11, 1,
         [&] {
             integers(k, {10, -1});
         },
         "negative height"},
        {11, 1, [&] { integers(k, {10}); }, "one size"},
        {11, 1,
         [&] {
             integers(k, {10, 10, 10});
         },
         "three sizes"},
        {11, 1, reals({10.5f, 10}, {2}), "a size of reals"},
        {11, 2, [&] { MLPutInteger(k, 10) && MLPutInteger(k, 10); }, "width, height apart"},
        {12, 1, [&] { MLPutInteger(k, 1); }, "a frame with an argument"},
        {13, 1, [&] { MLPutInteger(k, 1); }, "a state with an argument"},
        {14, 1, [&] { MLPutString(k, "shaded"); }, "a mode in lower case"},
        {14, 1, [&] { MLPutString(k, "Shaded "); }, "a mode with a blank"},
        {14, 1, [&] { MLPutString(k, ""); }, "an empty mode"},
        {14, 1, [&] { MLPutSymbol(k, "Shaded"); }, "a mode as a symbol"},
        {14, 1, [&] { MLPutInteger(k, 2); }, "a mode as a number"},
        {14, 2, [&] { MLPutString(k, "Shaded") && MLPutString(k, "Shaded"); }, "two modes"},
        {14, 0, [] {}, "no mode"},
        {15, 1, [&] { MLPutString(k, "True"); }, "jitter as a string"},
        {15, 1, [&] { MLPutSymbol(k, "Yes"); }, "jitter as another symbol"},
        {15, 1, [&] { MLPutSymbol(k, "Global`True"); }, "jitter as True of another context"},
        {15, 1, [&] { MLPutInteger(k, 1); }, "jitter as a number"},
        {16, 1, [&] { MLPutString(k, "Shaded"); }, "an index not installed"},
    };
    // Each case runs against the same snapshot, so a handler that stored part of a bad call before
    // refusing it would fail the comparison.
    for (const Case& c : cases) {
        call(c.index, c.n, c.args);
        EXPECT_EQ(serve(), "$Failed") << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what;
        // No read error may be left, or the next case's call would fail for that reason instead of
        // its own.
        EXPECT_EQ(MLError(p), MLEOK) << c.what;
    }
}

// SubmitOrientation (17): a 3 x 3 matrix whose columns are the patient directions of x, y, z
// sets the side letters' orientation, made orthonormal; {} clears it; a new volume forgets it.
TEST_F(Extended, AnOrientationIsKeptUntilClearedOrANewVolumeComes) {
    using Matrix = std::array<double, 9>;
    // Empty while no orientation is kept; when set, it dereferences to the nine stored values.
    auto kept = [] { return cueOrientation(); };
    // Stored values are normalised in double, so they are compared within 1e-6 rather than
    // exactly.
    auto near = [](const Matrix& a, const Matrix& b) {
        for (int i = 0; i < 9; ++i)
            if (std::fabs(a[i] - b[i]) > 1e-6) return false;
        return true;
    };
    storeVolume(4, 4, 4);
    struct Accepted {
        const char* what;
        std::vector<float> values;
        Matrix stored;
    };
    const std::vector<Accepted> accepted = {
        {"RAS", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // x to the left, y inferior, z anterior, with voxel sizes: the affine's 3 x 3 part.
        {"permuted with voxel sizes",
         {-2, 0, 0, 0, 0, 3, 0, -0.5f, 0},
         {-1, 0, 0, 0, 0, 1, 0, -1, 0}},
        // A mirror names its sides as well as a rotation does.
        {"LAS, a mirror", {-1, 0, 0, 0, 1, 0, 0, 0, 1}, {-1, 0, 0, 0, 1, 0, 0, 0, 1}},
        // Sheared: later columns lose what they share with earlier ones.
        {"sheared", {1, 1, 0, 0, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
    };
    // Each accepted matrix is stored with unit columns: -2, 3 and -0.5 in the permuted case become
    // -1, 1 and -1 with their signs and places kept.
    for (const Accepted& c : accepted) {
        callReals(17, c.values, {3, 3});
        EXPECT_EQ(serve(), "1") << c.what;
        ASSERT_TRUE(kept()) << c.what;
        EXPECT_TRUE(near(*kept(), c.stored)) << c.what;
    }
    // Integers, and nested lists rather than a packed array, are taken as for every real.
    call(17, 1, [&] {
        MLPutFunction(k, "List", 3);
        for (int row = 0; row < 3; ++row) integers(k, {row == 0, row == 1, row == 2});
    });
    EXPECT_EQ(serve(), "1");
    EXPECT_TRUE(near(*kept(), {1, 0, 0, 0, 1, 0, 0, 0, 1}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Refused {
        const char* what;
        int n;
        std::function<void()> args;
    };
    auto reals = [&](std::vector<float> v, std::vector<int> dims) {
        return [=, this] { matrix(v, dims); };
    };
    const std::vector<Refused> refused = {
        {"nine in a row", 1, reals({1, 0, 0, 0, 1, 0, 0, 0, 1}, {9})},
        {"3 x 2", 1, reals({1, 0, 0, 1, 0, 0}, {3, 2})},
        {"2 x 3", 1, reals({1, 0, 0, 0, 1, 0}, {2, 3})},
        {"3 x 3 x 1", 1, reals({1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 3, 1})},
        {"{{}}", 1, [&] { MLPutFunction(k, "List", 1) && MLPutFunction(k, "List", 0); }},
        {"two equal columns", 1, reals({1, 1, 0, 0, 0, 0, 0, 0, 1}, {3, 3})},
        {"a column of zeros", 1, reals({1, 0, 0, 0, 0, 0, 0, 0, 1}, {3, 3})},
        {"a column in the plane of two", 1, reals({1, 0, 1, 0, 1, 1, 0, 0, 0}, {3, 3})},
        {"NaN", 1, reals({1, 0, 0, 0, nan, 0, 0, 0, 1}, {3, 3})},
        {"too large for a float", 1,
         [&] {
             MLPutFunction(k, "List", 3);
             for (int row = 0; row < 3; ++row) {
                 MLPutFunction(k, "List", 3);
                 for (int col = 0; col < 3; ++col) MLPutReal64(k, row == col ? 1e39 : 0);
             }
         }},
        {"a string", 1, [&] { MLPutString(k, "RAS"); }},
        {"a symbol", 1, [&] { MLPutSymbol(k, "None"); }},
        {"another head", 1,
         [&] {
             MLPutFunction(k, "f", 3);
             for (int row = 0; row < 3; ++row) integers(k, {row == 0, row == 1, row == 2});
         }},
        {"no argument", 0, [] {}},
        {"two matrices", 2,
         [&] {
             matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 3});
             matrix({1, 0, 0, 0, 1, 0, 0, 0, 1}, {3, 3});
         }},
    };
    // Taken after the identity was stored, so any refusal that touched the orientation or other
    // state shows up here.
    const Snapshot before = Snapshot::take();
    for (const Refused& c : refused) {
        call(17, c.n, c.args);
        EXPECT_EQ(serve(), "$Failed") << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what;
        ASSERT_TRUE(kept()) << c.what;
        EXPECT_TRUE(near(*kept(), {1, 0, 0, 0, 1, 0, 0, 0, 1})) << c.what;
        EXPECT_EQ(MLError(p), MLEOK) << c.what;
    }

    // An empty List clears the orientation and is answered 1.
    call(17, 1, [&] { MLPutFunction(k, "List", 0); });
    EXPECT_EQ(serve(), "1");
    EXPECT_FALSE(kept());
    // Cleared, a bad call leaves it cleared.
    callReals(17, {1, 1, 0, 0, 0, 0, 0, 0, 1}, {3, 3});
    EXPECT_EQ(serve(), "$Failed");
    EXPECT_FALSE(kept());

    // A refused volume keeps the orientation; a stored one forgets it.
    callReals(17, {0, 1, 0, 1, 0, 0, 0, 0, 1}, {3, 3});
    ASSERT_EQ(serve(), "1");
    // Null bytes and a zero dimension make copy_ML_volume refuse, and the orientation must survive
    // that.
    const int none[3] = {0, 4, 4};
    EXPECT_FALSE(copy_ML_volume(nullptr, none));
    EXPECT_TRUE(kept());
    // A volume that is stored clears the orientation.
    storeVolume(4, 4, 4);
    EXPECT_FALSE(kept());
}

// CallPacket[index, {args}, extra]: sent raw, since a call helper would not add the extra.
// Nothing tells a handler what follows its arguments without reading it (MLGetNext
// moves on): whatever comes after the argument list is skipped with the rest of the packet.
TEST_F(Extended, ACallWithAnythingAfterItsArgumentsIsAnsweredAndTheRestSkipped) {
    // A volume is stored first, so calls such as the frame have something to work on.
    storeVolume(4, 4, 4);
    const std::vector<unsigned char> bytes(8, 7);
    const int cube[3] = {2, 2, 2};
    struct Case {
        int index, n;
        std::function<void()> args;
    };
    const std::vector<Case> cases = {
        {0, 1, [&] { MLPutByteArray(k, bytes.data(), cube, nullptr, 3); }},
        {4, 1,
         [&] {
             matrix({1, 0, 0, 0, 0, 0}, {6});
         }},
        {5, 3, [&] { MLPutReal64(k, 0) && MLPutReal64(k, 0) && MLPutReal64(k, 0); }},
        {6, 0, [] {}},
        {7, 1,
         [&] {
             matrix({1, 1, 1, 1}, {4});
         }},
        {10, 0, [] {}},
        {11, 1,
         [&] {
             integers(k, {10, 10});
         }},
        {12, 0, [] {}},
        {14, 1, [&] { MLPutString(k, "Shaded"); }},
        {15, 1, [&] { MLPutSymbol(k, "True"); }},
    };
    for (const Case& c : cases) {
        // Three elements rather than two: the index, the argument list and then the trailing
        // symbol written below.
        ASSERT_TRUE(MLPutFunction(k, "CallPacket", 3) && MLPutInteger(k, c.index) &&
                    MLPutFunction(k, "List", c.n));
        c.args();
        ASSERT_TRUE(MLPutSymbol(k, "extra") && MLEndPacket(k) && MLFlush(k));
        // Each handler is answered with its usual reply and not $Failed, whatever follows its
        // arguments.
        EXPECT_NE(serve(), "$Failed") << "index " << c.index;
    }
    // The link reads on at the next call.
    call(4, 1, [&] { matrix({0, 0, 0, 0, 0, 0}, {6}); });
    EXPECT_EQ(serve(), "1");
}

// Reals a caller cannot mean: every handler that stores reals refuses them and changes
// nothing; finite values outside the usual ranges stay accepted.
TEST_F(Extended, ValuesThatAreNotFiniteAreRefusedByEveryHandler) {
    // The same volume stays for the whole test, so the snapshot compares only what the refused
    // calls could change.
    storeVolume(6, 6, 6);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        int index;
        std::vector<float> values;
        std::vector<int> dims;
        const char* reply;
    };
    const std::vector<Case> cases = {
        {"transfer entry NaN", 1, {0, 0, 0, 0, 1, nan, 1, 1}, {2, 4}, "$Failed"},
        {"transfer entry infinite", 1, {0, 0, 0, -inf}, {1, 4}, "$Failed"},
        {"clipping bound NaN", 2, {-1, 1, nan, 1, -1, 1}, {3, 2}, "$Failed"},
        {"clipping bound infinite", 2, {-1, 1, -1, 1, -inf, 1}, {3, 2}, "$Failed"},
        {"motion NaN", 4, {nan, 0, 0, 0, 0, 0}, {6}, "$Failed"},
        {"motion infinite", 4, {0, 0, 0, 0, inf, 0}, {6}, "$Failed"},
        {"motion of 1e38 degrees", 4, {0, 0, 0, 1e38f, 0, 0}, {6}, "$Failed"},
        {"parameter NaN", 7, {nan, 1, 0, 1}, {4}, "$Failed"},
        {"parameter infinite", 7, {0.05f, 1, 0, inf}, {4}, "$Failed"},
        {"spacing NaN", 8, {1, nan, 1}, {3}, "$Failed"},
        {"spacing infinite", 8, {1, 1, inf}, {3}, "$Failed"},
        {"view NaN", 9, {0, 0, 0, 0, 0, nan}, {6}, "$Failed"},
        {"view infinite", 9, {-inf, 0, 0, 0, 0, -4}, {6}, "$Failed"},
        // A view matrix stores nothing, so nothing of it can be refused.
        {"view matrix NaN", 3, std::vector<float>(16, nan), {4, 4}, "1"},
    };
    // One snapshot for all cases: none may store anything, not even index 3's matrix, which stores
    // nothing anyway.
    const Snapshot before = Snapshot::take();
    for (const Case& c : cases) {
        callReals(c.index, c.values, c.dims);
        EXPECT_EQ(serve(), c.reply) << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what;
    }
    // The background's three reals come apart, and a real too large for a float is infinite.
    call(5, 3, [&] { MLPutReal64(k, 0.5) && MLPutReal64(k, 1e39) && MLPutReal64(k, 0.5); });
    EXPECT_EQ(serve(), "$Failed");
    EXPECT_TRUE(Snapshot::take() == before);

    // Finite values outside the usual ranges are the caller's to choose.
    const std::vector<Case> accepted = {
        {"transfer entry above 1", 1, {0, 0, 0, 0, 3, 2, 1, 5}, {2, 4}, "1"},
        {"clipping bounds beyond 1", 2, {-1.5f, 1.5f, -2, 2, -1, 3}, {3, 2}, "1"},
        {"parameters below 0", 7, {-1, -2, -0.5f, -3}, {4}, "1"},
        {"a view far away", 9, {720, -1e6f, 0, 1e30f, 0, -4}, {6}, "1"},
    };
    for (const Case& c : accepted) {
        callReals(c.index, c.values, c.dims);
        EXPECT_EQ(serve(), c.reply) << c.what;
    }
    // Background components outside 0 to 1 are accepted as long as they are finite.
    call(5, 3, [&] { MLPutReal64(k, 2) && MLPutReal64(k, -1) && MLPutReal64(k, 0); });
    EXPECT_EQ(serve(), "1");
}

// If either refused motion had changed the view, the picture after the good one would differ from
// the one rendered straight from the expected view below.
TEST_F(Extended, AMotionAfterRefusedOnesGivesTheRightPicture) {
    storeVolume(12, 10, 8);
    // A small frame keeps the two renders quick while still covering many rays.
    setImageSize(48, 40);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::vector<float> bad :
         {std::vector<float>{nan, 0, 0, 0, 0, 0}, std::vector<float>{0, 0, 0, 0, 7e37f, 0}}) {
        callReals(4, bad, {6});
        EXPECT_EQ(serve(), "$Failed");
    }
    callReals(4, {1, 0, 0, 2, 4, 0}, {6});
    EXPECT_EQ(serve(), "1");
    // Rendered right after the accepted motion, before the view fields are set by hand for the
    // expected picture.
    std::vector<uint32_t> got, expected;
    ASSERT_EQ(renderToHost(got), gpu::Status::Success);
    viewTranslation = make_float3(0.2f, 0, -4);
    viewRotation = make_float3(10, 20, 0);
    ASSERT_EQ(renderToHost(expected), gpu::Status::Success);
    EXPECT_EQ(got, expected);
}

// takeSwitches takes its own switches out of argv, shrinks argc by their count, keeps the other
// arguments in order and moves the null terminator down.
TEST(Switches, AreTakenOffTheCommandLine) {
    char name[] = "cirrovex", ext[] = "--extended", head[] = "--headless", mode[] = "-linkmode",
         listen[] = "listen";
    char* argv[] = {name, ext, mode, head, listen, nullptr};
    int argc = 5;
    const Switches s = takeSwitches(argc, argv);
    EXPECT_TRUE(s.extended && s.headless);
    // Two of five taken off, leaving the program name and the link mode pair.
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[1], "-linkmode");
    EXPECT_STREQ(argv[2], "listen");
    EXPECT_EQ(argv[3], nullptr);

    char* plain[] = {name, mode, listen, nullptr};
    argc = 3;
    const Switches none = takeSwitches(argc, plain);
    EXPECT_FALSE(none.extended || none.headless);
    // With none of its switches present argc and argv are left alone.
    EXPECT_EQ(argc, 3);

    char* onlyHeadless[] = {name, head, nullptr};
    argc = 2;
    EXPECT_TRUE(takeSwitches(argc, onlyHeadless).extended);  // headless implies extended
}

TEST(Switches, FrameBudgetAndStats) {
    struct Case {
        const char* budget;
        double expected;  // -1: the default
    };
    // Zero, whole and fractional budgets are taken; an empty value, a negative one, 1e9 and a
    // value with units all fall back to the default of -1.
    const Case cases[] = {{"--frame-budget=40", 40.0},  {"--frame-budget=0", 0.0},
                          {"--frame-budget=2.5", 2.5},  {"--frame-budget=", -1.0},
                          {"--frame-budget=-3", -1.0},  {"--frame-budget=1e9", -1.0},
                          {"--frame-budget=12ms", -1.0}};
    for (const Case& c : cases) {
        char name[] = "cirrovex", ext[] = "--extended", stats[] = "--frame-stats";
        std::string budget = c.budget;
        char* argv[] = {name, ext, budget.data(), stats, nullptr};
        int argc = 4;
        const Switches s = takeSwitches(argc, argv);
        EXPECT_EQ(argc, 1) << c.budget;  // all taken off, well formed or not
        // The stats switch is read even when the budget beside it is malformed.
        EXPECT_TRUE(s.frameStats);
        EXPECT_EQ(s.frameBudgetMs, c.expected) << c.budget;
    }
}

}  // namespace
