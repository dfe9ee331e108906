/*
 * Strips the program's own switches from argv in place, moving the kept arguments up behind the
 * program name, and records them in a Switches.
 */
#include "link/switches.h"

#include <cstdlib>
#include <cstring>

namespace {

// The number after --frame-budget=, or -1 when it is not one in range.
double budgetValue(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // Only a whole-string number from 0 to 1000 counts: "12.5" gives 12.5, while "12ms" or "2000"
    // give -1, the default.
    return end != text && *end == '\0' && v >= 0.0 && v <= 1000.0 ? v : -1.0;
}

}  // namespace

Switches takeSwitches(int& argc, char** argv) {
    Switches s;
    int kept = argc > 0 ? 1 : 0;  // the program name stays
    for (int i = kept; i < argc; ++i) {
        if (std::strcmp(argv[i], "--extended") == 0) {
            s.extended = true;
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            s.headless = s.extended = true;
        } else if (std::strcmp(argv[i], "--frame-stats") == 0) {
            s.frameStats = true;
        } else if (std::strncmp(argv[i], "--frame-budget=", 15) == 0) {
            s.frameBudgetMs = budgetValue(argv[i] + 15);
        } else {
            argv[kept++] = argv[i];
        }
    }
    // kept never exceeds argc, and argv[argc] exists, so the closing null fits.
    argv[kept] = nullptr;
    argc = kept;
    return s;
}
