/*
 * Reads published devices back through GStreamer, as a demuxer would, and compares the answers
 * with known bytes. A Publication takes a QIODevice and gives out an address; PulledSource turns
 * that address into an element and pulls ranges straight from its source pad, with no pipeline
 * around it. The address is the only link between the two, so a withdrawn publication shows in the
 * next read. Reads are tried both without a pacer and with one, where they depend on this thread
 * serving events.
 */
#include "platform/media/device_source.h"

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QTest>

#include <gst/gst.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    // The low byte of i * 7 repeats every 256 bytes; i >> 8 sets neighbouring blocks apart, so
    // bytes from one block cannot pass for the next. Byte 0 is 0, while byte 256 is 1792 ^ 1 =
    // 1793, stored as 1.
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7) ^ (i >> 8));
    return bytes;
}

std::unique_ptr<QIODevice> OpenBuffer(const QByteArray& bytes)
{
    auto buffer = std::make_unique<QBuffer>();
    // QBuffer takes new data only while closed, so this comes before open.
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

// A random-access device whose every read fails.
class FailingDevice final : public QIODevice {
public:
    FailingDevice() { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return false; }
    // Large enough that a 100-byte read at 0 lies inside the device: the failure then comes from
    // readData, not from the end.
    qint64 size() const override { return 1000; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64) override { return -1; }
};

// The element made from a publication's address, its source pad activated
// in pull mode, as a demuxer reads it.
class PulledSource {
public:
    explicit PulledSource(const QUrl& url)
    {
        element = gst_element_make_from_uri(GST_URI_SRC, url.toEncoded().constData(), nullptr, nullptr);
        // A refused address leaves pad null and active false; the tests assert active before they
        // pull, as Pull needs the pad.
        if (element == nullptr) return;
        pad = gst_element_get_static_pad(element, "src");
        active = gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, TRUE) != FALSE;
    }
    ~PulledSource()
    {
        // The pad stops before its reference goes, and GStreamer wants an element in the NULL
        // state before its last reference is dropped.
        if (active) gst_pad_activate_mode(pad, GST_PAD_MODE_PULL, FALSE);
        if (pad != nullptr) gst_object_unref(pad);
        if (element != nullptr) {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        }
    }
    // The bytes at offset, or the flow result when it is not OK.
    GstFlowReturn Pull(guint64 offset, guint size, QByteArray* bytes, guint64* bufferOffset = nullptr)
    {
        GstBuffer* buffer = nullptr;
        const GstFlowReturn result = gst_pad_get_range(pad, offset, size, &buffer);
        // On any other result there is no buffer to release, and bytes keeps its old content.
        if (result != GST_FLOW_OK) return result;
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        *bytes = QByteArray(reinterpret_cast<const char*>(map.data), static_cast<qsizetype>(map.size));
        gst_buffer_unmap(buffer, &map);
        // Read before the unref below, which may free the buffer.
        if (bufferOffset != nullptr) *bufferOffset = GST_BUFFER_OFFSET(buffer);
        gst_buffer_unref(buffer);
        return result;
    }
    GstElement* element = nullptr;
    GstPad* pad = nullptr;
    bool active = false;
};

class DeviceSource : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(device_source::RegisterDeviceSource()); }
};

TEST_F(DeviceSource, EachReadAnswersTheBytesOfTheOffsetItAsksFor)
{
    const QByteArray bytes = Pattern(100000);
    device_source::Publication publication(OpenBuffer(bytes));
    EXPECT_EQ(device_source::PublishedCount(), 1u);
    PulledSource source(publication.Url());
    ASSERT_TRUE(source.active);
    struct Case {
        guint64 offset;
        guint size;
        GstFlowReturn flow;
        int length;  // bytes answered
    };
    // Out of order and back again, as a demuxer jumps between its index and
    // its samples; cut at the end; nothing past it.
    const Case cases[] = {
        {50000, 4096, GST_FLOW_OK, 4096}, {0, 16, GST_FLOW_OK, 16},      {99990, 100, GST_FLOW_OK, 10},
        {49990, 20, GST_FLOW_OK, 20},     {100000, 10, GST_FLOW_EOS, 0}, {1, 99999, GST_FLOW_OK, 99999},
        {200000, 10, GST_FLOW_EOS, 0},    {77777, 1, GST_FLOW_OK, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " +" << c.size);
        QByteArray got;
        guint64 bufferOffset = 0;
        ASSERT_EQ(source.Pull(c.offset, c.size, &got, &bufferOffset), c.flow);
        if (c.flow != GST_FLOW_OK) continue;
        EXPECT_EQ(bufferOffset, c.offset);
        // At 99990 only 100000 - 99990 = 10 of the 100 bytes asked for remain, and the answer is
        // shortened, not refused.
        EXPECT_EQ(got.size(), c.length);
        EXPECT_TRUE(got == bytes.mid(static_cast<qsizetype>(c.offset), c.length));
    }
}

TEST_F(DeviceSource, APacedReadWaitsForThePacersThreadAndAFlushEndsTheWait)
{
    const QByteArray bytes = Pattern(1000);
    QObject pacer;  // this thread's
    device_source::Publication publication(OpenBuffer(bytes), &pacer);
    PulledSource source(publication.Url());
    ASSERT_TRUE(source.active);
    // 1 stands for no answer yet: GST_FLOW_OK is 0 and the failures are negative.
    std::atomic<int> result{1};
    const auto pull = [&](guint64 offset) {
        return std::thread([&source, &result, offset] {
            QByteArray got;
            result = source.Pull(offset, 16, &got);
        });
    };
    // This thread serves no events: the read waits, only the flush lets it
    // go, and it reads nothing.
    std::thread waiting = pull(0);
    // Sleeps instead of using QTest::qWait, which would serve events and let the read through. It
    // gives up after about 10 s, or early if the read returned without waiting.
    for (int i = 0; i < 10000 && device_source::PacedReadsWaiting() == 0 && result.load() == 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(device_source::PacedReadsWaiting(), 1u);
    gst_pad_send_event(source.pad, gst_event_new_flush_start());
    waiting.join();
    EXPECT_EQ(result.load(), GST_FLOW_FLUSHING);
    // Ends the flushing state, without which the next pull would be turned away too.
    gst_pad_send_event(source.pad, gst_event_new_flush_stop(TRUE));
    // Served, the read answers.
    result = 1;
    std::thread served = pull(16);
    // qWaitFor serves this thread's events, which is what the paced read waits for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != 1; }, 10000));
    served.join();
    EXPECT_EQ(result.load(), GST_FLOW_OK);
}

TEST_F(DeviceSource, AFailedOrWithdrawnDeviceFailsTheReadAndAnUnknownAddressIsRefused)
{
    {
        device_source::Publication publication(std::make_unique<FailingDevice>());
        PulledSource source(publication.Url());
        ASSERT_TRUE(source.active);
        QByteArray got;
        EXPECT_EQ(source.Pull(0, 100, &got), GST_FLOW_ERROR);
    }
    {
        auto publication = std::make_unique<device_source::Publication>(OpenBuffer(Pattern(1000)));
        PulledSource source(publication->Url());
        ASSERT_TRUE(source.active);
        QByteArray got;
        ASSERT_EQ(source.Pull(0, 100, &got), GST_FLOW_OK);
        const QUrl url = publication->Url();
        publication.reset();
        EXPECT_EQ(device_source::PublishedCount(), 0u);
        EXPECT_EQ(source.Pull(100, 100, &got), GST_FLOW_ERROR) << "the device is gone, its bytes with it";
        EXPECT_EQ(gst_element_make_from_uri(GST_URI_SRC, url.toEncoded().constData(), nullptr, nullptr), nullptr)
            << "a withdrawn address names nothing";
    }
    // Besides 0 and a non-number, one address has its number in the host's place and one exceeds
    // the largest unsigned 64-bit value, 18446744073709551615.
    for (const char* uri : {"qmdevice:///0", "qmdevice:///x1", "qmdevice://1", "qmdevice:///99999999999999999999"}) {
        SCOPED_TRACE(uri);
        EXPECT_EQ(gst_element_make_from_uri(GST_URI_SRC, uri, nullptr, nullptr), nullptr);
    }
    EXPECT_TRUE(device_source::Publication(nullptr).Url().isEmpty());
}

}  // namespace
