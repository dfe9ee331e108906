// What the receiving side holds in memory: a large frame's buffer goes back once the array
// read from it is released, and a peer that sends faster than frames are taken is stopped by
// the socket once a bounded amount waits in the link, losing nothing and keeping messages in
// their place among the frames.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <utility>
#include <vector>

#include "link_fixture.h"
#include "sanitizer_skip.h"

using namespace link_test;

namespace {

size_t residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

TEST_F(RawPeer, ALargeFrameGivesItsMemoryBackOnceTheArrayIsReleased) {
    const size_t n = size_t{64} << 20;
    const Bytes call = expr(array(0xC2, MLUINT8, {64, 1024, 1024}, Bytes(n, '\x07')));
    std::thread peerWrites([&] { send(call); });
    unsigned char* data = nullptr;
    int* dims = nullptr;
    char** heads = nullptr;
    int depth = 0;
    ASSERT_TRUE(MLGetByteArray(l, &data, &dims, &heads, &depth)) << MLErrorMessage(l);
    peerWrites.join();
    ASSERT_TRUE(MLNewPacket(l));  // the array is lent out of the frame: the frame stays
    EXPECT_EQ(data[0] + data[n - 1], 14);
    const size_t held = residentBytes();
    MLReleaseByteArray(l, data, dims, heads, depth);
    const double freed = double(held) - double(residentBytes());
    EXPECT_GT(freed, 0.75 * double(n));

    // A small frame after it is read as usual.
    send(expr(i32(5)));
    int v = 0;
    EXPECT_TRUE(MLGetInteger(l, &v));
    EXPECT_EQ(v, 5);
}

// And on the sending side: a large reply's buffer is kept for the next reply, and goes back
// once a far smaller reply has gone out.
TEST_F(RawPeer, ALargeReplyGivesItsMemoryBackOnceASmallOneIsSent) {
    SKIP_UNDER_ASAN();
    const size_t n = size_t{64} << 20;
    std::vector<unsigned char> bytes(n, 7);
    const int dims[3] = {64, 1024, 1024};
    const size_t before = residentBytes();
    std::atomic<bool> read{false};
    std::thread peerReads([&] {
        EXPECT_GT(read_frame().second.size(), n);
        read = true;
    });
    ASSERT_TRUE(MLPutByteArray(l, bytes.data(), dims, nullptr, 3) && MLEndPacket(l));
    while (!read) MLFlush(l);
    peerReads.join();
    ASSERT_TRUE(MLPutInteger(l, 1) && MLEndPacket(l) && MLFlush(l));
    EXPECT_EQ(read_frame().second.size(), 4u);
    EXPECT_LT(double(residentBytes()), double(before) + 0.25 * double(n));
}

// Messages delivered so far: (argument, frames read when it came).
std::vector<std::pair<int, int>> g_delivered;
int g_read = 0;
void recordMessage(MLINK, int, int arg) { g_delivered.emplace_back(arg, g_read); }

TEST_F(RawPeer, APeerSendingFasterThanFramesAreTakenIsHeldByTheSocketAndLosesNothing) {
    // Groups of 1000 integer frames, each group followed by an abort carrying its number.
    constexpr int kGroupFrames = 1000, kGroups = 2000;  // 18 MB: far past any bound
    Bytes flood;
    for (int g = 0; g < kGroups; ++g) {
        for (int i = 0; i < kGroupFrames; ++i) flood += expr(i32(g * kGroupFrames + i));
        flood += message(MLAbortMessage, g);
    }
    const size_t groupBytes = flood.size() / kGroups;
    g_delivered.clear();
    g_read = 0;
    MLSetMessageHandler(l, recordMessage);

    // The link polls but takes no frame. It stops reading once enough waits in it: the peer's
    // writes then fail even right after a poll, which would have emptied the socket.
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    bool blockedAfterPoll = false;
    while (sent < flood.size()) {
        ssize_t w = write(peer, flood.data() + sent, flood.size() - sent);
        if (w > 0) {
            sent += size_t(w);
            blockedAfterPoll = false;
            continue;
        }
        ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
        if (blockedAfterPoll) break;
        EXPECT_TRUE(MLReady(l));
        blockedAfterPoll = true;
    }
    ASSERT_TRUE(blockedAfterPoll) << "the link read the whole flood of " << sent << " bytes";
    EXPECT_LT(sent, size_t{8} << 20);
    EXPECT_TRUE(g_delivered.empty());  // every abort so far waits behind its frames

    // The rest of the group under way goes out as the link reads again; every frame arrives
    // in order, and each abort when the frames before it have been read.
    const size_t end = (sent + groupBytes - 1) / groupBytes * groupBytes;
    fcntl(peer, F_SETFL, fcntl(peer, F_GETFL) & ~O_NONBLOCK);
    std::thread rest([&] { send(flood.substr(sent, end - sent)); });
    const int frames = static_cast<int>(end / groupBytes) * kGroupFrames;
    for (int k = 0; k < frames; ++k) {
        int v = -1;
        ASSERT_TRUE(MLGetInteger(l, &v)) << MLErrorMessage(l);
        ASSERT_EQ(v, k);
        ++g_read;
        ASSERT_TRUE(MLNewPacket(l));
    }
    rest.join();
    ASSERT_EQ(g_delivered.size(), end / groupBytes);
    for (size_t g = 0; g < g_delivered.size(); ++g)
        EXPECT_EQ(g_delivered[g], std::make_pair(int(g), int(g + 1) * kGroupFrames));
}

}  // namespace
