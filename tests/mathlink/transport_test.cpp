// Opening links over every transport, and every way opening can fail.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "link_fixture.h"

using namespace link_test;

namespace {

// Result of one open: link is null on failure, err is the code MLOpenArgcArgv set, and text is
// MLErrorString's wording for that code.
struct Opened {
    MLINK link;
    int err;
    std::string text;
};

Opened open_with(MLENV env, std::vector<std::string> args) {
    // argv[0] is a fixed program name; the other entries point into args, which lives until this
    // function returns.
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (auto& a : args) argv.push_back(a.data());
    int err = -1;
    MLINK l = MLOpenArgcArgv(env, int(argv.size()), argv.data(), &err);
    return {l, err, MLErrorString(env, err)};
}

// Sends an expression from `a` and reads it on `b`.
void expect_talks(MLINK a, MLINK b) {
    ASSERT_TRUE(MLPutInteger(a, 77) && MLFlush(a));
    int v = 0;
    ASSERT_TRUE(MLGetInteger(b, &v)) << MLErrorMessage(b);
    EXPECT_EQ(v, 77);
    // Ends the packet just read, so the next exchange in the same direction starts clean.
    ASSERT_TRUE(MLNewPacket(b));
}

// Each test gets a fresh environment and a private temporary directory; TearDown deletes the
// directory and then deinitializes the environment.
struct Transport : ::testing::Test {
    MLENV env = MLInitialize(nullptr);
    std::string dir;
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/cvxlinkXXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        std::system(("rm -rf " + dir).c_str());
        MLDeinitialize(env);
    }
    // Opens `listen_args`, connects `connect_args` (with the listener's name) from a thread.
    void listen_and_connect(std::vector<std::string> listen_args,
                            std::vector<std::string> connect_args) {
        Opened srv = open_with(env, listen_args);
        ASSERT_NE(srv.link, nullptr) << srv.text;
        connect_args.push_back("-linkname");
        // The listener's name is what the client dials; for a tcpip listener opened on "0", it
        // holds the port actually taken.
        connect_args.push_back(MLLinkName(srv.link));
        MLINK cli = nullptr;
        // The client opens and connects from its own thread with its own environment, so the two
        // MLConnect calls run at the same time instead of one waiting on the other.
        std::thread t([&] {
            MLENV e2 = MLInitialize(nullptr);
            Opened c = open_with(e2, connect_args);
            cli = c.link;
            if (cli) MLConnect(cli);
            MLDeinitialize(e2);
        });
        ASSERT_TRUE(MLConnect(srv.link)) << MLErrorMessage(srv.link);
        t.join();
        ASSERT_NE(cli, nullptr);
        // Exchanged both ways, so both directions of the connection are proven.
        expect_talks(srv.link, cli);
        expect_talks(cli, srv.link);
        MLClose(cli);
        MLClose(srv.link);
    }
};

TEST_F(Transport, TcpipListenAndConnect) {
    // Link name "0" asks for any free port; the options are spelled in mixed case.
    listen_and_connect({"-linkmode", "Listen", "-linkname", "0"}, {"-LinkProtocol", "tcpip"});
}

TEST_F(Transport, LocalListenCreatesASocketOnlyItsOwnerCanUse) {
    std::string path = dir + "/s";
    // With umask 0, the 0600 mode checked below comes from the library itself, not from the
    // process umask.
    mode_t old = umask(0);
    Opened srv = open_with(env, {"-linkmode", "listen", "-linkname", path});
    umask(old);
    ASSERT_NE(srv.link, nullptr) << srv.text;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second listener on a live socket is refused; the path is left alone, and the first
    // listener still gets its peer.
    Opened again = open_with(env, {"-linkmode", "listen", "-linkname", path});
    // Refused with MLEADDRINUSE; the check on the socket's removal further down shows the path was
    // still the first listener's.
    EXPECT_EQ(again.link, nullptr);
    EXPECT_EQ(again.err, MLEADDRINUSE);
    Opened cli = open_with(env, {"-linkname", path});
    ASSERT_NE(cli.link, nullptr) << cli.text;
    std::thread t([&] { MLConnect(cli.link); });
    EXPECT_TRUE(MLConnect(srv.link)) << MLErrorMessage(srv.link);
    t.join();
    expect_talks(cli.link, srv.link);
    MLClose(cli.link);
    MLClose(srv.link);
    // Closing the listener removes the socket file, so the path can be listened on again below.
    EXPECT_NE(stat(path.c_str(), &st), 0);  // removed on close
    listen_and_connect({"-linkmode", "listen", "-linkname", path}, {});
}

TEST_F(Transport, LocalListenTakesOverAStaleSocketButNothingElse) {
    std::string stale = dir + "/stale";
    // A socket bound to the path but never listening: a connect to it is refused, which is what
    // marks the path as stale.
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, stale.c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    close(s);  // bound, never listening: nobody accepts on it
    Opened srv = open_with(env, {"-linkmode", "listen", "-linkname", stale});
    EXPECT_NE(srv.link, nullptr) << srv.text;
    MLClose(srv.link);

    std::string file = dir + "/file";
    // A regular file at the path is not taken over: opening fails with "not a socket", and the
    // file is still there afterwards.
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    Opened refused = open_with(env, {"-linkmode", "listen", "-linkname", file});
    EXPECT_EQ(refused.link, nullptr);
    EXPECT_NE(refused.text.find("not a socket"), std::string::npos) << refused.text;
    struct stat st;
    EXPECT_EQ(stat(file.c_str(), &st), 0);
}

TEST_F(Transport, PipesWithTwoDescriptors) {
    int ab[2], ba[2];
    ASSERT_EQ(pipe(ab), 0);
    ASSERT_EQ(pipe(ba), 0);
    // A name is "read,write": with ab = {3,4} and ba = {5,6}, a is "5,4" and b is "3,6", so each
    // side reads what the other writes.
    std::string a_name = std::to_string(ba[0]) + "," + std::to_string(ab[1]);
    std::string b_name = std::to_string(ab[0]) + "," + std::to_string(ba[1]);
    Opened a = open_with(env, {"-linkprotocol", "Pipes", "-linkname", a_name});
    Opened b = open_with(env, {"-linkprotocol", "Pipes", "-linkname", b_name});
    ASSERT_TRUE(a.link && b.link);
    ASSERT_TRUE(MLConnect(a.link) && MLConnect(b.link));
    expect_talks(a.link, b.link);
    expect_talks(b.link, a.link);
    MLClose(a.link);
    int v;
    ASSERT_TRUE(MLNewPacket(b.link));
    // With a closed, b's read meets end of stream and fails with MLECLOSED.
    EXPECT_FALSE(MLGetInteger(b.link, &v));
    EXPECT_EQ(MLError(b.link), MLECLOSED);
    MLClose(b.link);

    // Writing into a pipe whose reader is gone is a link error, not SIGPIPE.
    ASSERT_EQ(pipe(ab), 0);
    ASSERT_EQ(pipe(ba), 0);
    // The read end is closed, so writes to ab[1] have no reader.
    close(ab[0]);
    Opened w = open_with(env, {"-linkprotocol", "Pipes", "-linkname",
                               std::to_string(ba[0]) + "," + std::to_string(ab[1])});
    ASSERT_NE(w.link, nullptr);
    EXPECT_FALSE(MLPutString(w.link, std::string(1 << 20, 'x').c_str()) && MLFlush(w.link));
    EXPECT_EQ(MLError(w.link), MLECLOSED);
    MLClose(w.link);
    close(ba[1]);
}

TEST_F(Transport, OpeningFailuresSayWhatWentWrong) {
    // A port nobody listens on: take one and let it go.
    Opened probe = open_with(env, {"-linkmode", "listen", "-linkname", "0"});
    ASSERT_NE(probe.link, nullptr);
    std::string free_port = MLLinkName(probe.link);
    free_port = free_port.substr(0, free_port.find('@'));
    MLClose(probe.link);
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{}, MLENONAME, "no link name"},
        {{"-linkname"}, MLEARGS, "needs a value"},
        {{"-linkname", free_port}, MLEREFUSED, "connection refused"},
        {{"-linkname", "70000"}, MLEBADPORT, "bad port '70000'"},
        {{"-linkprotocol", "tcpip", "-linkname", "abc"}, MLEBADPORT, "bad port 'abc'"},
        {{"-linkname", "1@no.such.host.invalid"}, MLEBADHOST, "not found"},
        {{"-linkmode", "launch", "-linkname", "x"}, MLEARGS, "launch is not supported"},
        {{"-linkmode", "dial", "-linkname", "1"}, MLEARGS, "unknown -linkmode 'dial'"},
        {{"-linkprotocol", "SharedMemory", "-linkname", "1"}, MLEARGS, "unknown -linkprotocol"},
        {{"-linkname", dir + "/none"}, MLEREFUSED, "nobody listens"},
        {{"-linkprotocol", "pipes", "-linkname", "9999"}, MLEARGS, "not open"},
        {{"-linkprotocol", "pipes", "-linkname", "x,y"}, MLEARGS, "bad Pipes link name"},
        {{"-linkmaxframe", "lots", "-linkname", "1"}, MLEARGS, "bad -linkmaxframe"},
        {{"-linktimeout", "-1", "-linkname", "1"}, MLEARGS, "bad -linktimeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Opened o = open_with(env, c.args);
        EXPECT_EQ(o.link, nullptr);
        EXPECT_EQ(o.err, c.code);
        EXPECT_NE(o.text.find(c.says), std::string::npos) << o.text;
    }
    // Other arguments (GLUT's, say) are ignored.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // Unknown options such as -geometry are skipped, the option name is accepted in upper case,
    // and a single descriptor serves as a Pipes link name.
    Opened ok = open_with(
        env, {"-geometry", "10x10", "-LINKPROTOCOL", "Pipes", "-linkname", std::to_string(sv[0])});
    EXPECT_NE(ok.link, nullptr) << ok.text;
    MLClose(ok.link);
    close(sv[1]);
}

// Every way MLConnect can fail says why in one line on stderr.
TEST_F(Transport, ConnectChecksThePreambleAndItsTimeout) {
    // Captures stderr around one MLConnect, checks the error code, a single line and the expected
    // words, then closes the link.
    auto connectFails = [](MLINK l, int code, const char* says) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(MLConnect(l));
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(MLError(l), code);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(says), std::string::npos) << err;
        MLClose(l);
    };
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The peer sends 8 bytes that are not the preamble.
    ASSERT_EQ(write(sv[1], "HTTP/1.1", 8), 8);
    connectFails(open_fd_link(env, sv[0], "-linktimeout", "0.2"), MLEPREAMBLE, "wrong preamble");
    close(sv[1]);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);  // the peer never speaks
    connectFails(open_fd_link(env, sv[0], "-linktimeout", "0.2"), MLETIMEOUT, "no preamble");
    close(sv[1]);

    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);  // the peer leaves without a word
    close(sv[1]);
    connectFails(open_fd_link(env, sv[0], "-linktimeout", "0.2"), MLECLOSED, "closed");

    // A listener with a 0.2 s timeout that no client ever dials.
    Opened srv = open_with(env, {"-linkmode", "listen", "-linkname", "0", "-linktimeout", "0.2"});
    ASSERT_NE(srv.link, nullptr);
    connectFails(srv.link, MLETIMEOUT, "no peer connected");  // nobody comes
}

// The timeout is one deadline for the whole set-up: a peer that trickles its preamble a byte
// at a time cannot stretch it.
TEST_F(Transport, APreambleTrickledByteByByteMeetsOneDeadline) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    MLINK l = open_fd_link(env, sv[0], "-linktimeout", "0.5");
    std::thread trickle([&] {
        // Bytes go out 250 ms apart, the seventh at 1.5 s; the thread ends at about 1.75 s, while
        // a single 0.5 s deadline fails MLConnect at about 0.5 s.
        for (int i = 0; i < 7; ++i) {  // never the eighth byte
            if (write(sv[1], &"CVXLINK"[i], 1) != 1) break;
            usleep(250000);
        }
    });
    auto start = std::chrono::steady_clock::now();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MLConnect(l));
    testing::internal::GetCapturedStderr();
    auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks, so the writer has stopped before the link is closed.
    trickle.join();
    EXPECT_EQ(MLError(l), MLETIMEOUT);
    // Restarted per byte, the wait would last past the last byte (1.75 s) and its timeout.
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    MLClose(l);
    close(sv[1]);
}

}  // namespace
