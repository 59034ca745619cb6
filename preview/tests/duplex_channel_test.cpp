#include "preview/duplex_channel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/ipc/process_sync.h"
#include "platform/ipc/shared_memory.h"
#include "preview/tests/peer_process.h"

namespace {

uint64_t Fnv(const uint8_t* data, size_t size, uint64_t hash = 1469598103934665603ull)
{
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

uint8_t PatternByte(size_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF); }

constexpr size_t kBigTransfer = 2 * 1024 * 1024;

int32_t HeaderWord(const CASectionPipe& pipe, int offset)
{
    int32_t value = 0;
    std::memcpy(&value, pipe.view() + offset, 4);
    return value;
}

// A header word read while another thread may change it.
int32_t HeaderWordNow(const CASectionPipe& pipe, int offset)
{
    return __atomic_load_n(reinterpret_cast<const int32_t*>(pipe.view() + offset), __ATOMIC_ACQUIRE);
}

// ---- the peer side, run before main when asked -------------------------------

int PeerMain(const std::string& scenario, const char* name)
{
    CADuplexChannel channel;
    if (scenario == "third") {
        // Both pairs are taken: a bounded open waits and times out.
        return channel.open(name, 300, nullptr);
    }
    if (channel.open(name, kChannelInfinite, nullptr) != kChannelOk) return 90;
    if (scenario == "role") {
        if (channel.waitForPeer(10000) != kChannelOk) return 91;
        const int32_t index = channel.roleIndex();
        if (channel.write(&index, 4, 10000) != kChannelOk) return 92;
        WaitForGo();
        return 0;
    }
    if (channel.waitForPeer(10000) != kChannelOk) return 91;
    if (scenario == "sum") {
        std::vector<uint8_t> data(kBigTransfer);
        size_t done = 0;
        // Odd read sizes, so reads and the writer's chunks never line up.
        for (size_t step = 1; done < data.size(); step = step * 3 % 5003 + 1) {
            const uint32_t want = static_cast<uint32_t>(std::min(step, data.size() - done));
            if (channel.read(data.data() + done, want, 20000) != kChannelOk) return 93;
            done += want;
        }
        const uint64_t hash = Fnv(data.data(), data.size());
        if (channel.write(&hash, 8, 10000) != kChannelOk) return 94;
        WaitForGo();
        return 0;
    }
    if (scenario == "slow_reader") {
        const char ready = 'R';
        if (channel.write(&ready, 1, 10000) != kChannelOk) return 95;
        if (!WaitForGo()) return 96;
        uint8_t taken[100];
        if (channel.read(taken, sizeof taken, 10000) != kChannelOk) return 97;
        const char done = 'D';
        if (channel.write(&done, 1, 10000) != kChannelOk) return 98;
        WaitForGo();
        return 0;
    }
    if (scenario == "stall") {
        const char ready = 'R';
        if (channel.write(&ready, 1, 10000) != kChannelOk) return 95;
        WaitForGo();  // killed here
        return 0;
    }
    if (scenario == "last_word") {
        // A message written just before the process ends (a viewer's result).
        const char word[] = "ABORT";
        if (channel.write(word, sizeof word, 10000) != kChannelOk) return 95;
        return 0;
    }
    if (scenario == "scribble") {
        // The ring this side reads gets impossible positions.
        int32_t bad = 0x7FFFFFF0;
        std::memcpy(channel.readPipe().view() + 4, &bad, 4);
        const char ready = 'S';
        if (channel.write(&ready, 1, 10000) != kChannelOk) return 95;
        WaitForGo();
        return 0;
    }
    return 99;
}

const int g_peerRan = [] {
    const char* scenario = std::getenv("QM_CHANNEL_PEER");
    const char* name = std::getenv("QM_CHANNEL_NAME");
    if (scenario == nullptr || name == nullptr) return 0;
    _exit(PeerMain(scenario, name));
}();

// ---- the tests ---------------------------------------------------------------

std::string FreshName()
{
    char digits[17];
    EXPECT_TRUE(ipc::RandomHexText(digits, 16));
    return std::string("qmtest") + digits;
}

class DuplexChannelTwoProcesses : public testing::Test {
protected:
    void Create(uint32_t readRing = 4096, uint32_t writeRing = 4096)
    {
        name = FreshName();
        ASSERT_EQ(channel.create(name.c_str(), readRing, writeRing, 0, 5000, nullptr), kChannelOk);
    }
    void StartPeer(const std::string& scenario)
    {
        ASSERT_TRUE(peer.Start(scenario, name));
        ASSERT_EQ(channel.waitForPeer(20000), kChannelOk);
    }

    std::string name;
    CADuplexChannel channel;
    PeerProcess peer;
};

TEST_F(DuplexChannelTwoProcesses, SidesGetDifferentRolesAndAThirdOpenerWaitsForAFreePair)
{
    Create();
    unsigned mode = 0;
    ASSERT_TRUE(ipc::SharedMemoryMode((name + "_CG").c_str(), &mode));
    EXPECT_EQ(mode, 0600u);
    ASSERT_TRUE(ipc::SharedMemoryMode((name + "0_MF").c_str(), &mode));
    EXPECT_EQ(mode, 0600u);
    ASSERT_TRUE(peer.Start("role", name));
    // Until the peer holds its pair, a probe of ours gets it (and gives it
    // back at once); then both pairs are taken and the probe times out.
    ChannelResult probe = kChannelOk;
    for (const int64_t end = ipc::MonotonicMs() + 10000; ipc::MonotonicMs() < end;) {
        CADuplexChannel prober;
        probe = prober.open(name.c_str(), 0, nullptr);
        if (probe == kChannelTimedOut) break;
        usleep(2000);
    }
    ASSERT_EQ(probe, kChannelTimedOut);
    PeerProcess third;
    ASSERT_TRUE(third.Start("third", name));
    EXPECT_EQ(third.Wait(), kChannelTimedOut);
    ASSERT_EQ(channel.waitForPeer(10000), kChannelOk);
    int32_t peerIndex = -1;
    ASSERT_EQ(channel.read(&peerIndex, 4, 10000), kChannelOk);
    EXPECT_EQ(channel.roleIndex(), 0);
    EXPECT_EQ(peerIndex, 1);
    // Once the peer is in, nobody else finds the objects.
    EXPECT_FALSE(ipc::SharedMemoryMode((name + "_CG").c_str(), nullptr));
    EXPECT_FALSE(ipc::SharedMemoryMode((name + "0_MF").c_str(), nullptr));
    EXPECT_FALSE(ipc::SharedMemoryMode((name + "1_MF").c_str(), nullptr));
    peer.Go();
    EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(DuplexChannelTwoProcesses, TwoMegabytesPassThroughAFourKilobyteRing)
{
    Create();
    StartPeer("sum");
    std::vector<uint8_t> data(kBigTransfer);
    for (size_t i = 0; i < data.size(); ++i) data[i] = PatternByte(i);
    size_t done = 0;
    for (size_t step = 1000; done < data.size(); step = step * 7 % 9001 + 13) {
        const uint32_t piece = static_cast<uint32_t>(std::min(step, data.size() - done));
        uint32_t moved = 0;
        ASSERT_EQ(channel.write(data.data() + done, piece, 20000, &moved), kChannelOk);
        ASSERT_EQ(moved, piece);
        done += piece;
    }
    uint64_t hash = 0;
    ASSERT_EQ(channel.read(&hash, 8, 20000), kChannelOk);
    EXPECT_EQ(hash, Fnv(data.data(), data.size()));
    peer.Go();
    EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(DuplexChannelTwoProcesses, AFullRingKeepsOneByteFreeAndAWrapStopsBeforeTheReadPosition)
{
    Create();
    StartPeer("slow_reader");
    char ready = 0;
    ASSERT_EQ(channel.read(&ready, 1, 10000), kChannelOk);
    std::vector<uint8_t> block(4096, 0x5A);
    uint32_t moved = 0;
    ASSERT_EQ(channel.write(block.data(), 4095, 10000, &moved), kChannelOk);
    // Capacity - 1 bytes is full: one more byte waits and times out.
    EXPECT_EQ(channel.write(block.data(), 1, 150, &moved), kChannelTimedOut);
    EXPECT_EQ(moved, 0u);
    // An empty ring gives nothing: the peer has written nothing more.
    uint8_t none = 0;
    EXPECT_EQ(channel.read(&none, 1, 100, &moved), kChannelTimedOut);
    EXPECT_EQ(moved, 0u);
    peer.Go();  // the peer takes 100 bytes: read position 100
    char taken = 0;
    ASSERT_EQ(channel.read(&taken, 1, 10000), kChannelOk);
    ASSERT_EQ(taken, 'D');
    EXPECT_EQ(channel.write(block.data(), 200, 150, &moved), kChannelTimedOut);
    EXPECT_EQ(moved, 100u);  // 1 byte to the end, 99 from the start
    EXPECT_EQ(HeaderWord(channel.writePipe(), 4), 99);
    EXPECT_EQ(HeaderWord(channel.writePipe(), 8), 100);
    EXPECT_EQ(HeaderWord(channel.writePipe(), 0), 4095);
    peer.Go();
    EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(DuplexChannelTwoProcesses, StopEndsABlockedTransferAndLaterOnes)
{
    Create();
    StartPeer("stall");
    char ready = 0;
    ASSERT_EQ(channel.read(&ready, 1, 10000), kChannelOk);
    ChannelResult blocked = kChannelOk;
    std::thread reader([&] {
        uint8_t byte = 0;
        blocked = channel.read(&byte, 1, 20000);
    });
    usleep(100 * 1000);
    channel.stop();
    reader.join();
    EXPECT_EQ(blocked, kChannelStopped);
    const uint8_t byte = 1;
    EXPECT_EQ(channel.write(&byte, 1, 1000), kChannelStopped);
    peer.Go();
    EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(DuplexChannelTwoProcesses, KillingThePeerMidTransferGivesBrokenAndEmptiesTheRing)
{
    Create();
    StartPeer("stall");
    char ready = 0;
    ASSERT_EQ(channel.read(&ready, 1, 10000), kChannelOk);
    std::vector<uint8_t> block(8192, 0x33);
    ChannelResult blocked = kChannelOk;
    uint32_t moved = 0;
    std::thread writer([&] { blocked = channel.write(block.data(), 8192, 20000, &moved); });
    // The peer is killed once the ring is full, the writer waiting on it:
    // watched in the ring's header rather than given a time.
    const int64_t patience = ipc::MonotonicMs() + 20000;
    while (HeaderWordNow(channel.writePipe(), 0) != 4095 && ipc::MonotonicMs() < patience) usleep(1000);
    peer.Kill();
    writer.join();
    EXPECT_EQ(blocked, kChannelBroken);
    EXPECT_EQ(moved, 4095u);
    EXPECT_EQ(HeaderWord(channel.writePipe(), 0), 0);
    EXPECT_EQ(HeaderWord(channel.writePipe(), 4), 0);
    EXPECT_EQ(HeaderWord(channel.writePipe(), 8), 0);
    // The peer stays gone for every later transfer.
    uint8_t byte = 0;
    EXPECT_EQ(channel.read(&byte, 1, 1000), kChannelBroken);
    EXPECT_EQ(peer.Wait(), 0);  // killed: no exit code to read
}

TEST_F(DuplexChannelTwoProcesses, WhatThePeerWroteBeforeItEndedIsReadThenTheChannelIsBroken)
{
    Create();
    StartPeer("last_word");
    // The peer has certainly gone before the read starts: its guard is
    // abandoned while its message still lies in the ring.
    EXPECT_EQ(peer.Wait(), 0);
    char word[6] = {};
    uint32_t moved = 0;
    EXPECT_EQ(channel.read(word, sizeof word, 5000, &moved), kChannelOk);
    EXPECT_EQ(moved, sizeof word);
    EXPECT_STREQ(word, "ABORT");
    uint8_t byte = 0;
    EXPECT_EQ(channel.read(&byte, 1, 1000), kChannelBroken);
    EXPECT_EQ(HeaderWord(channel.readPipe(), 0), 0);
}

TEST_F(DuplexChannelTwoProcesses, AScribbledHeaderReadsAsBrokenWithoutTouchingOutsideTheRing)
{
    Create();
    StartPeer("scribble");
    char ready = 0;
    ASSERT_EQ(channel.read(&ready, 1, 10000), kChannelOk);
    ASSERT_EQ(ready, 'S');
    const std::vector<uint8_t> block(100, 1);
    EXPECT_EQ(channel.write(block.data(), 100, 2000), kChannelBroken);
    peer.Go();
    EXPECT_EQ(peer.Wait(), 0);
}

TEST(DuplexChannelSetUp, NamesAndSizesAreChecked)
{
    CADuplexChannel channel;
    EXPECT_EQ(channel.create(nullptr, 4096, 4096, 0, 1000, nullptr), kChannelNoName);
    EXPECT_EQ(channel.open("", 1000, nullptr), kChannelNoName);
    const std::string name = FreshName();
    EXPECT_EQ(channel.create(name.c_str(), 0, 4096, 0, 1000, nullptr), kChannelBadArgument);
    EXPECT_EQ(channel.create(name.c_str(), 2, 4096, 0, 1000, nullptr), kChannelBadArgument);
    EXPECT_EQ(channel.open(FreshName().c_str(), 1000, nullptr), kChannelOpenFailed);
    ASSERT_EQ(channel.create(name.c_str(), 4096, 4096, 0, 1000, nullptr), kChannelOk);
    // An existing name is never reused.
    CADuplexChannel second;
    EXPECT_EQ(second.create(name.c_str(), 4096, 4096, 0, 1000, nullptr), kChannelCreateFailed);
    channel.close();
    EXPECT_FALSE(ipc::SharedMemoryMode((name + "_CG").c_str(), nullptr));

    // A section too small for its header and a 3-byte ring.
    const std::string small = FreshName();
    ipc::SharedMemory section;
    CADuplexChannel creator;
    ASSERT_EQ(creator.create(small.c_str(), 4096, 4096, 0, 1000, nullptr), kChannelOk);
    // Replace section 1 (the one the opener writes first) by a tiny one.
    ASSERT_TRUE(ipc::UnlinkSharedMemory((small + "1_MF").c_str()));
    ASSERT_EQ(ipc::CreateSharedMemory((small + "1_MF").c_str(), 4096 + 2, &section), ipc::ShmStatus::Ok);
    CADuplexChannel opener;
    std::thread other([&] { EXPECT_EQ(opener.open(small.c_str(), 5000, nullptr), kChannelBadArgument); });
    other.join();
    ipc::UnmapSharedMemory(&section);
    creator.close();
    ipc::UnlinkSharedMemory((small + "1_MF").c_str());
}

TEST(DuplexChannelSetUp, AStopEventEndsTheHandshakeWait)
{
    const std::string name = FreshName();
    CADuplexChannel first;
    CADuplexChannel second;
    ASSERT_EQ(first.create(name.c_str(), 4096, 4096, 0, 1000, nullptr), kChannelOk);
    ASSERT_EQ(second.open(name.c_str(), 1000, nullptr), kChannelOk);
    EXPECT_NE(first.roleIndex(), second.roleIndex());
    // Both pairs are taken: a third side waits until its stop event is set.
    ChannelStopEvent stop;
    ChannelResult third = kChannelOk;
    std::thread waiter([&] {
        CADuplexChannel channel;
        third = channel.open(name.c_str(), kChannelInfinite, &stop);
    });
    usleep(100 * 1000);
    // Timed from the stop, not from the thread's start.
    const int64_t stopped = ipc::MonotonicMs();
    stop.Set();
    waiter.join();
    EXPECT_EQ(third, kChannelStopped);
    EXPECT_LT(ipc::MonotonicMs() - stopped, 5000);
}

TEST(DuplexChannelSetUp, StopReadsAsStoppedAlsoAfterAllDataMovedAndBothStopsShow)
{
    const std::string name = FreshName();
    CADuplexChannel creator;
    CADuplexChannel opener;
    ASSERT_EQ(creator.create(name.c_str(), 4096, 4096, 0, 1000, nullptr), kChannelOk);
    ASSERT_EQ(opener.open(name.c_str(), 1000, nullptr), kChannelOk);
    ASSERT_EQ(creator.waitForPeer(0), kChannelTimedOut);  // announced; the opener's comes next
    ASSERT_EQ(opener.waitForPeer(1000), kChannelOk);
    ASSERT_EQ(creator.waitForPeer(1000), kChannelOk);
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    uint32_t moved = 0;
    ASSERT_EQ(creator.write(data, 10, 1000, &moved), kChannelOk);
    // The stop comes after the last chunk: the final look still reports it.
    CASectionPipe::SetAfterChunkHookForTest([](void* channel) { static_cast<CADuplexChannel*>(channel)->stop(); },
                                            &creator);
    EXPECT_EQ(creator.write(data, 10, 1000, &moved), kChannelStopped);
    CASectionPipe::SetAfterChunkHookForTest(nullptr, nullptr);
    EXPECT_EQ(moved, 10u);
    uint8_t got[20] = {};
    EXPECT_EQ(opener.read(got, 20, 1000, &moved), kChannelOk);
    EXPECT_EQ(moved, 20u);
    EXPECT_FALSE(opener.stoppedBothWays());
    opener.stop();
    EXPECT_TRUE(opener.stoppedBothWays());
}

}  // namespace
