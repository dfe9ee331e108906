#include "render/orientation_cues.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "render/render_state.h"

namespace {

struct Case {
    const char* what;
    std::array<double, 9> orientation;  // columns: patient directions of x, y, z
    float3 rotation;
    const char* right;
    const char* top;
    const char* left;
    const char* bottom;
};

// RAS storage; a file stored with i to the patient's left, j down and k
// anterior (a permutation, and a mirror); and LAS storage (a mirror).
constexpr std::array<double, 9> kRas = {1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr std::array<double, 9> kPermuted = {-1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr std::array<double, 9> kLas = {-1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(OrientationCues, EachEdgeNamesThePatientSideItFaces) {
    const Case cases[] = {
        // The anterior view of RAS: the face to the viewer, head up, the
        // patient's left on the right.
        {"RAS from the front", kRas, {90, 0, 180}, "L", "S", "R", "I"},
        {"RAS from the left", kRas, {-90, 90, 0}, "P", "S", "A", "I"},
        // Unturned, x right, y up and z towards the viewer: from above.
        {"RAS from above", kRas, {0, 0, 0}, "R", "A", "L", "P"},
        // A mirror shows as one: the letters follow the data, not a wish.
        {"LAS unturned", kLas, {0, 0, 0}, "L", "A", "R", "P"},
        {"permuted unturned", kPermuted, {0, 0, 0}, "L", "I", "R", "S"},
        // Half a right angle off an axis: both sides.
        {"RAS turned 45 degrees about z", kRas, {0, 0, 45}, "RP", "AR", "LA", "PL"},
        // Under 22.5 degrees off: one side.
        {"RAS turned 20 degrees about z", kRas, {0, 0, 20}, "R", "A", "L", "P"},
    };
    for (const Case& c : cases) {
        setCueOrientation(c.orientation.data());
        EXPECT_EQ(sideAt(WindowEdge::Right, c.rotation), c.right) << c.what;
        EXPECT_EQ(sideAt(WindowEdge::Top, c.rotation), c.top) << c.what;
        EXPECT_EQ(sideAt(WindowEdge::Left, c.rotation), c.left) << c.what;
        EXPECT_EQ(sideAt(WindowEdge::Bottom, c.rotation), c.bottom) << c.what;
    }
    setCueOrientation(nullptr);
    EXPECT_EQ(sideAt(WindowEdge::Right, {0, 0, 0}), "");
}

TEST(OrientationCues, LettersNeedTheCuesOnAnOrientationAndTheKey) {
    setCueOrientation(nullptr);
    setCuesEnabled(true);
    EXPECT_FALSE(sideLettersShown());
    setCueOrientation(kRas.data());
    EXPECT_TRUE(sideLettersShown());
    toggleSideLetters();
    EXPECT_FALSE(sideLettersShown());
    toggleSideLetters();
    setCuesEnabled(false);
    EXPECT_FALSE(sideLettersShown());
    setCueOrientation(nullptr);
}

TEST(OrientationCues, TheTitleSaysTheModeAndParameters) {
    const RenderMode mode = renderMode;
    const float d = density;
    renderMode = RenderMode::Shaded;
    density = 0.3f;
    jitter = true;
    frontToBack = false;
    const std::string title = cueTitle();
    EXPECT_EQ(title.rfind("Cirrovex: Shaded, density 0.30, brightness ", 0), 0u) << title;
    EXPECT_NE(title.find("jitter on, back to front"), std::string::npos) << title;
    frontToBack = true;
    EXPECT_NE(cueTitle().find("jitter on, front to back"), std::string::npos) << cueTitle();
    renderMode = mode;
    density = d;
    jitter = false;
    frontToBack = false;
}

}  // namespace
