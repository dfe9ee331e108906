// The MathLink-style options of a command line (-linkmode, -linkprotocol, -linkname, ...).
#pragma once
#include <cstdint>
#include <string>

#include "link_internal.h"

namespace cvx_link {

struct LinkOptions {
    bool listen = false;
    bool protocol_given = false;
    Protocol protocol = Protocol::tcpip;
    std::string name, host;
    bool has_name = false, has_host = false;
    uint64_t max_frame = uint64_t{16} << 30;
    double timeout = 30;
};

// Reads the link options, ignoring every other argument. Returns MLEOK or an error code with
// `why` saying what is wrong.
int parse_link_options(int argc, char** argv, LinkOptions* o, std::string* why);

}  // namespace cvx_link
