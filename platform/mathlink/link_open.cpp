// The environment, opening a link from a command line, connecting and closing.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <new>

#include "frame_input.h"
#include "link_options.h"
#include "transport.h"

using namespace cvx_link;

namespace {

bool parse_fd(const std::string& s, int* fd) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), *fd);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && *fd >= 0;
}

int open_pipes(MLINK l, const std::string& name, std::string* why) {
    size_t comma = name.find(',');
    int in, out;
    bool ok = comma == std::string::npos
                  ? parse_fd(name, &in) && (out = in, true)
                  : parse_fd(name.substr(0, comma), &in) && parse_fd(name.substr(comma + 1), &out);
    if (!ok) {
        *why = "bad Pipes link name '" + name + "' (a descriptor number, or IN,OUT)";
        return MLEARGS;
    }
    if (fcntl(in, F_GETFD) < 0 || fcntl(out, F_GETFD) < 0) {
        *why = "link descriptor in '" + name + "' is not open";
        return MLEARGS;
    }
    if (in == out && !is_socket(in)) {
        *why = "link descriptor " + name + " is not a socket; give IN,OUT for a pair of pipes";
        return MLEARGS;
    }
    l->in_fd = in;
    l->out_fd = out;
    l->in_socket = is_socket(in);
    l->out_socket = is_socket(out);
    make_nonblocking(in);
    make_nonblocking(out);
    return MLEOK;
}

int open_link(MLINK l, const LinkOptions& o, std::string* why) {
    l->protocol = o.protocol;
    l->max_frame = o.max_frame;
    l->timeout = o.timeout;
    l->name = o.name;
    if (o.protocol == Protocol::pipes) return open_pipes(l, o.name, why);
    int fd = -1, code;
    if (o.protocol == Protocol::local) {
        code =
            o.listen ? local_listen(o.name, &fd, why) : local_connect(o.name, o.timeout, &fd, why);
        if (code == MLEOK && o.listen) l->local_path = o.name;
    } else {
        size_t at = o.name.find('@');
        std::string port = o.name.substr(0, at);
        std::string host = o.has_host                ? o.host
                           : at != std::string::npos ? o.name.substr(at + 1)
                                                     : std::string("127.0.0.1");
        code = o.listen ? tcp_listen(host, port, &fd, &l->name, why)
                        : tcp_connect(host, port, o.timeout, &fd, why);
    }
    if (code != MLEOK) return code;
    if (o.listen) {
        l->listen_fd = fd;
    } else {
        make_nonblocking(fd);
        l->in_fd = l->out_fd = fd;
        l->in_socket = l->out_socket = true;
    }
    return MLEOK;
}

}  // namespace

extern "C" {

MLENV MLInitialize(void*) { return new (std::nothrow) cvx_mlenv; }

void MLDeinitialize(MLENV env) { delete env; }

MLINK MLOpenArgcArgv(MLENV env, int argc, char** argv, int* error) {
    auto give_up = [&](int code, const std::string& why) -> MLINK {
        record_env_error(env, code, why);
        if (error) *error = code;
        return nullptr;
    };
    if (!env) return give_up(MLEINIT, "");
    LinkOptions o;
    std::string why;
    int code = parse_link_options(argc, argv, &o, &why);
    if (code != MLEOK) return give_up(code, why);
    MLINK l = new (std::nothrow) cvx_mlink;
    if (!l) return give_up(MLEMEM, "");
    l->env = env;
    code = open_link(l, o, &why);
    if (code != MLEOK) {
        delete l;
        return give_up(code, why);
    }
    if (l->in_fd >= 0) start_output(l);
    if (error) *error = MLEOK;
    return l;
}

int MLConnect(MLINK l) {
    if (!l || (l->err != MLEOK && !clearable(l->err))) return 0;
    if (!ensure_connected(l, true)) return 0;
    // Wait for the peer's preamble, at most the link timeout.
    int wait = timeout_ms(l->timeout);
    while (l->in.state == InState::preamble && l->in.end_code == MLEOK) {
        int before = l->in.small_got;
        take_in(l, wait);
        if (l->in.state == InState::preamble && l->in.end_code == MLEOK &&
            static_cast<int>(l->in.small_got) == before)
            return fail(l, MLETIMEOUT, "peer sent no preamble within the link timeout");
        if (l->err != MLEOK && !clearable(l->err)) return 0;
    }
    if (l->in.state == InState::preamble) return fail(l, l->in.end_code, l->in.end_text);
    write_pending(l, 0);
    return 1;
}

const char* MLLinkName(MLINK l) { return l ? l->name.c_str() : ""; }

void MLClose(MLINK l) {
    if (!l) return;
    // Complete frames still owed to the peer go out, waiting no longer than the link timeout.
    if (l->out_fd >= 0 && !l->out.pending.empty()) write_pending(l, timeout_ms(l->timeout));
    if (l->in_fd >= 0) close(l->in_fd);
    if (l->out_fd >= 0 && l->out_fd != l->in_fd) close(l->out_fd);
    if (l->listen_fd >= 0) close(l->listen_fd);
    if (!l->local_path.empty()) unlink(l->local_path.c_str());
    delete l;
}

}  // extern "C"
