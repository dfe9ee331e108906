/*
 * Turns a command line into LinkOptions. Each recognised flag is matched case-insensitively, and
 * the argument after it is handed to that flag's reader, which checks the value and stores it.
 * Arguments that match no flag are passed over. After the scan a non-empty link name is required,
 * and without -linkprotocol the protocol is inferred from the name. defaultMaxFrame separately
 * derives a frame limit from physical memory.
 */
#include "link_options.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cvx_link {

namespace {

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Each option's reader: false with *why set when the value is not acceptable.
using Reader = bool (*)(const char* v, LinkOptions* o, std::string* why);

// Only connect and listen are accepted. launch gets its own message pointing to the alternatives.
bool readMode(const char* v, LinkOptions* o, std::string* why) {
    if (same(v, "connect") || same(v, "listen")) {
        o->listen = same(v, "listen");
        return true;
    }
    if (same(v, "launch"))
        *why =
            "-linkmode launch is not supported: start the peer yourself and use connect or "
            "listen";
    else
        *why = std::string("unknown -linkmode '") + v + "' (connect or listen)";
    return false;
}

// Matching ignores case, so "TCPIP" matches. protocolGiven stops parseLinkOptions from inferring
// the protocol from the name.
bool readProtocol(const char* v, LinkOptions* o, std::string* why) {
    static const struct {
        const char* name;
        Protocol protocol;
    } kProtocols[] = {
        {"tcpip", Protocol::tcpip}, {"local", Protocol::local}, {"pipes", Protocol::pipes}};
    for (const auto& p : kProtocols) {
        if (same(v, p.name)) {
            o->protocol = p.protocol;
            o->protocolGiven = true;
            return true;
        }
    }
    *why = std::string("unknown -linkprotocol '") + v + "' (TCPIP, Local or Pipes)";
    return false;
}

// An empty value is stored here and rejected later by parseLinkOptions. A repeated flag overwrites
// the earlier value.
bool readName(const char* v, LinkOptions* o, std::string*) {
    o->name = v;
    o->hasName = true;
    return true;
}

bool readHost(const char* v, LinkOptions* o, std::string*) {
    o->host = v;
    o->hasHost = true;
    return true;
}

bool readMaxFrame(const char* v, LinkOptions* o, std::string* why) {
    uint64_t n = 0;
    auto r = std::from_chars(v, v + std::strlen(v), n);
    // The whole value must be unsigned decimal digits. A sign, trailing text, overflow or zero is
    // rejected.
    if (r.ec != std::errc() || *r.ptr != '\0' || n == 0) {
        *why = std::string("bad -linkmaxframe '") + v + "' (a positive number of bytes)";
        return false;
    }
    o->maxFrame = n;
    return true;
}

bool readTimeout(const char* v, LinkOptions* o, std::string* why) {
    char* end = nullptr;
    double t = std::strtod(v, &end);
    // strtod also accepts forms such as "1e3". NaN, infinity, zero, negative values and anything
    // above 1e6 seconds are refused, while "2.5" is accepted.
    if (end == v || *end != '\0' || !std::isfinite(t) || t <= 0 || t > 1e6) {
        *why = std::string("bad -linktimeout '") + v + "' (a positive number of seconds)";
        return false;
    }
    o->timeout = t;
    return true;
}

const struct {
    const char* name;
    Reader read;
} kOptions[] = {
    {"-linkmode", readMode}, {"-linkprotocol", readProtocol}, {"-linkname", readName},
    {"-linkhost", readHost}, {"-linkmaxframe", readMaxFrame}, {"-linktimeout", readTimeout},
};

}  // namespace

// The limit is a quarter of physical memory, capped at 16 GiB. With 8 GiB of RAM it is 2 GiB; with
// 128 GiB it is the 16 GiB cap. If sysconf fails, the cap is returned.
uint64_t defaultMaxFrame() {
    constexpr uint64_t kMost = uint64_t{16} << 30;
    long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return kMost;
    return std::min(kMost, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4);
}

int parseLinkOptions(int argc, char** argv, LinkOptions* o, std::string* why) {
    // argv[0] is skipped, as are null entries.
    for (int i = 1; i < argc; ++i) {
        if (!argv[i]) continue;
        for (const auto& option : kOptions) {
            if (!same(argv[i], option.name)) continue;
            // A flag given as the last argument, or followed by a null entry, is an error.
            if (i + 1 >= argc || !argv[i + 1]) {
                *why = std::string("link option ") + option.name + " needs a value";
                return MLEARGS;
            }
            if (!option.read(argv[++i], o, why)) return MLEARGS;
            // i now points at the value, so the outer loop resumes after it.
            break;
        }
        // Other arguments are not ours: GLUT and the program may have their own.
    }
    if (!o->hasName || o->name.empty()) {
        *why = "no link name given (-linkname)";
        return MLENONAME;
    }
    if (!o->protocolGiven) {
        // PORT or PORT@HOST is TCPIP; anything else names a Unix-domain socket.
        size_t at = o->name.find('@');
        std::string port = o->name.substr(0, at);
        // A name whose part before '@' is all digits, such as "8000" or "8000@host", selects
        // TCPIP. "/tmp/sock", "80a" or "@host" select Local.
        bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string::npos;
        o->protocol = digits ? Protocol::tcpip : Protocol::local;
    }
    return MLEOK;
}

}  // namespace cvx_link
