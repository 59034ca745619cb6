/*
 * Checks an info set through its public interfaces, on one thread: reads, writes, deletes,
 * listings, notices, checkpoints and the factories. In the fixture the set redirects to an owner
 * object that logs the notices it gets and answers them from fields the test sets, so a test
 * prepares the owner, calls the set, then compares the result, the stored value and the log. The
 * set, its transactions interface and the owner are shared by all steps of one test, so many steps
 * build on what the previous one left. The set has to go before the owner it redirects to.
 */
#include "engine/objects/dyn_infos.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/objects/if_ptr.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr InfoId kA = MakeInfoId("TEST", 1);
constexpr InfoId kB = MakeInfoId("TEST", 2);
constexpr InfoId kC = MakeInfoId("TEST", 3);
// An interface id serves as the source here; the tests only check that it comes back unchanged in
// the notices.
constexpr uint32_t kOwnSource = IID_IRIO;

// The owner of a set: its redirect target. Records every notice and answers
// as the test tells it.
class CInfoOwner : public CRObj {
public:
    // A snapshot of one notice, taken on arrival. The bytes are copied, so the log stays valid
    // after the call that sent the notice has returned.
    struct Notice {
        MessageType type;
        InfoId id;
        uint32_t flags;
        uint32_t source;
        // Meaningful for read and before-set notices only; after-set entries are logged with false
        // here.
        bool hadStored;
        Bytes value;
    };
    std::vector<Notice> notices;
    MessageAnswer readAnswer = kMsgNotHandled;
    MessageAnswer beforeSetAnswer = kMsgNotHandled;
    // Both callbacks get the live notice and may change it before the answer goes back; an empty
    // one is skipped.
    std::function<void(SRInfoNotice&)> onRead;
    std::function<void(SRInfoNotice&)> onBeforeSet;

    // Being noexcept, this ends the process if a callback throws, so the callbacks report problems
    // through test assertions instead.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgInfoRead || type == kMsgInfoBeforeSet) {
            // The size must match exactly before the record is cast, since the message type alone
            // does not prove what the pointer leads to.
            if (record.data == nullptr || record.size != sizeof(SRInfoNotice)) return kMsgRefused;
            auto& notice = *static_cast<SRInfoNotice*>(record.data);
            // Logged before the callback runs, so the entry shows what the set sent and not what
            // the owner made of it: a write with flags 0x02 that the callback turns into 0x08 is
            // logged with 0x02. For a read notice the bytes are those of the caller's buffer
            // before it is filled.
            notices.push_back(
                {type, notice.id, notice.flags, notice.source, notice.stored != nullptr, ToBytes(*notice.buffer)});
            if (type == kMsgInfoRead) {
                if (onRead) onRead(notice);
                return readAnswer;
            }
            if (onBeforeSet) onBeforeSet(notice);
            return beforeSetAnswer;
        }
        if (type == kMsgInfoAfterSet) {
            if (record.data == nullptr || record.size != sizeof(SRInfoAfterSetNotice)) return kMsgRefused;
            auto& notice = *static_cast<SRInfoAfterSetNotice*>(record.data);
            notices.push_back({type, notice.id, notice.flags, notice.source, false, ToBytes(*notice.buffer)});
            return kMsgHandled;
        }
        return CRObj::HandleMessage(type, record);
    }

    // Reduces the log to its message types, so that a test can compare which notices came and in
    // what order in one expression.
    std::vector<MessageType> Types() const
    {
        std::vector<MessageType> types;
        for (const Notice& n : notices) types.push_back(n.type);
        return types;
    }

private:
    static Bytes ToBytes(const CBufRef& ref)
    {
        // A null buffer is logged as an empty value whatever its size, which keeps the copy below
        // from reading through it.
        if (ref.data == nullptr) return {};
        const auto* p = static_cast<const unsigned char*>(ref.data);
        return Bytes(p, p + ref.size);
    }
};

// Wires a fresh set to a recording owner for each test. The fixture keeps its own reference to the
// owner, besides whatever the redirect holds, and gives it up in TearDown.
class DynInfosTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner = new (std::nothrow) CInfoOwner;
        infos.attach(CreateDynInfos());
        ASSERT_TRUE(infos);
        if_ptr<IRObj> self(static_cast<IRObj*>(infos->QueryInterface(IID_IRObj)));
        ASSERT_TRUE(self);
        // With this mode the set handles what it can itself and passes the rest to the owner.
        // Without the redirect no notice would reach the log.
        ASSERT_TRUE(self->SetRedirect(owner, 0, kRedirectLocalThenForward));
        transactions.attach(static_cast<IRInfosTransactions*>(infos->QueryInterface(IID_IRInfosTransactions)));
        ASSERT_TRUE(transactions);
    }
    void TearDown() override
    {
        // Both interface pointers to the set are dropped before the owner is released, so the
        // redirect target is still there while the set goes away.
        transactions.reset();
        infos.reset();
        owner->Release();
    }

    // An empty vector becomes a buffer of size 0, which the set stores as an empty value and not
    // as a delete.
    bool Put(InfoId id, const Bytes& value, uint32_t flags = 0, uint32_t source = 0)
    {
        return infos->SetInfo(id, CBufRef(value.data(), uint32_t(value.size())), flags, source);
    }
    // Asks for the size first and then reads exactly that many bytes. An absent id or a failed
    // read gives nullopt, while a stored empty value gives an empty vector, so the two can be told
    // apart. For a dynamic value one call causes one read notice, because the size query sends
    // none.
    std::optional<Bytes> Get(InfoId id)
    {
        const uint32_t size = infos->GetInfoSize(id);
        if (size == kInfoSizeAbsent) return std::nullopt;
        Bytes value(size);
        if (!infos->GetInfo(id, CBufRef(value.data(), size))) return std::nullopt;
        return value;
    }
    uint64_t Counter()
    {
        uint64_t counter = 0;
        EXPECT_TRUE(infos->GetInfo(kInfoDescCounter, CBufRef(&counter, sizeof counter)));
        return counter;
    }
    // Value flags of one id, from the 'DESC':2 list.
    uint32_t FlagsOf(InfoId id)
    {
        // Entries are 12 bytes: the id in the first 8, the flags in the next 4. With two values
        // the list has 24 bytes and the loop stops at 0 and 12. The fields are copied out with
        // memcpy because an entry at offset 12 is not aligned for an 8-byte id.
        Bytes list(infos->GetInfoSize(kInfoDescIdsFlags));
        EXPECT_TRUE(infos->GetInfo(kInfoDescIdsFlags, CBufRef(list.data(), uint32_t(list.size()))));
        for (size_t at = 0; at + 12 <= list.size(); at += 12) {
            InfoId entryId;
            uint32_t flags;
            std::memcpy(&entryId, &list[at], 8);
            std::memcpy(&flags, &list[at + 8], 4);
            if (entryId == id) return flags;
        }
        // The failure is recorded here because the 0 returned next could pass for real flags.
        ADD_FAILURE() << "id not listed";
        return 0;
    }

    CInfoOwner* owner = nullptr;
    if_ptr<IRInfosRW> infos;
    if_ptr<IRInfosTransactions> transactions;
};

TEST_F(DynInfosTest, AbsentAndPresentValues)
{
    EXPECT_EQ(infos->GetInfoSize(kA), kInfoSizeAbsent);
    EXPECT_FALSE(infos->GetInfo(kA, CBufRef()));

    const uint64_t eight = 0x1122334455667788;
    ASSERT_TRUE(infos->SetInfo(kA, CBufRef(&eight, 8), 0, 0));
    EXPECT_EQ(infos->GetInfoSize(kA), 8u);
    EXPECT_TRUE(infos->GetInfo(kA, CBufRef()));  // existence only
    uint32_t small = 0xAAAAAAAA;
    // Four bytes cannot take an eight-byte value: the read fails as a whole, and the fill pattern
    // checked next shows that nothing was written.
    EXPECT_FALSE(infos->GetInfo(kA, CBufRef(&small, 4)));
    EXPECT_EQ(small, 0xAAAAAAAAu);
    uint64_t read = 0;
    EXPECT_TRUE(infos->GetInfo(kA, CBufRef(&read, 8)));
    EXPECT_EQ(read, eight);

    // Empty values are values.
    ASSERT_TRUE(infos->SetInfo(kB, CBufRef(), 0, 0));
    EXPECT_EQ(infos->GetInfoSize(kB), 0u);
    // A buffer may be larger than the value; here 8 bytes are offered for a value of 0 bytes.
    EXPECT_TRUE(infos->GetInfo(kB, CBufRef(&read, 8)));

    // Id 0 is never stored; a size without bytes is refused.
    EXPECT_FALSE(infos->SetInfo(0, CBufRef(&eight, 8), 0, 0));
    EXPECT_FALSE(infos->SetInfo(kC, CBufRef(static_cast<void*>(nullptr), 4), 0, 0));
    // The refused write must not leave an entry behind, not even an empty one.
    EXPECT_EQ(infos->GetInfoSize(kC), kInfoSizeAbsent);
}

TEST_F(DynInfosTest, WriteFlags)
{
    // One row of the table: whether a value is there beforehand, which call is made with which
    // flags, what it returns, and what Get finds afterwards, with nullopt for absent.
    struct Case {
        const char* name;
        bool exists;
        bool isDelete;
        uint32_t flags;
        bool result;
        std::optional<Bytes> after;
    };
    const Bytes oldValue{1, 2, 3};
    const Bytes newValue{9, 9};
    const Case cases[] = {
        {"no-create on absent fails", false, false, kInfoWriteNoCreate, false, std::nullopt},
        {"no-create on existing writes", true, false, kInfoWriteNoCreate, true, newValue},
        {"no-overwrite on existing keeps old bytes", true, false, kInfoWriteNoOverwrite, false, oldValue},
        {"no-overwrite on absent creates", false, false, kInfoWriteNoOverwrite, true, newValue},
        {"delete absent succeeds", false, true, 0, true, std::nullopt},
        {"delete absent with no-create fails", false, true, kInfoWriteNoCreate, false, std::nullopt},
        {"delete existing", true, true, 0, true, std::nullopt},
        {"delete existing ignores no-overwrite", true, true, kInfoWriteNoOverwrite, true, std::nullopt},
        {"SetInfo clears the delete bit", true, false, kInfoWriteDelete, true, newValue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows use the same id, so each starts by removing what the last one left. A delete
        // without flags succeeds on an absent id too, so the first row needs no special case.
        infos->DeleteInfo(kA, 0, 0);
        if (c.exists) {
            ASSERT_TRUE(Put(kA, oldValue));
        }
        const bool result = c.isDelete ? infos->DeleteInfo(kA, c.flags, 0) : Put(kA, newValue, c.flags);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Get(kA), c.after);
    }
}

TEST_F(DynInfosTest, ChangeCounterAndValueFlags)
{
    const Bytes value{5, 6, 7, 8};
    ASSERT_TRUE(Put(kA, value, 0x04));
    uint64_t counter = Counter();
    EXPECT_GT(counter, 0u);

    // The steps are cumulative: each writes over the value and flags left by the one before, and
    // its raises field is judged against the counter read after that step.
    struct Step {
        const char* name;
        Bytes bytes;
        uint32_t flags;
        bool raises;
        uint32_t storedFlags;
    };
    // Flags take part in the comparison, except for bit 0: going from 0x04 to 0x05 stores the new
    // flags but leaves the counter alone, while 0x05 to 0x07 raises it. With keep-flags the passed
    // 0x10 is not stored and 0x07 stays, yet the counter rises although the bytes are the same
    // too. Moving or dropping a row changes what the next one tests.
    const Step steps[] = {
        {"same bytes, same flags", value, 0x04, false, 0x04},
        {"same bytes, bit 0 differs", value, 0x05, false, 0x05},
        {"same bytes, bit 1 differs", value, 0x07, true, 0x07},
        {"keep-flags: stored flags stay", value, kInfoWriteKeepFlags | 0x10, true, 0x07},
        {"new bytes", Bytes{1}, 0x07, true, 0x07},
        {"empty value over bytes", Bytes{}, 0x07, true, 0x07},
        {"empty over empty", Bytes{}, 0x07, false, 0x07},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(Put(kA, s.bytes, s.flags));
        const uint64_t now = Counter();
        // Only a rise is checked, not its amount, so the test does not depend on how far one write
        // moves the counter.
        EXPECT_EQ(now > counter, s.raises);
        counter = now;
        EXPECT_EQ(FlagsOf(kA), s.storedFlags);
        EXPECT_EQ(Get(kA), s.bytes);
    }
    ASSERT_TRUE(infos->DeleteInfo(kA, 0, 0));
    EXPECT_GT(Counter(), counter);
}

TEST_F(DynInfosTest, NoticesReachTheOwnerWithTheSource)
{
    const Bytes value{1, 2};
    ASSERT_TRUE(Put(kA, value, 0x02, kOwnSource));
    // The order matters: the owner is asked before the value is stored and told afterwards.
    ASSERT_EQ(owner->Types(), (std::vector<MessageType>{kMsgInfoBeforeSet, kMsgInfoAfterSet}));
    for (const auto& n : owner->notices) {
        EXPECT_EQ(n.id, kA);
        EXPECT_EQ(n.source, kOwnSource);
        EXPECT_EQ(n.flags, 0x02u);
        EXPECT_EQ(n.value, value);
    }
    EXPECT_FALSE(owner->notices[0].hadStored);

    owner->notices.clear();
    ASSERT_TRUE(infos->DeleteInfo(kA, 0, 0x1234));
    ASSERT_EQ(owner->notices.size(), 2u);
    EXPECT_TRUE(owner->notices[0].hadStored);
    // The caller passed flags 0, so the set added the delete bit itself. The owner needs it,
    // because a delete and a write of an empty value both arrive with no bytes.
    EXPECT_EQ(owner->notices[0].flags, kInfoWriteDelete);
    EXPECT_TRUE(owner->notices[0].value.empty());
    EXPECT_EQ(owner->notices[1].source, 0x1234u);

    // A refused write sends no after-set notice.
    owner->notices.clear();
    ASSERT_TRUE(Put(kB, value));
    // Drops the notices of the write that created the value, so that only those of the refused
    // write are compared.
    owner->notices.clear();
    EXPECT_FALSE(Put(kB, value, kInfoWriteNoOverwrite));
    // The owner is asked even though the write then fails on the existing value, so a before-set
    // notice is no proof that anything will be stored.
    EXPECT_EQ(owner->Types(), std::vector<MessageType>{kMsgInfoBeforeSet});
}

TEST_F(DynInfosTest, ReportChangeMarksTheAfterSetNotice)
{
    struct Step {
        const char* name;
        bool isDelete;
        Bytes bytes;
        bool changed;
    };
    // Each step acts on the value the previous one left: {1, 2} is created, written again without
    // a change, replaced by {1, 3}, then deleted.
    const Step steps[] = {
        {"create", false, Bytes{1, 2}, true},
        {"same bytes", false, Bytes{1, 2}, false},
        {"other bytes", false, Bytes{1, 3}, true},
        {"delete", true, Bytes{}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        owner->notices.clear();
        const uint32_t flags = kInfoWriteReportChange;
        ASSERT_TRUE(s.isDelete ? infos->DeleteInfo(kA, flags, 0) : Put(kA, s.bytes, flags));
        ASSERT_EQ(owner->notices.size(), 2u);
        // The before-set notice goes out before the write is carried out, so it does not carry the
        // changed bit even where the after-set notice will.
        EXPECT_EQ((owner->notices[0].flags & kInfoWriteChanged) != 0, false);
        EXPECT_EQ((owner->notices[1].flags & kInfoWriteChanged) != 0, s.changed);
    }
    // Without the request the bit is never set, even when passed in.
    owner->notices.clear();
    // The last step deleted the value, so this write is a real change; the bit is still missing
    // from the notice because only the report request brings it.
    ASSERT_TRUE(Put(kA, Bytes{4}, kInfoWriteChanged));
    EXPECT_EQ(owner->notices[1].flags & kInfoWriteChanged, 0u);
}

TEST_F(DynInfosTest, OwnerAnswersToTheBeforeSetNotice)
{
    ASSERT_TRUE(Put(kA, Bytes{1}));

    // Taken over: true, nothing stored, no after-set notice.
    owner->notices.clear();
    owner->beforeSetAnswer = kMsgHandled;
    EXPECT_TRUE(Put(kA, Bytes{2}));
    EXPECT_TRUE(Put(kB, Bytes{2}));
    EXPECT_EQ(Get(kA), Bytes{1});
    // The write to kB returned true, yet kB is absent: once the owner has taken a write over,
    // success no longer means that the set holds the value.
    EXPECT_EQ(Get(kB), std::nullopt);
    EXPECT_EQ(owner->Types(), (std::vector<MessageType>{kMsgInfoBeforeSet, kMsgInfoBeforeSet}));

    // Refused by answer 0 or by clearing the id.
    owner->beforeSetAnswer = kMsgRefused;
    EXPECT_FALSE(Put(kA, Bytes{3}));
    EXPECT_FALSE(infos->DeleteInfo(kA, 0, 0));
    // The answer goes back to not-handled first, so that the refusal below can come only from the
    // cleared id.
    owner->beforeSetAnswer = kMsgNotHandled;
    owner->onBeforeSet = [](SRInfoNotice& n) { n.id = 0; };
    EXPECT_FALSE(Put(kA, Bytes{3}));
    EXPECT_EQ(Get(kA), Bytes{1});

    // Adjusted: the owner changes the bytes and the flags.
    owner->onBeforeSet = [](SRInfoNotice& n) {
        // Changes the first byte of the incoming value in place, so {3, 4} is stored as {0x77, 4},
        // and the flags 0x02 are stored as 0x08.
        static_cast<unsigned char*>(n.buffer->data)[0] = 0x77;
        n.flags = 0x08;
    };
    EXPECT_TRUE(Put(kA, Bytes{3, 4}, 0x02));
    EXPECT_EQ(Get(kA), (Bytes{0x77, 4}));
    EXPECT_EQ(FlagsOf(kA), 0x08u);

    // The owner sees the stored value while deciding.
    Bytes seen;
    owner->onBeforeSet = [&seen](SRInfoNotice& n) {
        // A failed assertion leaves only this lambda, not the test. The vector then stays empty
        // and the comparison after the write fails as well.
        ASSERT_NE(n.stored, nullptr);
        const auto* p = static_cast<const unsigned char*>(n.stored->data);
        seen.assign(p, p + n.stored->size);
    };
    EXPECT_TRUE(Put(kA, Bytes{5}));
    EXPECT_EQ(seen, (Bytes{0x77, 4}));
}

TEST_F(DynInfosTest, ReadNoticeForDynamicValues)
{
    ASSERT_TRUE(Put(kA, Bytes{1, 1, 1, 1}, kInfoValueDynamic));
    ASSERT_TRUE(Put(kB, Bytes{2, 2, 2, 2}));
    owner->notices.clear();

    // A plain value is read without a notice.
    EXPECT_EQ(Get(kB), (Bytes{2, 2, 2, 2}));
    EXPECT_TRUE(owner->notices.empty());

    // Not handled: the stored bytes are copied, which the owner may refresh.
    owner->onRead = [](SRInfoNotice& n) { static_cast<unsigned char*>(n.stored->data)[0] = 9; };
    EXPECT_EQ(Get(kA), (Bytes{9, 1, 1, 1}));
    ASSERT_EQ(owner->notices.size(), 1u);
    EXPECT_EQ(owner->notices[0].type, kMsgInfoRead);
    EXPECT_EQ(owner->notices[0].id, kA);

    // Served by the owner: its bytes, nothing copied.
    owner->onRead = [](SRInfoNotice& n) { std::memset(n.buffer->data, 0x55, n.buffer->size); };
    owner->readAnswer = kMsgHandled;
    EXPECT_EQ(Get(kA), (Bytes{0x55, 0x55, 0x55, 0x55}));

    // The filling callback has to go first, because the next read passes no buffer that it could
    // fill.
    owner->onRead = nullptr;
    owner->readAnswer = kMsgRefused;
    // Even a bare existence check on a dynamic value asks the owner, so a refusal makes a stored
    // value look absent to GetInfo.
    EXPECT_FALSE(infos->GetInfo(kA, CBufRef()));
    owner->readAnswer = kMsgNotHandled;
    owner->onRead = [](SRInfoNotice& n) { n.id = 0; };
    EXPECT_FALSE(infos->GetInfo(kA, CBufRef()));

    // The size is answered without a notice.
    owner->notices.clear();
    // The callback that clears the id is still in place and would make a read fail, but the size
    // query does not go through it.
    EXPECT_EQ(infos->GetInfoSize(kA), 4u);
    EXPECT_TRUE(owner->notices.empty());
}

TEST_F(DynInfosTest, DescEnumeration)
{
    // Empty set: size 0 and success.
    EXPECT_EQ(infos->GetInfoSize(kInfoDescIdsFlagsSizes), 0u);
    unsigned char none[1];
    // A list of no entries needs no room, so a buffer of size 0 is large enough.
    EXPECT_TRUE(infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef(none, 0)));
    EXPECT_EQ(infos->GetInfoSize(kInfoDescCounter), 8u);

    ASSERT_TRUE(Put(kA, Bytes{1, 2, 3}, 0x02));
    // Parentheses give ten zero bytes; braces would make a two-byte value and break the size check
    // of 10 below.
    ASSERT_TRUE(Put(kB, Bytes(10, 0), 0x10));
    // The three lists hold the same entries at 8, 12 and 16 bytes each, so two values give 16, 24
    // and 32.
    EXPECT_EQ(infos->GetInfoSize(kInfoDescIds), 16u);
    EXPECT_EQ(infos->GetInfoSize(kInfoDescIdsFlags), 24u);
    ASSERT_EQ(infos->GetInfoSize(kInfoDescIdsFlagsSizes), 32u);

    Bytes list(32);
    // One byte short of the full list is a failure, not a shortened list.
    EXPECT_FALSE(infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef(list.data(), 31)));
    EXPECT_TRUE(infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef()));
    ASSERT_TRUE(infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef(list.data(), 32)));
    struct Entry {
        InfoId id;
        uint32_t flags;
        uint32_t size;
    };
    std::vector<Entry> entries;
    // A 16-byte entry holds the id at offset 0, the flags at 8 and the value size at 12.
    for (size_t at = 0; at < 32; at += 16) {
        Entry e;
        std::memcpy(&e.id, &list[at], 8);
        std::memcpy(&e.flags, &list[at + 8], 4);
        std::memcpy(&e.size, &list[at + 12], 4);
        entries.push_back(e);
    }
    // The test does not rely on the order in which the ids are listed, so it puts kA first before
    // comparing.
    if (entries[0].id != kA) std::swap(entries[0], entries[1]);
    EXPECT_EQ(entries[0].id, kA);
    EXPECT_EQ(entries[0].flags, 0x02u);
    EXPECT_EQ(entries[0].size, 3u);
    EXPECT_EQ(entries[1].id, kB);
    EXPECT_EQ(entries[1].flags, 0x10u);
    EXPECT_EQ(entries[1].size, 10u);

    // 'DESC':1 holds the ids in the same order.
    Bytes ids(16);
    ASSERT_TRUE(infos->GetInfo(kInfoDescIds, CBufRef(ids.data(), 16)));
    InfoId first;
    std::memcpy(&first, ids.data(), 8);
    InfoId listedFirst;
    std::memcpy(&listedFirst, list.data(), 8);
    // Since the order is the same in both lists, an entry in one can be matched with the other by
    // position.
    EXPECT_EQ(first, listedFirst);

    unsigned char shortCounter[7];
    EXPECT_FALSE(infos->GetInfo(kInfoDescCounter, CBufRef(shortCounter, 7)));
    EXPECT_TRUE(infos->GetInfo(kInfoDescCounter, CBufRef()));
}

TEST_F(DynInfosTest, RollbackRestoresTheCheckpoint)
{
    ASSERT_TRUE(Put(kB, Bytes{0xB0}));
    ASSERT_TRUE(Put(kC, Bytes{0xC0, 0xC1}, 0x04));
    // The state to come back to: kA absent, kB one byte, kC two bytes with flags 0x04.
    const uint32_t c = transactions->NewCheckpoint();

    ASSERT_TRUE(Put(kA, Bytes{0xA0}));
    ASSERT_TRUE(Put(kB, Bytes{0xB1, 0xB2}));
    ASSERT_TRUE(Put(kB, Bytes{0xB3}));  // a second change within the same checkpoint
    ASSERT_TRUE(infos->DeleteInfo(kC, 0, 0));
    // Cleared so that the check for no notices below covers the rollback alone. The reads in
    // between add none, because these values are not dynamic.
    owner->notices.clear();

    EXPECT_TRUE(transactions->RollbackTo(c));
    EXPECT_EQ(Get(kA), std::nullopt);
    // The value held at the checkpoint comes back, not {0xB1, 0xB2}, which was only the state
    // before the second change.
    EXPECT_EQ(Get(kB), Bytes{0xB0});
    EXPECT_EQ(Get(kC), (Bytes{0xC0, 0xC1}));
    EXPECT_EQ(FlagsOf(kC), 0x04u);
    // Two ids of 8 bytes: kA, created after the checkpoint, is gone from the list and not left as
    // an empty entry.
    EXPECT_EQ(infos->GetInfoSize(kInfoDescIds), 16u);
    EXPECT_TRUE(owner->notices.empty());  // a rollback sends nothing
    // Rolling back also ends the checkpoint itself, so its number is handed out again. A caller
    // that keeps an old number may later be naming a different checkpoint.
    EXPECT_EQ(transactions->NewCheckpoint(), c);
}

TEST_F(DynInfosTest, CheckpointsNest)
{
    ASSERT_TRUE(Put(kA, Bytes{0}));
    const uint32_t outer = transactions->NewCheckpoint();
    ASSERT_TRUE(Put(kA, Bytes{1}));
    const uint32_t inner = transactions->NewCheckpoint();
    EXPECT_EQ(inner, outer + 1);
    ASSERT_TRUE(Put(kA, Bytes{2}));
    ASSERT_TRUE(Put(kB, Bytes{2}));

    // Undoes only the writes of {2}: kA returns to {1}, its value when the inner checkpoint was
    // taken, and kB disappears.
    EXPECT_TRUE(transactions->RollbackTo(inner));
    EXPECT_EQ(Get(kA), Bytes{1});
    EXPECT_EQ(Get(kB), std::nullopt);

    // Changes after the inner rollback belong to the outer checkpoint still.
    ASSERT_TRUE(Put(kC, Bytes{3}));
    EXPECT_TRUE(transactions->RollbackTo(outer));
    EXPECT_EQ(Get(kA), Bytes{0});
    EXPECT_EQ(Get(kC), std::nullopt);

    // Rolling back to both at once restores the outer state too.
    const uint32_t first = transactions->NewCheckpoint();
    ASSERT_TRUE(Put(kA, Bytes{4}));
    transactions->NewCheckpoint();
    ASSERT_TRUE(Put(kA, Bytes{5}));
    ASSERT_TRUE(infos->DeleteInfo(kA, 0, 0));
    // One call undoes the changes of both checkpoints: the delete, {5} and {4} go, and kA is {0}
    // again.
    EXPECT_TRUE(transactions->RollbackTo(first));
    EXPECT_EQ(Get(kA), Bytes{0});

    // A checkpoint not yet handed out is nothing to undo.
    EXPECT_TRUE(transactions->RollbackTo(first + 10));
    EXPECT_EQ(Get(kA), Bytes{0});
}

TEST_F(DynInfosTest, ValuesKeepTheirBytesAcrossEverySizeAndRollback)
{
    // Small values are held in the record itself, larger ones on the heap:
    // a value growing past that room, shrinking back, deleted, and brought
    // back by a rollback keeps exactly its bytes at each step.
    const auto fill = [](size_t size, unsigned char seed) {
        // Each byte depends on the seed and its position, modulo 256, so shifted, cut or mixed-up
        // values are noticed. Size 4 with seed 32 gives 32, 39, 46, 53.
        Bytes value(size);
        for (size_t i = 0; i < size; ++i) value[i] = static_cast<unsigned char>(seed + 7 * i);
        return value;
    };
    // The order makes the value grow and shrink again and again, with neighbouring sizes around 16
    // and 32 as well as 0 and 300.
    const size_t sizes[] = {0, 4, 16, 17, 3, 40, 16, 0, 15, 300, 8, 32, 33, 31, 1};
    std::vector<uint32_t> checkpoints;
    std::vector<Bytes> at;
    for (size_t step = 0; step < std::size(sizes); ++step) {
        // Taken before the writes of the step, so rolling back to checkpoint number step gives the
        // state after step - 1.
        checkpoints.push_back(transactions->NewCheckpoint());
        const Bytes value = fill(sizes[step], static_cast<unsigned char>(step * 31 + 1));
        ASSERT_TRUE(Put(kA, value));
        // The second id runs through the sizes backwards, so the two values mostly differ in size:
        // at step 0 kA gets 0 bytes and kB gets 1.
        ASSERT_TRUE(Put(kB, fill(sizes[std::size(sizes) - 1 - step], static_cast<unsigned char>(step))));
        EXPECT_EQ(Get(kA), value) << step;
        at.push_back(value);
    }
    ASSERT_TRUE(infos->DeleteInfo(kA, 0, 0));
    // Runs from 14 down to 1. The first rollback undoes the delete above together with the writes
    // of step 14, as both came after that checkpoint.
    for (size_t step = std::size(sizes); step-- > 1;) {
        ASSERT_TRUE(transactions->RollbackTo(checkpoints[step]));
        EXPECT_EQ(Get(kA), at[step - 1]) << step;
        // This is the size kB got one step earlier. For step 14 the index is 15 - 14 = 1, so kB
        // must have 4 bytes with seed 13, as written at step 13.
        EXPECT_EQ(Get(kB), fill(sizes[std::size(sizes) - step], static_cast<unsigned char>(step - 1))) << step;
    }
    // The first checkpoint was taken before any write, so kA must be absent here and not empty,
    // although its first value had size 0.
    ASSERT_TRUE(transactions->RollbackTo(checkpoints[0]));
    EXPECT_EQ(Get(kA), std::nullopt);
}

TEST(DynInfosIds, AnswersItsCreatorsIds)
{
    if_ptr<IRInfosRW> infos(CreateDynInfosEx(IID_IRInfosOp1, IID_IRInfosRWOp1));
    ASSERT_TRUE(infos);
    for (InterfaceId id : {IID_IRInfosOp1, IID_IRInfosRWOp1}) {
        if_ptr<IRInterface> part(infos->QueryInterface(id));
        // Both ids lead to the same interface pointer, so a caller may compare or mix them.
        EXPECT_EQ(part.get(), static_cast<IRInterface*>(infos.get()));
    }
    if_ptr<IRInterface> plain(infos->QueryInterface(IID_IRInfos));
    // The set answers only to the ids it was created with for its reading and writing side, so the
    // plain id finds nothing here, while the transactions interface is still available.
    EXPECT_FALSE(plain);
    if_ptr<IRInterface> undo(infos->QueryInterface(IID_IRInfosTransactions));
    EXPECT_TRUE(undo);
    // A creator's 0 means no id.
    if_ptr<IRInfosRW> single(CreateDynInfosEx(IID_IRInfos, 0));
    // The second id was given as 0, and a query for 0 must not match it.
    if_ptr<IRInterface> zero(single->QueryInterface(0));
    EXPECT_FALSE(zero);
}

TEST(DynInfosIds, FrozenSetSendsNoNotices)
{
    auto* owner = new (std::nothrow) CInfoOwner;
    if_ptr<IRInfosRW> infos(CreateDynInfosEx(IID_IRInfosFrozen, IID_IRInfosRWFrozen));
    ASSERT_TRUE(infos);
    {
        if_ptr<IRObj> self(static_cast<IRObj*>(infos->QueryInterface(IID_IRObj)));
        ASSERT_TRUE(self->SetRedirect(owner, 0, kRedirectLocalThenForward));
    }
    // These answers make the test decisive: any notice that did reach the owner would turn the
    // calls below into failures.
    owner->beforeSetAnswer = kMsgRefused;  // would refuse every write if asked
    owner->readAnswer = kMsgRefused;
    const uint32_t value = 42;
    // The dynamic flag would cause a read notice in an ordinary set, so the read below covers that
    // path too.
    EXPECT_TRUE(infos->SetInfo(kA, CBufRef(&value, 4), kInfoValueDynamic, 0));
    uint32_t read = 0;
    EXPECT_TRUE(infos->GetInfo(kA, CBufRef(&read, 4)));
    EXPECT_EQ(read, 42u);
    EXPECT_TRUE(infos->DeleteInfo(kA, 0, 0));
    EXPECT_TRUE(owner->notices.empty());
    infos.reset();
    owner->Release();
}

TEST(DynInfosFactories, ObjectInfosCarryTypeFlagsAndName)
{
    if_ptr<IRInfosRW> infos(CreateObjInfos(16, 0x300, u"disk"));
    ASSERT_TRUE(infos);
    uint32_t number = 0;
    ASSERT_TRUE(infos->GetInfo(DI_OBJ_TYPE, CBufRef(&number, 4)));
    EXPECT_EQ(number, 16u);
    ASSERT_TRUE(infos->GetInfo(DI_FLAGS, CBufRef(&number, 4)));
    EXPECT_EQ(number, 0x300u);
    ASSERT_EQ(infos->GetInfoSize(DI_NAME), 10u);  // four characters and the terminator
    char16_t name[5];
    ASSERT_TRUE(infos->GetInfo(DI_NAME, CBufRef(name, sizeof name)));
    // Building the string from a bare pointer relies on the stored terminator: 5 units of 2 bytes
    // make up the 10 bytes checked above.
    EXPECT_EQ(std::u16string(name), u"disk");

    if_ptr<IRInfosRW> unnamed(CreateObjInfos(1, 0, nullptr));
    ASSERT_TRUE(unnamed);
    // A null name leaves the entry out altogether, so a reader sees it as absent and not as an
    // empty string.
    EXPECT_EQ(unnamed->GetInfoSize(DI_NAME), kInfoSizeAbsent);
    // Two ids of 8 bytes each: type and flags are stored even when, as here, the flags are 0.
    EXPECT_EQ(unnamed->GetInfoSize(kInfoDescIds), 16u);
}

TEST(DynInfosFactories, OwnQueriesTravelToTheOwner)
{
    // A set placed beside its owner answers for it: a query the set does not
    // answer reaches the owner through the redirect.
    struct COwnerWithIo : CRObj {
        IRInterface* GetInterface(InterfaceId id) noexcept override
        {
            // The cast goes through IRObj so that the pointer is formed along the same base path
            // as in the comparison below; other ids keep their usual answer.
            return id == IID_IRIO ? static_cast<IRInterface*>(static_cast<IRObj*>(this)) : CRObj::GetInterface(id);
        }
    };
    auto* owner = new (std::nothrow) COwnerWithIo;
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    {
        if_ptr<IRObj> self(static_cast<IRObj*>(infos->QueryInterface(IID_IRObj)));
        ASSERT_TRUE(self->SetRedirect(owner, 0, kRedirectLocalThenForward));
    }
    if_ptr<IRInterface> io(infos->QueryInterface(IID_IRIO));
    // Comparing addresses shows that the answer is the owner itself and not a part of the set.
    EXPECT_EQ(io.get(), static_cast<IRInterface*>(static_cast<IRObj*>(owner)));
    // The pointer obtained through the set refers to the owner, so it is dropped before the test
    // gives up its own reference.
    io.reset();
    infos.reset();
    owner->Release();
}

}  // namespace
