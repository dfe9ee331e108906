// The program's own switches, taken off the command line before the link
// library and GLUT see it.
#pragma once

struct Switches {
    bool extended = false;  // install the extended functions, extended keys and wheel
    bool headless = false;  // serve without a window (implies extended)
};

// Removes every --extended and --headless from argv (argc shrinks to match,
// argv[argc] stays null) and says which were there.
Switches takeSwitches(int& argc, char** argv);
