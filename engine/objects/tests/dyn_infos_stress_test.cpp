// Several threads write, delete, read and roll back one set while its owner
// reads the stored value shown in each notice. A record freed under a
// notice, or bytes torn by a concurrent store, shows up here (and as a
// report under AddressSanitizer or ThreadSanitizer).
#include "engine/objects/dyn_infos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "engine/objects/if_ptr.h"

namespace {

constexpr int kIds = 4;
constexpr uint32_t kMaxSize = 64;

unsigned IdNumber(unsigned n) { return 1 + n % kIds; }
InfoId IdOf(unsigned n) { return MakeInfoId("STRS", IdNumber(n)); }

// A value of n bytes (2 to kMaxSize) of the id with number k holds k in its
// first byte and n in every other, so any read can tell whether it saw one
// whole value, and one of the id asked for.
void FillValue(unsigned char* bytes, uint32_t size, unsigned idNumber)
{
    std::memset(bytes, int(size), size);
    bytes[0] = static_cast<unsigned char>(idNumber);
}

bool IsWholeValue(const unsigned char* bytes, uint32_t size, InfoId id)
{
    if (size < 2 || size > kMaxSize || bytes[0] != InfoIdIndex(id)) return false;
    for (uint32_t i = 1; i < size; ++i) {
        if (bytes[i] != size) return false;
    }
    return true;
}

class CCheckingOwner : public CRObj {
public:
    std::atomic<uint32_t> torn{0};
    std::atomic<uint32_t> notices{0};

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if ((type == kMsgInfoRead || type == kMsgInfoBeforeSet) && record.size == sizeof(SRInfoNotice)) {
            const auto* notice = static_cast<const SRInfoNotice*>(record.data);
            notices.fetch_add(1, std::memory_order_relaxed);
            // The record shown must be the notice's own, still holding a value.
            if (notice->stored != nullptr && !IsWholeValue(static_cast<const unsigned char*>(notice->stored->data),
                                                           notice->stored->size, notice->id))
                torn.fetch_add(1, std::memory_order_relaxed);
            return kMsgNotHandled;
        }
        return CRObj::HandleMessage(type, record);
    }
};

TEST(DynInfosStress, ConcurrentSetDeleteReadAndRollback)
{
    auto* owner = new (std::nothrow) CCheckingOwner;
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    ASSERT_TRUE(infos);
    {
        if_ptr<IRObj> self(static_cast<IRObj*>(infos->QueryInterface(IID_IRObj)));
        ASSERT_TRUE(self->SetRedirect(owner, 0, kRedirectLocalThenForward));
    }
    if_ptr<IRInfosTransactions> undo(static_cast<IRInfosTransactions*>(infos->QueryInterface(IID_IRInfosTransactions)));
    ASSERT_TRUE(undo);

    constexpr int kWriters = 3;
    constexpr int kReaders = 2;
    constexpr int kRounds = 4000;
    std::atomic<uint32_t> badReads{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;

    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            unsigned char bytes[kMaxSize];
            for (int round = 0; round < kRounds; ++round) {
                const unsigned n = unsigned(round * kWriters + w);
                if (n % 3 == 2) {
                    infos->DeleteInfo(IdOf(n), 0, 0);
                } else {
                    const uint32_t size = 2 + (n * 7) % (kMaxSize - 1);
                    FillValue(bytes, size, IdNumber(n));
                    // Every other value is dynamic, so reads notify too.
                    infos->SetInfo(IdOf(n), CBufRef(bytes, size), n & 1, 0);
                }
            }
        });
    }
    for (int r = 0; r < kReaders; ++r) {
        threads.emplace_back([&, r] {
            unsigned char bytes[kMaxSize];
            unsigned n = unsigned(r);
            while (!stop.load()) {
                std::memset(bytes, 0, sizeof bytes);
                const InfoId id = IdOf(n++);
                if (infos->GetInfo(id, CBufRef(bytes, sizeof bytes))) {
                    uint32_t size = 1;
                    while (size < kMaxSize && bytes[size] != 0) ++size;
                    if (!IsWholeValue(bytes, size, id)) badReads.fetch_add(1);
                }
                infos->GetInfoSize(IdOf(n));
            }
        });
    }
    threads.emplace_back([&] {
        unsigned char list[16 * kIds];
        while (!stop.load()) {
            const uint32_t c = undo->NewCheckpoint();
            std::this_thread::yield();
            infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef(list, sizeof list));
            undo->RollbackTo(c);
        }
    });

    for (int w = 0; w < kWriters; ++w) threads[w].join();
    stop.store(true);
    for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

    EXPECT_EQ(badReads.load(), 0u);
    EXPECT_EQ(owner->torn.load(), 0u);
    EXPECT_GT(owner->notices.load(), 0u);

    // The set is still whole: every listed value reads as one value.
    const uint32_t listSize = infos->GetInfoSize(kInfoDescIds);
    ASSERT_NE(listSize, kInfoSizeAbsent);
    EXPECT_LE(listSize, 8u * kIds);
    std::vector<unsigned char> ids(listSize);
    ASSERT_TRUE(infos->GetInfo(kInfoDescIds, CBufRef(ids.data(), listSize)));
    for (uint32_t at = 0; at < listSize; at += 8) {
        InfoId id;
        std::memcpy(&id, &ids[at], 8);
        unsigned char bytes[kMaxSize];
        const uint32_t size = infos->GetInfoSize(id);
        ASSERT_TRUE(infos->GetInfo(id, CBufRef(bytes, sizeof bytes)));
        EXPECT_TRUE(IsWholeValue(bytes, size, id));
    }

    undo.reset();
    infos.reset();
    owner->Release();
}

}  // namespace
