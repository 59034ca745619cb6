/*
 * Checks how a status is copied and cleared, and how a status, a provider, a volume number, a path
 * and a mode are turned into a volume request. A stub provider supplies the kind, so a table of
 * cases can run BuildVolumeRequest without a real file set. The last test covers the fallbacks for
 * a null path and a null provider and the cut of long texts.
 */
#include "engine/images/img_archive.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Answers GetVfs with the kind given to the constructor and with itself as the object. The pointer
// is borrowed, so the provider has to outlive the use of the answer.
class KindProvider : public CArcGetMakeFiles {
public:
    explicit KindProvider(uint32_t kind) : m_kind(kind) {}
    bool GetVfs(ArcProviderInfo* out) noexcept override
    {
        out->kind = m_kind;
        out->object = this;
        return true;
    }

private:
    uint32_t m_kind;
};

TEST(ImgStatus, CopyKeepsTheDestinationsContext)
{
    ImgStatus from;
    from.code = 0x2B810000;
    from.flags = 0x101;
    from.systemError = 5;
    from.text[0] = u'x';
    from.context = 1;
    ImgStatus to;
    // Differs from the source's context of 1, so a copy that also took the context would show. The
    // value must survive Clear as well.
    to.context = 42;
    to.CopyFrom(from);
    EXPECT_EQ(0x2B810000u, to.code);
    EXPECT_EQ(0x101u, to.flags);
    EXPECT_EQ(5u, to.systemError);
    EXPECT_EQ(u'x', to.text[0]);
    EXPECT_EQ(42u, to.context);
    to.Clear();
    EXPECT_EQ(0u, to.code);
    EXPECT_EQ(0u, to.text[0]);
    EXPECT_EQ(42u, to.context);
}

TEST(BuildVolumeRequest, FlagsByModeAndStatusClass)
{
    // In the expected flags, 0x200 marks a request as hopeless. The second row, for example, has
    // status flags 0x31 and mode 0x30, which together give 0x31, and 0x200 makes it 0x231. The
    // first row has the same code but a mode without 0x10, so it stays at 0x421.
    struct Case {
        uint32_t code;
        uint32_t statusFlags;
        uint32_t mode;
        uint32_t providerKind;
        uint32_t expected;
    } cases[] = {
        // Not found: hopeless only for a builder (mode with 0x10).
        {0x1E820000, 0x21, 0x420, 2, 0x421},
        {0x1E820000, 0x31, 0x30, 2, 0x231},
        // Disk full and too big: hopeless unless the request writes.
        {0x1E840000, 0x111, 0x420, 2, 0x721},
        {0x1E840000, 0x101, 0, 2, 0x301},
        {0x1E840000, 0x111, 0x10, 2, 0x111},
        {0x1E850000, 0x111, 0x30, 2, 0x131},
        // Classes left alone, and every other class.
        {0x2B810000, 0x101, 0, 2, 0x101},
        {0x1E810000, 0x31, 0x30, 2, 0x31},
        {0x2B410300, 0, 0x420, 2, 0x621},
        {0xA1003000, 0x2, 0x30, 2, 0x232},
        // A provider of kind 3 makes a writing request hopeless.
        {0x1E810000, 0x31, 0x30, 3, 0x231},
    };
    for (const Case& c : cases) {
        ImgStatus status;
        status.code = c.code;
        status.flags = c.statusFlags;
        status.context = 9;
        KindProvider provider(c.providerKind);
        VolumeRequest request;
        BuildVolumeRequest(&request, status, &provider, 3, u"disk3.ksm", c.mode);
        // The code and mode are printed because the rows share one test body, and the code alone
        // doesn't identify a row.
        EXPECT_EQ(c.expected, request.flags) << std::hex << c.code << " mode " << c.mode;
        EXPECT_EQ(c.code, request.statusCode);
        EXPECT_EQ(3u, request.volumeNumber);
        EXPECT_EQ(9u, request.context);
        EXPECT_EQ(std::u16string(u"disk3.ksm"), request.path);
        EXPECT_EQ(c.providerKind, request.provider.kind);
    }
}

TEST(BuildVolumeRequest, TextsAreCutAndThePathFallsBackToTheStatus)
{
    ImgStatus status;
    status.code = 0x2B810000;
    // Fills the status text to its limit with letters, leaving just the last unit for the
    // terminator.
    for (uint32_t i = 0; i < kImgStatusTextChars - 1; ++i) status.text[i] = u'a' + (i % 26);
    status.text[kImgStatusTextChars - 1] = 0;
    std::u16string longText(200, u'z');
    VolumeRequest request;
    // Put a longer text in place by hand through the copy routine's cut.
    CopyImgText(request.text, kImgStatusTextChars, longText.c_str());
    // Of the 200 letters 127 are kept, because the buffer's last unit holds the terminator.
    EXPECT_EQ(std::u16string(127, u'z'), request.text);
    CopyImgText(status.path, kImgStatusPathChars, u"/img/disk.ksm");
    // With a null path the request takes the path stored in the status, and with a null provider
    // its kind comes out as 0 instead of the call failing.
    BuildVolumeRequest(&request, status, nullptr, 1, nullptr, 0);
    EXPECT_EQ(std::u16string(u"/img/disk.ksm"), request.path);
    EXPECT_EQ(127u, std::u16string(request.text).size());
    EXPECT_EQ(0u, request.provider.kind);
}

}  // namespace
