/*
 * Checks the two sources a previewed file can come from: a local file on disk, and a channel to
 * the main program that speaks the preview protocol. For the channel, the test's thread plays the
 * main program while the source is created, used and released on a second thread, since its
 * constructor waits for the answer to its Info request. The exchange runs in lockstep, so the
 * helpers have to be called in the order in which the client sends. What a departed client left
 * behind is checked in the shared memory itself.
 */
#include "viewer/app/client_file.h"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/ipc/shared_memory.h"
#include "preview/preview_protocol.h"

namespace {

TEST(FileKindFromExtension, ExtensionsGiveTheirKinds)
{
    const struct {
        const char16_t* name;
        PreviewKind kind;
    } cases[] = {
        {nullptr, 0},     {u"a.p", 0},       {u".asf", 1},     {u"CLIP.WMV", 1},   {u"x.ASF", 1},    {u"song.wma", 1},
        {u"a.doc", 4099}, {u"a.DOCX", 4100}, {u"b.xls", 4101}, {u"b.xlsx", 4102},  {u"c.ppt", 4103}, {u"c.pptx", 4104},
        {u"d.pdf", 4105}, {u"e.jpg", 0},     {u"docx", 0},     {u"a.docx.txt", 0},
    };
    for (const auto& c : cases) {
        // The last extension decides, without regard to case: "a.docx.txt" gives 0, and so does a
        // bare "docx" without a dot.
        EXPECT_EQ(FileKindFromExtensionW(c.name), c.kind)
            << (c.name != nullptr ? QString::fromStdU16String(c.name).toStdString() : "null");
    }
}

std::string Scratch(const std::string& leaf)
{
    const char* tmp = std::getenv("TEST_TMPDIR");
    return std::string(tmp != nullptr ? tmp : "/tmp") + "/" + std::to_string(getpid()) + "-" + leaf;
}

std::u16string Wide(const std::string& text) { return QString::fromStdString(text).toStdU16String(); }

TEST(LocalClientFile, ReadsAFileAndRefusesEmptyOnesAndNegativeSeeks)
{
    const std::string empty = Scratch("empty.pdf");
    std::ofstream(empty).close();
    CRLocalClientFile* none = new CRLocalClientFile(Wide(empty).c_str());
    // A file of 0 bytes counts as not opened, and reading from it gives 0 rather than a negative
    // value.
    EXPECT_FALSE(none->IsOpen());
    uint8_t byte = 0;
    EXPECT_EQ(none->Read(&byte, 1), 0);
    none->Release();

    const std::string path = Scratch("text.DOCX");
    std::ofstream(path) << "0123456789";
    CRLocalClientFile* file = new CRLocalClientFile(Wide(path).c_str());
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(file->Size(), 10u);
    EXPECT_EQ(file->Kind(), kPreviewDocx);
    char text[4] = {};
    EXPECT_EQ(file->ReadAt(text, 3, 4), 4);
    EXPECT_EQ(std::string(text, 4), "3456");
    // ReadAt moves the position as well: 3 + 4 = 7.
    EXPECT_EQ(file->Tell(), 7);
    // The negative distance itself is refused: the target, 7 - 2 = 5, would have been inside the
    // file.
    EXPECT_EQ(file->Seek(-2, 1), 0);  // refused: nothing moves
    EXPECT_EQ(file->Tell(), 7);
    EXPECT_EQ(file->Seek(1, 0), 1);
    EXPECT_EQ(file->Read(text, 2), 2);
    EXPECT_EQ(std::string(text, 2), "12");
    file->Finish(true);
    EXPECT_FALSE(file->IsOpen());
    EXPECT_TRUE(file->Name().empty());
    file->Release();
}

TEST(NetClientFile, WithoutAChannelItStaysClosedAndSeekChecksItsOrigin)
{
    CRNetClientFile* file = new CRNetClientFile("qm-no-such-channel", -1, kPreviewPicture);
    EXPECT_FALSE(file->IsOpen());
    uint8_t byte = 0;
    EXPECT_EQ(file->ReadAt(&byte, 0, 1), -1);
    EXPECT_EQ(file->Seek(5, 0), 0);
    EXPECT_EQ(file->Seek(-2, 1), 0);  // a channel source accepts it
    // 5 - 2 = 3; the source keeps a position even though no channel was opened.
    EXPECT_EQ(file->Tell(), 3);
    EXPECT_EQ(file->Seek(7, 3), -1);
    EXPECT_EQ(file->Tell(), 3);
    file->Release();
}

// The main program's side, on the test's thread; the source lives on a
// thread of its own (it holds its channel's guards there).
class NetClientFileWithServer : public testing::Test {
protected:
    void SetUp() override
    {
        char digits[17];
        ASSERT_TRUE(ipc::RandomHexText(digits, 16));
        // A random name gives each call of SetUp a channel of its own, also when a test calls it
        // again.
        name = std::string("qmclient") + digits;
        ASSERT_EQ(server.create(name.c_str(), 4096, 0x200000, 0, 5000, nullptr), kChannelOk);
    }
    // Serves the client's Info with a header count of `units`.
    void AnswerInfo(uint32_t units, uint64_t size)
    {
        ASSERT_EQ(server.waitForPeer(10000), kChannelOk);
        int32_t command = -1;
        ASSERT_EQ(server.read(&command, 4, 10000), kChannelOk);
        ASSERT_EQ(command, kPreviewInfo);
        uint8_t header[kPreviewHeaderSize];
        EncodePreviewRecord(header, 0, static_cast<int64_t>(size), units);
        const int written = server.write(header, sizeof header, 10000);
        if (units < 1 || units > 32768) {
            // The source refuses the header and closes at once; the write's
            // final look may already see it gone.
            EXPECT_TRUE(written == kChannelOk || written == kChannelBroken) << written;
            return;
        }
        ASSERT_EQ(written, kChannelOk);
        {
            // Each unit is two bytes, so 5 units are 10 bytes of 'a', which the client reads as
            // 0x6161 five times.
            std::vector<uint8_t> text(2 * units, 'a');
            ASSERT_EQ(server.write(text.data(), static_cast<uint32_t>(text.size()), 10000), kChannelOk);
        }
    }
    // What the client wrote and nobody read (a client that has gone is
    // not read from: its channel reads as broken).
    std::vector<uint8_t> Unread() const
    {
        // Looks into the shared memory directly: the count of unread bytes is at offset 0 and the
        // read position at offset 8, both 32 bits wide, with the data after the header. The copy
        // is one straight run, so it holds only while the unread bytes do not wrap round the end
        // of the buffer.
        const uint8_t* view = server.readPipe().view();
        int32_t count = 0;
        int32_t position = 0;
        std::memcpy(&count, view, 4);
        std::memcpy(&position, view + 8, 4);
        return std::vector<uint8_t>(view + kChannelHeaderSize + position, view + kChannelHeaderSize + position + count);
    }
    // A failed or timed-out read gives -100, so that the caller's comparison with an expected
    // command fails.
    int32_t NextCommand()
    {
        int32_t command = -1;
        return server.read(&command, 4, 10000) == kChannelOk ? command : -100;
    }

    std::string name;
    CADuplexChannel server;
};

TEST_F(NetClientFileWithServer, FinishSendsFinishedOrAbortAndTheEndOneMoreFinished)
{
    for (bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        // The fixture has run SetUp for the first pass only; the second needs a new channel
        // because the first was closed.
        if (!ok) SetUp();
        // Holds the client back from Release until Finish's command has been read: once the client
        // is gone its channel reads as broken, and that command could no longer be taken.
        std::atomic<int> step{0};
        std::thread client([&] {
            CRNetClientFile* file = new CRNetClientFile(name.c_str(), -1, kPreviewPicture);
            EXPECT_TRUE(file->IsOpen());
            EXPECT_EQ(file->Size(), 1234u);
            EXPECT_EQ(file->Name(), std::u16string(4, u'\u6161'));  // "aa" units, last one forced to 0
            file->Finish(ok);
            EXPECT_FALSE(file->IsOpen());
            while (step.load() == 0) usleep(1000);
            file->Release();
        });
        AnswerInfo(5, 1234);
        EXPECT_EQ(NextCommand(), ok ? kPreviewFinished : kPreviewAbort);
        step = 1;
        client.join();
        EXPECT_EQ(Unread(), std::vector<uint8_t>(4, 0));  // one more Finished
        server.close();
    }
}

TEST_F(NetClientFileWithServer, ImplausibleNameLengthsLeaveTheSourceClosed)
{
    // The values lie just outside the accepted range of 1 to 32768 at both ends, and the last is a
    // count whose doubling to bytes would overflow 32 bits.
    for (uint32_t units : {0u, 32769u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(units);
        if (units != 0) SetUp();
        std::thread client([&] {
            CRNetClientFile* file = new CRNetClientFile(name.c_str(), -1, kPreviewPicture);
            EXPECT_FALSE(file->IsOpen());
            file->Release();
        });
        AnswerInfo(units, 10);
        client.join();
        server.close();
    }
}

TEST_F(NetClientFileWithServer, AReplyLongerThanAskedReadsNothingIntoTheBuffer)
{
    std::thread client([&] {
        CRNetClientFile* file = new CRNetClientFile(name.c_str(), -1, kPreviewPicture);
        ASSERT_TRUE(file->IsOpen());
        uint8_t buffer[10];
        // The fill differs from the 0x11 bytes of the reply, so even one copied byte would show.
        std::memset(buffer, 0x77, sizeof buffer);
        EXPECT_EQ(file->ReadAt(buffer, 0, sizeof buffer), -1);
        for (uint8_t byte : buffer) EXPECT_EQ(byte, 0x77);
        // Out of step with the main program: the source has closed.
        EXPECT_FALSE(file->IsOpen());
        EXPECT_EQ(file->ReadAt(buffer, 0, sizeof buffer), -1);
        file->Release();
    });
    AnswerInfo(2, 1000);
    EXPECT_EQ(NextCommand(), kPreviewRead);
    uint8_t rest[12];
    // Takes the remaining 12 bytes of the read request, so that only the destructor's command is
    // left for Unread at the end.
    ASSERT_EQ(server.read(rest, 12, 10000), kChannelOk);
    uint8_t reply[kPreviewHeaderSize];
    // Claims 100 bytes where the client asked for 10.
    EncodePreviewRecord(reply, kPreviewRead, 0, 100);
    // The source closes as soon as it reads the reply's count, so either
    // write may already find it gone.
    const int header = server.write(reply, sizeof reply, 10000);
    EXPECT_TRUE(header == kChannelOk || header == kChannelBroken) << header;
    std::vector<uint8_t> data(100, 0x11);
    const int body = header == kChannelOk ? server.write(data.data(), 100, 10000) : kChannelBroken;
    EXPECT_TRUE(body == kChannelOk || body == kChannelBroken) << body;
    client.join();
    EXPECT_EQ(Unread(), std::vector<uint8_t>(4, 0));  // the destructor's Finished
}

}  // namespace
