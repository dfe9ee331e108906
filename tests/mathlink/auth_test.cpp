// TCPIP links with a secret in CIRROVEX_LINK_SECRET: peers that share it talk, a peer that
// cannot prove it is refused before any frame crosses, links opened later keep using it, and
// no memory is given back with the secret still in it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "freed_memory.h"
#include "link_fixture.h"

using namespace link_test;

namespace {

constexpr const char* kSecret = "a secret of more than sixteen bytes";

MLINK openWith(MLENV env, const char* secret, std::vector<std::string> args, int* err) {
    if (secret)
        setenv("CIRROVEX_LINK_SECRET", secret, 1);
    else
        unsetenv("CIRROVEX_LINK_SECRET");
    std::vector<char*> argv = {const_cast<char*>("prog")};
    for (auto& a : args) argv.push_back(a.data());
    return MLOpenArgcArgv(env, static_cast<int>(argv.size()), argv.data(), err);
}

struct Outcome {
    bool listenerConnected, dialerConnected;
    int listenerError, dialerError;
    std::string stderrText;
};

// A listening and a connecting link on the loopback, each with its own secret.
Outcome connectPair(const char* listenSecret, const char* dialSecret) {
    MLENV env = MLInitialize(nullptr);
    int err = 0;
    MLINK srv = openWith(env, listenSecret,
                         {"-linkmode", "listen", "-linkname", "0", "-linktimeout", "2"}, &err);
    EXPECT_NE(srv, nullptr) << MLErrorString(env, err);
    MLINK cli =
        openWith(env, dialSecret, {"-linkname", MLLinkName(srv), "-linktimeout", "2"}, &err);
    EXPECT_NE(cli, nullptr) << MLErrorString(env, err);
    Outcome o{};
    testing::internal::CaptureStderr();
    std::thread t([&] {
        o.dialerConnected = MLConnect(cli);
        if (o.dialerConnected) MLPutInteger(cli, 7), MLFlush(cli);
    });
    o.listenerConnected = MLConnect(srv);
    t.join();
    int v = 0;
    if (o.listenerConnected) {
        EXPECT_TRUE(MLGetInteger(srv, &v) && v == 7) << MLErrorMessage(srv);
    }
    o.stderrText = testing::internal::GetCapturedStderr();
    o.listenerError = MLError(srv);
    o.dialerError = MLError(cli);
    MLClose(cli);
    MLClose(srv);
    MLDeinitialize(env);
    return o;
}

TEST(LinkSecret, PeersThatShareTheSecretTalkAndOthersAreRefused) {
    watchFreedMemoryFor(kSecret);
    Outcome same = connectPair(kSecret, kSecret);
    EXPECT_TRUE(same.listenerConnected && same.dialerConnected) << same.stderrText;
    EXPECT_EQ(same.stderrText, "");
    EXPECT_EQ(freedBlocksHolding(), 0u);

    Outcome other = connectPair(kSecret, "another secret, also long enough");
    EXPECT_FALSE(other.listenerConnected);
    EXPECT_FALSE(other.dialerConnected);
    EXPECT_EQ(other.listenerError, MLEAUTH);
    EXPECT_EQ(other.dialerError, MLEAUTH);
    // One line from each side.
    EXPECT_EQ(std::count(other.stderrText.begin(), other.stderrText.end(), '\n'), 2)
        << other.stderrText;
    EXPECT_NE(other.stderrText.find("could not prove the link secret (CIRROVEX_LINK_SECRET)"),
              std::string::npos);
}

// The environment gives the secret once; a link this process opens later (after the first
// closed, say) proves the same one instead of dropping authentication.
TEST(LinkSecret, IsKeptForLinksOpenedLater) {
    Outcome later = connectPair(kSecret, nullptr);
    EXPECT_TRUE(later.listenerConnected && later.dialerConnected) << later.stderrText;
    EXPECT_EQ(later.stderrText, "");

    // Kept from the environment until exit, and wiped then.
    EXPECT_EXIT(
        {
            watchFreedMemoryFor(kSecret, true);
            MLENV env = MLInitialize(nullptr);
            int err = 0;
            MLClose(openWith(env, kSecret, {"-linkmode", "listen", "-linkname", "0"}, &err));
            MLDeinitialize(env);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LinkSecret, IsWipedWhenTheOpenFails) {
    int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), size), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<sockaddr*>(&a), &size), 0);

    MLENV env = MLInitialize(nullptr);
    int err = 0;
    watchFreedMemoryFor(kSecret);
    MLINK l =
        openWith(env, kSecret,
                 {"-linkmode", "listen", "-linkname", std::to_string(ntohs(a.sin_port))}, &err);
    EXPECT_EQ(l, nullptr);
    EXPECT_NE(err, MLEOK);
    EXPECT_EQ(freedBlocksHolding(), 0u);
    MLDeinitialize(env);
    close(taken);
}

// A stranger that dials a listening link: a raw socket that knows the frames, not the secret.
// The listener's MLConnect runs on a thread of its own while the test plays the stranger.
struct Stranger : ::testing::Test {
    MLENV env = MLInitialize(nullptr);
    MLINK srv = nullptr;
    int sock = -1;
    std::thread listener;
    bool connected = true;
    std::string stderrText;
    void SetUp() override {
        int err = 0;
        srv = openWith(env, kSecret,
                       {"-linkmode", "listen", "-linkname", "0", "-linktimeout", "0.5"}, &err);
        ASSERT_NE(srv, nullptr);
        std::string name = MLLinkName(srv);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(name.substr(0, name.find('@')))));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sock = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        testing::internal::CaptureStderr();
        listener = std::thread([this] {
            connected = MLConnect(srv);
            // The program would now write its handshake; none of it may reach the stranger.
            MLPutSymbol(srv, "End");
            MLFlush(srv);
            MLClose(srv);
        });
    }
    void TearDown() override {
        if (listener.joinable()) listener.join();
        close(sock);
        MLDeinitialize(env);
    }
    void send(const Bytes& b) { ASSERT_EQ(write(sock, b.data(), b.size()), ssize_t(b.size())); }
    Bytes receive(size_t n) {
        Bytes s(n, '\0');
        EXPECT_EQ(recv(sock, s.data(), n, MSG_WAITALL), ssize_t(n));
        return s;
    }
    // Waits for the listener to give up; returns what else the stranger was sent.
    Bytes refused(const char* says) {
        listener.join();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(connected);
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find("could not prove the link secret (CIRROVEX_LINK_SECRET)"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(says), std::string::npos) << err;
        Bytes rest;
        char buf[4096];
        for (ssize_t r; (r = read(sock, buf, sizeof buf)) > 0;) rest.append(buf, r);
        return rest;
    }
};

TEST_F(Stranger, WhoSpeaksFramesAtOnceGetsNothingButTheExchange) {
    send(preamble() + expr(fn("CallPacket", 2) + i8(5) + fn("List", 1) + str(Bytes(80, 'x'))));
    EXPECT_EQ(receive(8), preamble());
    receive(32 + 32);  // nonce and proof
    EXPECT_EQ(refused("its proof is wrong"), "");
}

TEST_F(Stranger, WhoReflectsTheProofIsRefused) {
    send(preamble());
    EXPECT_EQ(receive(8), preamble());
    send(receive(32));  // the listener's own nonce back, so both proofs cover the same bytes
    send(receive(32));  // and its own proof back
    EXPECT_EQ(refused("its proof is wrong"), "");
}

TEST_F(Stranger, WhoSendsNoProofIsRefusedAtTheDeadline) {
    send(preamble() + Bytes(32, 'n'));
    EXPECT_EQ(refused("no proof within the link timeout").size(), 8u + 32 + 32);
}

TEST(LinkSecret, IsTakenFromTheEnvironmentAtOpenAndOnlyTcpipUsesIt) {
    MLENV env = MLInitialize(nullptr);
    int err = 0;
    MLINK l = openWith(env, "too short", {"-linkmode", "listen", "-linkname", "0"}, &err);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(err, MLEARGS);
    EXPECT_NE(std::string(MLErrorString(env, err)).find("shorter than 16 bytes"),
              std::string::npos);
    EXPECT_EQ(std::getenv("CIRROVEX_LINK_SECRET"), nullptr);

    // Pipes (and Local) ignore it, and still remove it from the environment.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    l = openWith(env, "too short", {"-linkprotocol", "Pipes", "-linkname", std::to_string(sv[0])},
                 &err);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(std::getenv("CIRROVEX_LINK_SECRET"), nullptr);
    ASSERT_EQ(write(sv[1], preamble().data(), 8), 8);
    EXPECT_TRUE(MLConnect(l)) << MLErrorMessage(l);
    MLClose(l);
    close(sv[1]);

    // But the process keeps it: a later TCPIP link, with none in the environment, refuses it
    // too rather than going without.
    l = openWith(env, nullptr, {"-linkmode", "listen", "-linkname", "0"}, &err);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(err, MLEARGS);
    MLDeinitialize(env);
}

}  // namespace
