#include "render/window_title.h"

#include <gtest/gtest.h>

#include "render/frame_failure.h"

// The parts that set the title compose instead of overwriting each other,
// and a lost device outranks every other part.
TEST(WindowTitle, ComposesStateNoteAndLostDevice) {
    const std::string state = "Cirrovex: Composite, density 0.05";
    struct Case {
        std::string base, note;
        bool lost;
        std::string want;
    } cases[] = {
        {"Cirrovex", "", false, "Cirrovex"},
        {"Cirrovex", "rendering 40%", false, "Cirrovex (rendering 40%)"},
        {state, "building tables", false, state + " (building tables)"},
        {state, "", false, state},
        {state, "rendering 40%", true, kDeviceLostTitle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(composeWindowTitle(c.base, c.note, c.lost), c.want) << c.base << " / " << c.note;
}

// The share of an arriving expression, rounded down so that 100% means all of it.
TEST(WindowTitle, ReceivingNoteSaysTheShareIn) {
    struct Case {
        uint64_t arrived, total;
        const char* want;
    } cases[] = {
        {0, 1000, "receiving 0%"},      {999, 1000, "receiving 99%"},
        {1000, 1000, "receiving 100%"}, {uint64_t{3} << 40, uint64_t{4} << 40, "receiving 75%"},
        {5, 0, "receiving 0%"},
    };
    for (const Case& c : cases) EXPECT_EQ(receivingNote(c.arrived, c.total), c.want) << c.arrived;
}
