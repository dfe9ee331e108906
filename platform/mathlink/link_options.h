// The MathLink-style options of a command line (-linkmode, -linkprotocol, -linkname, ...).
#pragma once
#include <cstdint>
#include <string>

#include "link_internal.h"

namespace cvx_link {

// The limit of a link not given -linkmaxframe: a quarter of the machine's physical memory, at
// most 16 GiB, so that a frame this side accepts (and inflates) fits in memory beside the copy
// its reader makes of it (a volume is lent from the frame and copied into the renderer's array):
// the two together take at most half the memory.
uint64_t defaultMaxFrame();

struct LinkOptions {
    bool listen = false;
    bool protocolGiven = false;
    Protocol protocol = Protocol::tcpip;
    std::string name, host;
    bool hasName = false, hasHost = false;
    uint64_t maxFrame = defaultMaxFrame();
    double timeout = 30;
};

// Reads the link options, ignoring every other argument. Returns MLEOK or an error code with
// `why` saying what is wrong.
int parseLinkOptions(int argc, char** argv, LinkOptions* o, std::string* why);

}  // namespace cvx_link
