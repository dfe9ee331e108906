#include "link_options.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cvx_link {

namespace {
bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }
}  // namespace

int parseLinkOptions(int argc, char** argv, LinkOptions* o, std::string* why) {
    static const char* const kOptions[] = {"-linkmode", "-linkprotocol", "-linkname",
                                           "-linkhost", "-linkmaxframe", "-linktimeout"};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        int which = -1;
        for (int k = 0; k < 6; ++k)
            if (same(arg, kOptions[k])) which = k;
        if (which < 0) continue;  // not ours: GLUT and the program may have their own
        if (i + 1 >= argc || !argv[i + 1]) {
            *why = std::string("link option ") + kOptions[which] + " needs a value";
            return MLEARGS;
        }
        const char* v = argv[++i];
        switch (which) {
            case 0:
                if (same(v, "connect")) {
                    o->listen = false;
                } else if (same(v, "listen")) {
                    o->listen = true;
                } else if (same(v, "launch")) {
                    *why =
                        "-linkmode launch is not supported: start the peer yourself and use "
                        "connect or listen";
                    return MLEARGS;
                } else {
                    *why = std::string("unknown -linkmode '") + v + "' (connect or listen)";
                    return MLEARGS;
                }
                break;
            case 1:
                o->protocolGiven = true;
                if (same(v, "tcpip"))
                    o->protocol = Protocol::tcpip;
                else if (same(v, "local"))
                    o->protocol = Protocol::local;
                else if (same(v, "pipes"))
                    o->protocol = Protocol::pipes;
                else {
                    *why = std::string("unknown -linkprotocol '") + v + "' (TCPIP, Local or Pipes)";
                    return MLEARGS;
                }
                break;
            case 2:
                o->name = v;
                o->hasName = true;
                break;
            case 3:
                o->host = v;
                o->hasHost = true;
                break;
            case 4: {
                uint64_t n = 0;
                auto r = std::from_chars(v, v + std::char_traits<char>::length(v), n);
                if (r.ec != std::errc() || *r.ptr != '\0' || n == 0) {
                    *why =
                        std::string("bad -linkmaxframe '") + v + "' (a positive number of bytes)";
                    return MLEARGS;
                }
                o->maxFrame = n;
                break;
            }
            case 5: {
                char* end = nullptr;
                double t = std::strtod(v, &end);
                if (end == v || *end != '\0' || !std::isfinite(t) || t <= 0 || t > 1e6) {
                    *why =
                        std::string("bad -linktimeout '") + v + "' (a positive number of seconds)";
                    return MLEARGS;
                }
                o->timeout = t;
                break;
            }
        }
    }
    if (!o->hasName || o->name.empty()) {
        *why = "no link name given (-linkname)";
        return MLENONAME;
    }
    if (!o->protocolGiven) {
        // PORT or PORT@HOST is TCPIP; anything else names a Unix-domain socket.
        size_t at = o->name.find('@');
        std::string port = o->name.substr(0, at);
        bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
        o->protocol = digits ? Protocol::tcpip : Protocol::local;
    }
    return MLEOK;
}

}  // namespace cvx_link
