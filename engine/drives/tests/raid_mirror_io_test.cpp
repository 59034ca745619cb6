/*
 * Runs a mirror over in-memory members and compares its sizes, bytes, transfer counts and status
 * codes with values worked out by hand. The mirror tests append members through the mirror's chunk
 * list, then query, read, write or map the mirror; faults are set on the member objects directly.
 * The last two tests leave the mirror aside and drive the common transfer core with CFailingRaid,
 * which fails on purpose. There the status carries the hook, and its call count is a global that
 * has to be zeroed before each use.
 */
#include "engine/drives/raid_mirror_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/drives/tests/raid_test_support.h"
#include "engine/io/io_hook.h"
#include "engine/runtime/status_codes.h"

using namespace raid_test;

namespace {

// Sizes and starts of the members against the mirror's size: the smallest
// positive usable length; a start past a member's end does not shrink it.
TEST(RaidMirror, SizeIsTheSmallestPositiveUsableLength)
{
    struct Case {
        std::vector<std::pair<size_t, int64_t>> members;  // size, start
        int64_t size;
    };
    // In the fourth case the usable lengths are 8192 - 1024 = 7168, 4096 and 6000 - 100 = 5900, so
    // 4096 wins from the middle of the list. The last case has no positive length at all, which
    // gives size 0.
    const Case cases[] = {
        {{{4096, 0}}, 4096},
        {{{4096, 512}}, 3584},
        {{{4096, 0}, {8192, 0}}, 4096},
        {{{8192, 1024}, {4096, 0}, {6000, 100}}, 4096},
        {{{4096, 0}, {1024, 2048}}, 4096},  // usable -1024 is ignored
        {{{1024, 1024}}, 0},
    };
    for (const Case& c : cases) {
        if_ptr<IRIO> mirror(NewMirrorIo());
        ASSERT_TRUE(mirror);
        // Member can be neither copied nor moved, so the growing vector holds pointers.
        std::vector<std::unique_ptr<Member>> members;
        for (auto [size, start] : c.members) {
            members.push_back(std::make_unique<Member>(Pattern(size, uint32_t(size))));
            ASSERT_TRUE(Append(mirror.get(), members.back()->io, start));
        }
        EXPECT_EQ(mirror->GetSize(), c.size);
    }
}

// A copy whose start lies near the end of 64 bits (a stored definition may
// say so) holds nothing: reads and the mapping go to the next copy, and a
// write says it failed.
TEST(RaidMirror, ACopyStartingPast64BitsHoldsNothing)
{
    Member far(Pattern(4096, 1)), near(Pattern(8192, 2));
    if_ptr<IRIO> mirror(NewMirrorIo());
    // Adding an offset above 1000 to this start passes INT64_MAX, so the read at 4096 and the
    // mapping at 1024 would overflow if the sum were formed before a range check.
    ASSERT_TRUE(Append(mirror.get(), far.io, INT64_MAX - 1000));
    ASSERT_TRUE(Append(mirror.get(), near.io, 0));
    ASSERT_EQ(mirror->GetSize(), 8192);
    EXPECT_EQ(ReadBytes(mirror.get(), 4096, 4096),
              std::vector<uint8_t>(near.object->data.begin() + 4096, near.object->data.end()));
    IoRegionMapping mapping;
    IRIO* parent = mirror->MapRegion(nullptr, 1024, 512, &mapping);
    ASSERT_EQ(parent, near.io);
    parent->Release();
    EXPECT_EQ(mapping.parentOffset, 1024);
    CRIoStatus status;
    const std::vector<uint8_t> bytes(512, 9);
    // Here start plus offset still fits in 64 bits but lies far past the first member's 4096
    // bytes. The second member has room for all 512 bytes, yet the count is 0 because one copy
    // holds none of them.
    EXPECT_EQ(mirror->Write(bytes.data(), 0, 512, &status), 0u);
    EXPECT_NE(status.statusCode, 0u);
}

TEST(RaidMirror, OneMemberReadsAsThatMemberShiftedByItsStart)
{
    Member m(Pattern(8192, 1));
    if_ptr<IRIO> mirror(NewMirrorIo());
    ASSERT_TRUE(Append(mirror.get(), m.io, 1000));
    // The mirror holds 8192 - 1000 = 7192 bytes: the first read takes all of them, the second
    // finds 7192 - 7000 = 192 left.
    EXPECT_EQ(ReadBytes(mirror.get(), 0, 7192),
              std::vector<uint8_t>(m.object->data.begin() + 1000, m.object->data.end()));
    EXPECT_EQ(ReadBytes(mirror.get(), 7000, 1000).size(), 192u);  // cut at the mirror's end
}

TEST(RaidMirror, MemberListRefusesAbsentMembersAndAnswersTheFirstPastTheEnd)
{
    Member a(Pattern(4096, 1)), b(Pattern(4096, 2));
    if_ptr<IRIO> mirror(NewMirrorIo());
    auto chunks = ChunksOf(mirror.get());
    ASSERT_TRUE(chunks);
    EXPECT_FALSE(chunks->AppendChunk(CRRaidChunk{nullptr, 0}));
    ASSERT_TRUE(chunks->AppendChunk(CRRaidChunk{a.io, 0}));
    ASSERT_TRUE(chunks->AppendChunk(CRRaidChunk{b.io, 512}));
    EXPECT_EQ(chunks->GetChunkCount(), 2u);
    CRRaidChunk chunk{};
    ASSERT_TRUE(chunks->GetChunk(1, &chunk));
    EXPECT_EQ(chunk.member, b.io);
    EXPECT_EQ(chunk.start, 512);
    chunk.member->Release();
    // Index 7 is past the two entries, yet the call succeeds, so a loop over the members must be
    // bounded by GetChunkCount and not wait for false. The member handed out carries a reference
    // that the caller releases.
    ASSERT_TRUE(chunks->GetChunk(7, &chunk));
    EXPECT_EQ(chunk.member, a.io);
    chunk.member->Release();
}

// The first copy fails a range: those bytes come from the second copy and
// the read reports no error.
TEST(RaidMirror, ReadFailingOnTheFirstMemberComesFromTheNext)
{
    const auto payload = Pattern(16384, 3);
    Member a(payload), b(payload);
    a.object->failReadFrom = 4096;
    a.object->failReadTo = 8192;
    if_ptr<IRIO> mirror(NewMirrorIo());
    ASSERT_TRUE(Append(mirror.get(), a.io));
    ASSERT_TRUE(Append(mirror.get(), b.io));
    CRIoStatus status;
    EXPECT_EQ(ReadBytes(mirror.get(), 0, 16384, &status), payload);
    EXPECT_EQ(status.statusCode, 0u);

    // Both copies bad at the same place: short, with the member's status.
    b.object->failReadFrom = 6000;
    b.object->failReadTo = 7000;
    CRIoStatus both;
    // Byte 6000 is the first that neither copy can give: one fails 4096 to 8192, the other 6000 to
    // 7000. Later bytes are not delivered although some are readable, as the count describes a
    // prefix.
    EXPECT_EQ(ReadBytes(mirror.get(), 0, 16384, &both).size(), 6000u);
    EXPECT_EQ(both.statusCode, kStatusReadFailed);
}

// A write that one copy does not take is not reported as done.
TEST(RaidMirror, WriteWithAFailingMemberDoesNotReportSuccess)
{
    struct Case {
        int64_t failFrom;
        bool readOnly;
        uint32_t expected;
        uint32_t code;
    };
    // The expected count is the smaller of what the two members take: 8192 and 2048 give 2048,
    // 8192 and 0 give 0. The code is that of the member that fell short.
    const Case cases[] = {
        {-1, false, 8192, 0},
        {2048, false, 2048, kStatusWriteFailed},
        {-1, true, 0, kStatusWriteProtected},
    };
    for (const Case& c : cases) {
        Member a(std::vector<uint8_t>(8192)), b(std::vector<uint8_t>(8192));
        b.object->failWriteFrom = c.failFrom;
        b.object->failWriteTo = c.failFrom < 0 ? -1 : 8192;
        b.object->readOnly = c.readOnly;
        if_ptr<IRIO> mirror(NewMirrorIo());
        ASSERT_TRUE(Append(mirror.get(), a.io));
        ASSERT_TRUE(Append(mirror.get(), b.io));
        const auto payload = Pattern(8192, 9);
        CRIoStatus status;
        EXPECT_EQ(mirror->Write(payload.data(), 0, 8192, &status), c.expected);
        EXPECT_EQ(status.statusCode, c.code);
        // This holds even where the mirror reports 0, so a failed write can leave the copies
        // different.
        EXPECT_EQ(a.object->data, payload);  // the healthy copy took it all
    }
}

TEST(RaidMirror, AccessModeIsTheAndOfTheMembers)
{
    Member a(Pattern(4096, 1)), b(Pattern(4096, 2));
    b.object->readOnly = true;
    if_ptr<IRIO> mirror(NewMirrorIo());
    // With no members the AND has nothing to clear, so both bits stay set.
    EXPECT_EQ(mirror->GetAccessMode(), kIoAccessRead | kIoAccessWrite);
    ASSERT_TRUE(Append(mirror.get(), a.io));
    EXPECT_EQ(mirror->GetAccessMode(), kIoAccessRead | kIoAccessWrite);
    ASSERT_TRUE(Append(mirror.get(), b.io));
    EXPECT_EQ(mirror->GetAccessMode(), kIoAccessRead);
}

TEST(RaidMirror, MapRegionAnswersTheFirstMemberAtItsStart)
{
    Member a(Pattern(8192, 1)), b(Pattern(8192, 2));
    if_ptr<IRIO> mirror(NewMirrorIo());
    ASSERT_TRUE(Append(mirror.get(), a.io, 1024));
    ASSERT_TRUE(Append(mirror.get(), b.io));
    IoRegionMapping mapping;
    // The request is longer than the mirror, whose size is 8192 - 1024 = 7168. The mapping is
    // therefore cut to 7068 bytes, and its offset is moved by the member's start: 1024 + 100 =
    // 1124.
    IRIO* parent = mirror->MapRegion(nullptr, 100, 100000, &mapping);
    ASSERT_EQ(parent, a.io);
    parent->Release();
    EXPECT_EQ(mapping.kind, kIoMapByteForByte);
    EXPECT_EQ(mapping.parentOffset, 1124);
    EXPECT_EQ(mapping.length, 7168 - 100);
    EXPECT_EQ(mirror->MapRegion(nullptr, 7168, 10, &mapping), nullptr);
    EXPECT_EQ(mapping.kind, kIoMapNone);
}

// A RAID whose every piece fails regeneration from byte `good` on, to drive
// the common read core through the hook's answers.
class CFailingRaid : public CRRaidIO {
public:
    int64_t GetSize() noexcept override { return 4096; }
    bool AcceptMember(IRIO*&) noexcept override { return true; }
    void OnMemberAdded(int64_t) noexcept override {}
    uint32_t RawRead(void* buffer, int64_t, uint32_t length, CRIoStatus* status) noexcept override
    {
        ++attempts;
        // Bytes before `good` are valid even in a failed read, and the returned count tells the
        // core where the failure lies.
        const uint32_t n = length < good ? length : good;
        std::memset(buffer, 0xAB, n);
        if (n < length) CRIoStatus::StoreError(status, kStatusRaidChecksum);
        return n;
    }
    uint32_t RawWrite(const void*, int64_t, uint32_t, CRIoStatus* status) noexcept override
    {
        return CRIoStatus::SetError(status, 0u, kStatusInvalidParameter);
    }
    bool ExportDefinition(uint32_t, CRFileObjDefsWriter*) noexcept override { return false; }

    uint32_t good = 1000;
    int attempts = 0;
};

uint32_t g_answer = kIoHookFail;
int g_hookCalls = 0;
// The hook is a plain function, so the wanted answer and the call count travel in globals. For
// kIoHookRetry, calls 1 and 2 answer retry and the third answers 0, which ends the retrying; other
// answers are passed on unchanged.
uint32_t AnswerHook(IoRequest* request) noexcept
{
    ++g_hookCalls;
    EXPECT_EQ(request->failingOffset, 1000u);
    return g_hookCalls < 3 && g_answer == kIoHookRetry ? kIoHookRetry : (g_answer == kIoHookRetry ? 0 : g_answer);
}

TEST(RaidIoCore, RegenerationFailuresGoToTheHook)
{
    struct Case {
        uint32_t answer;
        uint32_t result;
        uint32_t code;
        int attempts;
    };
    // Skip makes the short read a full one with code 0, though RawRead stored the checksum error.
    // Retry leads to one more RawRead for each of the two retry answers, hence 1 + 2 = 3 attempts.
    const Case cases[] = {
        {kIoHookFail, 1000, kStatusRaidChecksum, 1},
        {kIoHookSkip, 4096, 0, 1},
        {kIoHookRetry, 1000, kStatusRaidChecksum, 3},  // retried twice, then failed
    };
    for (const Case& c : cases) {
        // The checks in this loop are EXPECTs, so the Release at its end is reached even after a
        // mismatch; an ASSERT would leave the function with the object still held.
        auto* raid = new CRLoopIO<CFailingRaid>();
        g_answer = c.answer;
        g_hookCalls = 0;
        CRIoStatus status;
        status.hook = &AnswerHook;
        const uint8_t fill[2] = {0x11, 0x22};
        status.fillPattern = fill;
        status.fillPatternLength = 2;
        std::vector<uint8_t> buffer(4096, 0);
        EXPECT_EQ(raid->IoPart()->Read(buffer.data(), 0, 4096, &status), c.result);
        EXPECT_EQ(status.statusCode, c.code);
        EXPECT_EQ(raid->attempts, c.attempts);
        if (c.answer == kIoHookSkip) {
            EXPECT_EQ(buffer[999], 0xAB);
            EXPECT_EQ(buffer[1000], 0x11);  // the pattern from the start of the buffer
            EXPECT_EQ(buffer[1001], 0x22);
            EXPECT_EQ(buffer[4095], 0x22);
        }
        raid->Release();
    }
}

TEST(RaidIoCore, OtherFailuresReturnAtOnceAndCancelStopsBeforeTheFirstAttempt)
{
    auto* raid = new CRLoopIO<CFailingRaid>();
    g_hookCalls = 0;
    CRIoStatus status;
    status.hook = &AnswerHook;
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(raid->IoPart()->Write(buffer.data(), 0, 4096, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusInvalidParameter);
    EXPECT_EQ(g_hookCalls, 0);

    CRIoStatus canceled;
    // The request is kept in the status, so it can be made before the transfer starts.
    CRIoStatus::RequestCancel(&canceled);
    EXPECT_EQ(raid->TransferWithRetry(false, buffer.data(), 0, 4096, &canceled), 0u);
    EXPECT_EQ(canceled.statusCode, kStatusCancelled);
    EXPECT_EQ(raid->attempts, 0);
    raid->Release();
}

}  // namespace
