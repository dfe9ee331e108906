#include "link/switches.h"

#include <cstring>

Switches takeSwitches(int& argc, char** argv) {
    Switches s;
    int kept = argc > 0 ? 1 : 0;  // the program name stays
    for (int i = kept; i < argc; ++i) {
        if (std::strcmp(argv[i], "--extended") == 0) {
            s.extended = true;
        } else if (std::strcmp(argv[i], "--headless") == 0) {
            s.headless = s.extended = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argv[kept] = nullptr;
    argc = kept;
    return s;
}
