// The program's own switches, taken off the command line before the link
// library and GLUT see it.
#pragma once

struct Switches {
    bool extended = false;    // install the extended functions, extended keys and wheel
    bool headless = false;    // serve without a window (implies extended)
    bool frameStats = false;  // one line per drawn frame on the standard error stream
    // The time a reduced frame may take while the view moves, in ms; 0
    // turns reduced frames off; negative: the default.
    double frameBudgetMs = -1.0;
};

// Removes every --extended, --headless, --frame-stats and
// --frame-budget=MS (a number from 0 to 1000) from argv (argc shrinks to match,
// argv[argc] stays null) and says which were there.
Switches takeSwitches(int& argc, char** argv);
