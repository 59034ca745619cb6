/*
 * Checks what IRProgress answers by default for the operation code, status and progress ids.
 * CFixedProgress returns fixed numbers from the virtual getters, and the tests read them back
 * through GetInfoSize and GetInfo. An empty buffer reference asks whether an id is available,
 * while one with enough room receives the value.
 */
#include "engine/objects/progress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/runtime/status_codes.h"

namespace {

// A progress part with fixed answers, used as a plain member (no object).
class CFixedProgress : public IRProgress {
public:
    uint32_t state = kStatusInProgress;
    // kInfoSizeAbsent means no override, so the base class answers.
    uint32_t narrowedOpCode = kInfoSizeAbsent;  // a size override for DI_OP_CODE when set

    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface*) noexcept override { return nullptr; }
    // Does nothing because the tests keep the part on the stack.
    void Release() noexcept override {}

    uint32_t GetInfoSize(InfoId id) noexcept override
    {
        if (id == DI_OP_CODE && narrowedOpCode != kInfoSizeAbsent) return narrowedOpCode;
        return IRProgress::GetInfoSize(id);
    }
    uint32_t GetOpCode() noexcept override { return 0x52470001; }
    uint32_t GetState() noexcept override { return state; }
    uint16_t GetOpProgress() noexcept override { return 0x1234; }
    uint16_t GetTotalProgress() noexcept override { return 0xFFFF; }
};

TEST(IRProgressDefaults, SizesOfTheProgressIds)
{
    CFixedProgress progress;
    const struct {
        InfoId id;
        uint32_t size;
    } cases[] = {
        {DI_OP_CODE, 4},        {DI_OP_STATUS, 4},       {DI_OP_PROGRESS, 2},
        {DI_TOTAL_PROGRESS, 2}, {DI_OP_STATUS_TXT, 256}, {MakeInfoId("ROPI", 0x11), kInfoSizeAbsent},
    };
    for (const auto& c : cases) EXPECT_EQ(progress.GetInfoSize(c.id), c.size) << std::hex << c.id;
}

TEST(IRProgressDefaults, NumbersAreWrittenFromTheProgressSlots)
{
    CFixedProgress progress;
    const struct {
        InfoId id;
        uint32_t expected;
        uint32_t width;
    } cases[] = {
        {DI_OP_CODE, 0x52470001, 4},
        {DI_OP_STATUS, kStatusInProgress, 4},
        {DI_OP_PROGRESS, 0x1234, 2},
        {DI_TOTAL_PROGRESS, 0xFFFF, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        uint32_t value = 0;
        EXPECT_TRUE(progress.GetInfo(c.id, CBufRef()));
        // One byte too few must fail without a partial write, which the check for 0 below
        // confirms.
        EXPECT_FALSE(progress.GetInfo(c.id, CBufRef(&value, c.width - 1)));
        EXPECT_EQ(value, 0u);
        // For two-byte values the upper half of `value` stays 0, so the comparison covers the
        // whole number.
        ASSERT_TRUE(progress.GetInfo(c.id, CBufRef(&value, c.width)));
        EXPECT_EQ(value, c.expected);
    }
    EXPECT_FALSE(progress.GetInfo(MakeInfoId("ROPI", 0x11), CBufRef()));

    // The size comes from the overridable GetInfoSize: hiding an id hides it.
    progress.narrowedOpCode = kInfoSizeAbsent - 1;
    uint32_t value = 0;
    EXPECT_FALSE(progress.GetInfo(DI_OP_CODE, CBufRef(&value, 4)));
}

TEST(IRProgressDefaults, StatusTextIsWrittenButAnswersFalse)
{
    CFixedProgress progress;
    progress.state = kStatusCancelled;
    // 128 characters are the 256 bytes that GetInfoSize reports for this id.
    char16_t expected[128];
    ASSERT_TRUE(GetErrorText(kStatusCancelled, expected, 128, false));
    char16_t text[128] = {};
    // The text arrives although the answer is false, so a caller has to look at the buffer.
    EXPECT_FALSE(progress.GetInfo(DI_OP_STATUS_TXT, CBufRef(text, sizeof text)));
    EXPECT_EQ(std::u16string(text), std::u16string(expected));
    EXPECT_FALSE(std::u16string(text).empty());

    // At most size / 2 characters, terminator included.
    char16_t shortText[4] = {u'x', u'x', u'x', u'x'};
    // Six bytes hold three characters: two of text and the terminator at index 2. The x at index 3
    // proves that nothing is written beyond.
    EXPECT_FALSE(progress.GetInfo(DI_OP_STATUS_TXT, CBufRef(shortText, 3 * sizeof(char16_t))));
    EXPECT_EQ(shortText[2], u'\0');
    EXPECT_EQ(shortText[3], u'x');
}

}  // namespace
