// The seven handlers behind the dispatcher, on the CPU backend's render state: what each
// passes on, the shapes each refuses with the state untouched, the abort reply, and the
// device report's 64-bit sizes.
#include "handler_fixture.h"
#include "platform/gpu/backend.h"  // to look at the stored arrays
#include "render/device_report.h"
#include "render/upload.h"

namespace {

// Calls handlers 0, 1, 2, 4 and 5 in turn, each answered 1, and checks a field each one sets;
// handler 3 goes last, against a snapshot.
TEST_F(Handlers, EachUpdatePassesItsValuesOn) {
    const std::vector<unsigned char> bytes(2 * 3 * 4, 9);
    const int dims[3] = {2, 3, 4};
    call(0, 1, [&] { MLPutByteArray(k, bytes.data(), dims, nullptr, 3); });
    EXPECT_EQ(serve(), "1");
    EXPECT_TRUE(volume_loaded);
    ASSERT_NE(d_volumeArray, nullptr);
    // The link's dims {2, 3, 4} put 4 innermost, and that last dimension becomes the stored
    // array's width.
    EXPECT_EQ(d_volumeArray->extent.width, 4u);

    call(1, 1, [&] { matrix({0, 0, 0, 0, .5f, .5f, .5f, .5f, 1, 1, 1, 1}, {3, 4}); });
    EXPECT_EQ(serve(), "1");
    ASSERT_NE(d_transferFuncArray, nullptr);
    // The 3 x 4 matrix is three entries of four values each, so the width is the row count, 3.
    EXPECT_EQ(d_transferFuncArray->extent.width, 3u);

    call(2, 1, [&] { matrix({-.5f, .5f, -1, 1, -.25f, .75f}, {3, 2}); });
    EXPECT_EQ(serve(), "1");
    EXPECT_FLOAT_EQ(box.min.x, -0.25f);  // the last pair bounds x

    // The six motion values go as one flat list of rank one, not as a matrix.
    call(4, 1, [&] {
        MLPutReal32Array(k, std::vector<float>{5, 0, 0, 1, 2, 3}.data(), std::vector<int>{6}.data(),
                         1);
    });
    EXPECT_EQ(serve(), "1");
    expectFloat3(viewTranslation, 1, 0, -4);
    expectFloat3(viewRotation, 5, 10, 15);

    // An integer is taken as a colour component: the 1 comes back as a blue of 1.0.
    call(5, 3, [&] { MLPutReal64(k, 0.1) && MLPutReal64(k, 0.2) && MLPutInteger(k, 1); });
    EXPECT_EQ(serve(), "1");
    EXPECT_FLOAT_EQ(bgcolor.x, 0.1f);
    EXPECT_FLOAT_EQ(bgcolor.z, 1.0f);

    const Snapshot before = Snapshot::take();
    // The 4 x 4 matrix is answered 1, yet it changes none of the fields the snapshot holds.
    call(3, 1, [&] { matrix(std::vector<float>(16, 2), {4, 4}); });
    EXPECT_EQ(serve(), "1");
    EXPECT_TRUE(Snapshot::take() == before);
}

TEST_F(Handlers, BadShapesAreFailedWithTheStateUntouched) {
    const std::vector<unsigned char> bytes(64, 1);
    const int cube[3] = {4, 4, 4};
    // Loading a 4 x 4 x 4 volume first gives the snapshot a stored array and a set loaded flag, so
    // a refusal that dropped or replaced them would show.
    ASSERT_TRUE(copy_ML_volume(bytes.data(), cube));
    const Snapshot before = Snapshot::take();

    // These are byte shapes of depth 2 and 4, and one of depth 3 with a zero extent.
    const int flat[2] = {8, 8}, deep[4] = {2, 2, 2, 8}, empty[3] = {1, 1, 0};
    struct Case {
        int index, n;
        std::function<void()> args;
        const char* what;
    };
    const std::vector<Case> cases = {
        {0, 1, [&] { MLPutByteArray(k, bytes.data(), flat, nullptr, 2); }, "volume of depth 2"},
        {0, 1, [&] { MLPutByteArray(k, bytes.data(), deep, nullptr, 4); }, "volume of depth 4"},
        {0, 1, [&] { MLPutByteArray(k, bytes.data(), empty, nullptr, 3); }, "empty volume"},
        {0, 1, [&] { MLPutString(k, "vol"); }, "a string for a volume"},
        {1, 1,
         [&] {
             matrix({1, 1, 1, 1, 1, 1}, {2, 3});
         },
         "transfer function n x 3"},
        {1, 1,
         [&] {
             matrix({1, 1, 1, 1}, {4});
         },
         "transfer function of depth 1"},
        {1, 1,
         [&] {
             // A 0 x 4 matrix has the right row length but no rows.
             matrix({}, {0, 4});
         },
         "transfer function of no entries"},
        {1, 1,
         [&] {
             matrix(std::vector<float>(8), {1, 2, 4});
         },
         "transfer function of depth 3"},
        {2, 1,
         [&] {
             matrix({1, 1, 1, 1, 1, 1}, {2, 3});
         },
         "clipping box 2 x 3"},
        {2, 1,
         [&] {
             matrix(std::vector<float>(8), {4, 2});
         },
         "clipping box 4 x 2"},
        {2, 1,
         [&] {
             matrix({1, 1, 1, 1, 1, 1}, {6});
         },
         "clipping box flat"},
        {3, 1,
         [&] {
             matrix(std::vector<float>(9), {3, 3});
         },
         "view matrix 3 x 3"},
        {3, 1, [&] { matrix(std::vector<float>(16), {16}); }, "view matrix flat"},
        {4, 1,
         [&] {
             matrix({1, 2, 3, 4, 5}, {5});
         },
         "five motion values"},
        {4, 1,
         [&] {
             matrix({1, 2, 3, 4, 5, 6, 7}, {7});
         },
         "seven motion values"},
        {4, 1,
         [&] {
             matrix({1, 2, 3, 4, 5, 6}, {2, 3});
         },
         "motion 2 x 3"},
        {5, 3, [&] { MLPutReal64(k, 1) && MLPutString(k, "g") && MLPutReal64(k, 1); },
         "a string in a colour"},
    };
    // Each refusal must answer $Failed, keep every snapshot field, and leave the serving link
    // without an error, so that the next call can still be read.
    for (const Case& c : cases) {
        call(c.index, c.n, c.args);
        EXPECT_EQ(serve(), "$Failed") << c.what;
        EXPECT_TRUE(Snapshot::take() == before) << c.what;
        EXPECT_EQ(MLError(p), MLEOK) << c.what;
    }
    // The link goes on serving.
    call(6, 0, [] {});
    EXPECT_EQ(serve(), "List[1]");
}

TEST_F(Handlers, AVolumeThatCannotBeStoredIsFailedAndServingGoesOn) {
    const std::vector<unsigned char> bytes(8, 1);
    const int dims[3] = {2, 2, 2};
    // Only the next allocation fails, so storing the volume fails after its shape was accepted.
    gpu::cpu::failNextAllocations(1);
    call(0, 1, [&] { MLPutByteArray(k, bytes.data(), dims, nullptr, 3); });
    EXPECT_EQ(serve(), "$Failed");
    // SetUp cleared the flag, and a failed store must not set it.
    EXPECT_FALSE(volume_loaded);

    gpu::cpu::failNextAllocations(1);
    call(1, 1, [&] { matrix({0, 0, 0, 0}, {1, 4}); });
    EXPECT_EQ(serve(), "$Failed");
}

TEST_F(Handlers, AnAbortDuringACallIsAnsweredAbortAndTheValuesStillApply) {
    call(5, 3, [&] { MLPutReal64(k, 0.5) && MLPutReal64(k, 0.25) && MLPutReal64(k, 0); });
    // Only the call's packet has been flushed when the abort follows; the handler still reads all
    // three values and sets the colour, then answers Abort[] with no arguments.
    ASSERT_TRUE(MLPutMessage(k, MLAbortMessage, 0));
    EXPECT_EQ(serve(), "Abort[0]");
    EXPECT_FLOAT_EQ(bgcolor.x, 0.5f);
    // The device report does not look at the flag.
    call(6, 0, [] {});
    ASSERT_TRUE(MLPutMessage(k, MLInterruptMessage, 0));
    EXPECT_EQ(serve(), "List[1]");
}

TEST_F(Handlers, NoDeviceGivesAnEmptyList) {
    // With no backend, the report is called directly, without a call packet, and its reply must be
    // an empty List.
    gpu::selectBackend(gpu::Backend::None);
    report_device(p);
    MLFlush(p);
    long n = -1;
    EXPECT_TRUE(MLCheckFunction(k, "List", &n));
    EXPECT_EQ(n, 0);
    // The checks above are EXPECTs, so the CPU backend is still put back before the test ends.
    gpu::selectBackend(gpu::Backend::Cpu);
}

}  // namespace
