// Clipping box, motion steps, background and view matrix.
#include "render/scene.h"

#include <vector>

#include "render/upload.h"
#include "render/view_matrix.h"
#include "render_fixture.h"

namespace {

class Scene : public RenderStateTest {};

// Only the dimensions matter to the box tests, so every voxel holds the same value.
void loadVolume(int d0, int d1, int d2) {
    const int dims[3] = {d0, d1, d2};
    std::vector<unsigned char> bytes(static_cast<size_t>(d0) * d1 * d2, 128);
    copy_ML_volume(bytes.data(), dims);
}

// dims[0] goes with z and dims[2] with x; each half-extent is that dimension over the largest, and
// scale is its inverse: z gets 64 / 256 = 0.25 and scale 4, so the first pair {0, 1} clips z to
// 0..0.25, while the last pair {-0.5, 0.5} clips x, whose half-extent is 1, to -0.5..0.5.
TEST_F(Scene, ClippingBoxIsInNormalizedVolumeCoordinatesInTheVolumesIndexOrder) {
    loadVolume(64, 128, 256);
    const float cb[6] = {0, 1, -1, 1, -0.5f, 0.5f};
    copy_ML_clipping_box(cb);
    expectFloat3(box.min, -0.5f, -0.5f, 0);
    expectFloat3(box.max, 0.5f, 0.5f, 0.25f);
    expectFloat3(box.scale, 1, 2, 4);

    const float whole[6] = {-1, 1, -1, 1, -1, 1};
    copy_ML_clipping_box(whole);
    expectFloat3(box.min, -1, -0.5f, -0.25f);
    expectFloat3(box.max, 1, 0.5f, 0.25f);
}

// With no volume yet, the pairs are stored unscaled in the same reversed order and a descending
// pair is not sorted; loading a volume resets the box to the whole volume, here z = 2 / 4 = 0.5.
TEST_F(Scene, ClippingBoxBeforeAVolumeIsStoredAsItIsAndReplacedByTheVolume) {
    const float cb[6] = {0.2f, 0.9f, -0.3f, 0.1f, 0.7f, -0.7f};  // last pair descending
    copy_ML_clipping_box(cb);
    expectFloat3(box.min, 0.7f, -0.3f, 0.2f);
    expectFloat3(box.max, -0.7f, 0.1f, 0.9f);
    loadVolume(2, 4, 4);
    expectFloat3(box.min, -1, -1, -0.5f);
    expectFloat3(box.max, 1, 1, 0.5f);
}

// Counts calls to the redisplay handler the motion test installs.
int g_redisplays = 0;
void countRedisplay() { ++g_redisplays; }

// A unit of translation moves the view 0.2 and a unit of rotation turns it 5 degrees; the sum is
// taken in double before being stored as float, so 0.2f + 0.2 differs from 0.4f.
TEST_F(Scene, MotionStepsAccumulateInDoublePrecisionAndRequestARedisplay) {
    copy_ML_volume_motion(1, 0, 0, 0, 0, 0);  // no window yet: values change only
    EXPECT_EQ(viewTranslation.x, static_cast<float>(0.2));
    g_redisplays = 0;
    setRedisplayHandler(countRedisplay);
    copy_ML_volume_motion(1, 0, 0, 1, 0, 0);
    EXPECT_EQ(g_redisplays, 1);
    EXPECT_EQ(viewTranslation.x, static_cast<float>(static_cast<double>(0.2f) + 0.2));
    EXPECT_EQ(viewRotation.x, 5.0f);
    copy_ML_volume_motion(0.1f, -2, 3, 0.3f, -1, 2);
    EXPECT_EQ(viewTranslation.y, -0.4f);
    EXPECT_EQ(viewTranslation.z, static_cast<float>(-4.0 + 0.6));
    EXPECT_EQ(viewRotation.x, static_cast<float>(5.0 + 5.0 * static_cast<double>(0.3f)));
    EXPECT_EQ(viewRotation.y, -5.0f);
    EXPECT_EQ(viewRotation.z, 10.0f);
}

// A step that would carry the view past its bounds is refused whole (its
// other components too); one that stays within them, or that brings a view
// already beyond them no farther out, is taken.
TEST_F(Scene, MotionStopsAtItsBoundsAndAStepBackIsAlwaysTaken) {
    // step is translation x, y, z then rotation x, y, z, as passed to copy_ML_volume_motion; taken
    // is its expected return.
    struct Case {
        const char* what;
        float step[6];
        bool taken;
    };
    // From translation (0, 0, -4) and rotation (0, 0, 0).
    const Case cases[] = {
        {"translation x of 1e38 / 5", {1e38f, 0, 0, 0, 0, 0}, false},
        {"rotation x of 5e30 degrees", {0, 0, 0, 1e30f, 0, 0}, false},
        {"translation just past the bound", {0, 5 * 10001.0f, 0, 0, 0, 0}, false},
        {"rotation just past the bound", {0, 0, 0, 0, 0, -200001}, false},
        {"a good translation beside a bad rotation", {1, 0, 0, 0, 3e5f, 0}, false},
        {"translation up to the bound", {0, 0, 5 * -9996.0f, 0, 0, 0}, true},
        {"rotation up to the bound", {0, 0, 0, 200000, 0, 0}, true},
    };
    // A taken step moves the view, so each case starts again from translation (0, 0, -4) and
    // rotation (0, 0, 0).
    for (const Case& c : cases) {
        resetView();
        const float3 t = viewTranslation, r = viewRotation;
        const auto& s = c.step;
        EXPECT_EQ(copy_ML_volume_motion(s[0], s[1], s[2], s[3], s[4], s[5]), c.taken) << c.what;
        // A refused step leaves every component unchanged, including those that stayed within
        // bounds.
        if (!c.taken) {
            expectFloat3(viewTranslation, t.x, t.y, t.z);
            expectFloat3(viewRotation, r.x, r.y, r.z);
        }
    }
    resetView();
    // Reaches both bounds at once: z translation -4 + 5 x -9996 x 0.2 = -10000, and x rotation
    // 200000 x 5 = 10^6 degrees.
    ASSERT_TRUE(copy_ML_volume_motion(0, 0, 5 * -9996.0f, 200000, 0, 0));
    EXPECT_TRUE(copy_ML_volume_motion(0, 0, 5 * 9996.0f, -200000, 0, 0));  // and back
    expectFloat3(viewTranslation, 0, 0, -4);
    expectFloat3(viewRotation, 0, 0, 0);

    // A view set absolutely beyond the bounds: steps out are refused, steps
    // that leave a component where it is or bring it in are taken.
    const float far[6] = {-3e6f, 0, 0, 0, 2e4f, -4};
    // setView takes rotation first, then translation, which puts x rotation at -3e6 and y
    // translation at 2e4, both beyond the bounds.
    ASSERT_TRUE(setView(far));
    EXPECT_FALSE(copy_ML_volume_motion(0, 0, 0, -1, 0, 0));
    // -5 x 0.2 brings y translation in by 1 and +1 x 5 brings x rotation in by 5, so the step is
    // taken.
    EXPECT_TRUE(copy_ML_volume_motion(0, -5, 0, 1, 0, 0));
    expectFloat3(viewTranslation, 0, 2e4f - 1, -4);
    expectFloat3(viewRotation, -3e6f + 5, 0, 0);
}

// Alpha becomes 1 here, whereas the start value is 0.
TEST_F(Scene, BackgroundHasAlphaOneAndIsNotClamped) {
    copy_ML_background_color(0.2f, 0.4f, 0.6f);
    EXPECT_EQ(bgcolor.x, 0.2f);
    EXPECT_EQ(bgcolor.y, 0.4f);
    EXPECT_EQ(bgcolor.z, 0.6f);
    EXPECT_EQ(bgcolor.w, 1.0f);
    copy_ML_background_color(-1, 2, 0);
    EXPECT_EQ(bgcolor.x, -1.0f);
    EXPECT_EQ(bgcolor.y, 2.0f);
}

// A view matrix handed in leaves rotation, translation and the clipping box as they were.
TEST_F(Scene, ViewMatrixChangesNothing) {
    const float vm[16] = {2, 0, 0, 1, 0, 2, 0, 1, 0, 0, 2, 1, 0, 0, 0, 1};
    const Box boxBefore = box;
    copy_ML_view_matrix(vm);
    expectFloat3(viewRotation, 0, 0, 0);
    expectFloat3(viewTranslation, 0, 0, -4);
    expectFloat3(box.max, boxBefore.max.x, boxBefore.max.y, boxBefore.max.z);
}

// Each case's twelve values are three rows of four, the fourth being the translation column; with
// no rotation it is the negated translation, 4 for z = -4.
TEST(ViewMatrix, RowsForRotationsAndTranslations) {
    struct Case {
        float3 rot, trans;
        float rows[12];
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, -4}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 4}},
        {{90, 0, 0}, {0, 0, -4}, {1, 0, 0, 0, 0, 0, 1, 4, 0, -1, 0, 0}},
        {{0, 0, 90}, {0, 0, -4}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 4}},
        {{90, 90, 0}, {1, 2, -4}, {0, 0, -1, -4, 1, 0, 0, -1, 0, -1, 0, 2}},
    };
    for (const Case& c : cases) {
        float m[12];
        buildViewMatrix(c.rot, c.trans, m);
        for (int i = 0; i < 12; ++i) EXPECT_NEAR(m[i], c.rows[i], 1e-6f) << "entry " << i;
    }
    // OpenGL's column-major matrix: invViewMatrix[4r + c] = gl[4c + r].
    float gl[16], rows[12];
    // Each entry holds its own index, so each row value shows which OpenGL entry it came from; the
    // fourth row, 3, 7, 11, 15, is dropped.
    for (int i = 0; i < 16; ++i) gl[i] = static_cast<float>(i);
    viewMatrixFromColumnMajor(gl, rows);
    const float want[12] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rows[i], want[i]);
}

}  // namespace
