#include "engine/io/volume_lock_prompt.h"

#include <gtest/gtest.h>

#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"

namespace {

// A queue control whose registered callback (or none) answers the prompt.
class CFakeQueueControl final : public IROpsQueueControl {
public:
    bool hasCallback = true;
    int32_t answer = 0;
    int calls = 0;
    void* lastA = nullptr;
    void* lastB = nullptr;

    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface*) noexcept override { return nullptr; }
    void Release() noexcept override {}
    void GetObserver(uint64_t*, uint64_t*) noexcept override {}
    int32_t Notify(void* a, void* b) noexcept override
    {
        ++calls;
        lastA = a;
        lastB = b;
        return hasCallback ? answer : 0;
    }
    IRInterface* GetPendingOperation(void*, InterfaceId) noexcept override { return nullptr; }
    bool Commit(uint32_t) noexcept override { return false; }
    bool Discard(uint32_t) noexcept override { return false; }
    void SetProgressSource(IRInterface*) noexcept override {}
};

TEST(ForwardVolumeLockPrompt, HandsTheQuestionToTheQueueAndItsAnswerBack)
{
    if_ptr<IRInfosRW> status(CreateDynInfosEx(IID_IRInfosOp3, IID_IRInfosRWOp3));
    ASSERT_TRUE(status);
    auto* volumeLock = reinterpret_cast<IRVolumeLock*>(0x1000);

    const struct {
        bool hasCallback;
        int32_t answer;
        int32_t expected;
    } cases[] = {
        {true, kVolumeLockRetry, kVolumeLockRetry},
        {true, kVolumeLockSkip, kVolumeLockSkip},
        {true, 7, 7},  // passed on unchanged; the locker reads it as giving up
        {true, -1, -1},
        {false, kVolumeLockRetry, kVolumeLockGiveUp},
    };
    for (const auto& c : cases) {
        CFakeQueueControl queue;
        queue.hasCallback = c.hasCallback;
        queue.answer = c.answer;
        DriveOperationParams params{&queue, status.get()};
        EXPECT_EQ(ForwardVolumeLockPrompt(volumeLock, &params), c.expected);
        EXPECT_EQ(queue.calls, 1);
        EXPECT_EQ(queue.lastA, static_cast<void*>(volumeLock));
        EXPECT_EQ(queue.lastB, static_cast<void*>(status.get()));
    }

    // An answer of 2 is given again each time the locker asks.
    CFakeQueueControl queue;
    queue.answer = kVolumeLockRetry;
    DriveOperationParams params{&queue, status.get()};
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_EQ(ForwardVolumeLockPrompt(volumeLock, &params), 2);
    EXPECT_EQ(queue.calls, 3);
}

TEST(ForwardVolumeLockPrompt, WithoutOperationParametersTheLockerGivesUp)
{
    auto* volumeLock = reinterpret_cast<IRVolumeLock*>(0x1000);
    EXPECT_EQ(ForwardVolumeLockPrompt(volumeLock, nullptr), kVolumeLockGiveUp);
    DriveOperationParams noQueue{nullptr, nullptr};
    EXPECT_EQ(ForwardVolumeLockPrompt(volumeLock, &noQueue), kVolumeLockGiveUp);
}

}  // namespace
