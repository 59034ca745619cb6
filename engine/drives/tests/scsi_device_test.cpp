// The SCSI and ATA transports over a canned SG_IO answer: the requests
// that reach the kernel, byte for byte, and what comes back to the caller.
#include "engine/drives/scsi_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/scsi_pass_through_api.h"

namespace {

// Filled from both sides: the test sets the answer before the call, and CannedTransport writes
// down the last request for the test to compare. A direction of -1 means that no request has come
// in yet; the tests expect 0 without a data phase and 1 for a read.
struct Canned {
    int calls = 0;
    std::vector<uint8_t> cdb;
    int direction = -1;
    uint32_t dataLength = 0;
    uint8_t senseCapacity = 0;
    uint32_t timeoutMs = 0;
    // The answer.
    std::vector<uint8_t> data;
    uint8_t status = 0;
    std::vector<uint8_t> sense;
    uint32_t error = 0;
};

void CannedTransport(void* context, int, const ScsiTransportRequest& request, ScsiTransportReply* reply) noexcept
{
    auto* canned = static_cast<Canned*>(context);
    ++canned->calls;
    canned->cdb.assign(request.cdb, request.cdb + request.cdbLength);
    canned->direction = request.direction;
    canned->dataLength = request.dataLength;
    canned->senseCapacity = request.senseCapacity;
    canned->timeoutMs = request.timeoutMs;
    reply->error = canned->error;
    reply->status = canned->status;
    // Hands over no more than the caller has room for: 512 canned bytes against a dataLength of 36
    // would move 36. With nothing to move the copy is skipped, as a command without a data phase
    // may bring no buffer and memcpy must not be given a null pointer.
    const uint32_t n = canned->data.size() < request.dataLength ? uint32_t(canned->data.size()) : request.dataLength;
    if (n != 0) std::memcpy(request.data, canned->data.data(), n);
    reply->transferred = n;
    const uint32_t s =
        canned->sense.size() < request.senseCapacity ? uint32_t(canned->sense.size()) : request.senseCapacity;
    if (s != 0) std::memcpy(request.sense, canned->sense.data(), s);
    reply->senseLength = uint8_t(s);
}

// A handle for the canned transport (any open file will do).
class ScsiTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScsiTransportForTest(CannedTransport, &m_canned);
        m_handle = CreateFileW(u"/proc/self/exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(m_handle, INVALID_HANDLE_VALUE);
    }
    void TearDown() override
    {
        // Runs even when SetUp stopped at its assertion, hence the handle check below. The hook is
        // cleared here because it points to m_canned, which is destroyed with the fixture.
        SetScsiTransportForTest(nullptr, nullptr);
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }

    Canned m_canned;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
};

TEST_F(ScsiTransportTest, InquiryGoesOutByteExactAndItsDataComesBack)
{
    std::vector<uint8_t> inquiry(36, ' ');
    inquiry[0] = 0x00;
    std::memcpy(&inquiry[8], "QMVENDOR", 8);
    std::memcpy(&inquiry[16], "Model Sixteen..", 15);
    m_canned.data = inquiry;

    CRScsiDeviceNTQuery device(m_handle);
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x24, 0x00};
    uint8_t data[96] = {};
    uint8_t sense[32] = {};
    // The length goes in as the room offered and comes out as the bytes received. Offering 36 of
    // the 96 bytes gives a dataLength of 36, the same as the 0x24 in the CDB; the sense length
    // drops from 32 to 0 because no sense was set.
    ScsiBuffer dataBuffer{data, 36};
    ScsiBuffer senseBuffer{sense, sizeof sense};
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{const_cast<uint8_t*>(cdb), 6}, &dataBuffer, &senseBuffer, false), 0);
    EXPECT_EQ(m_canned.calls, 1);
    EXPECT_EQ(m_canned.cdb, std::vector<uint8_t>(cdb, cdb + 6));
    EXPECT_EQ(m_canned.direction, 1);
    EXPECT_EQ(m_canned.dataLength, 36u);
    EXPECT_EQ(m_canned.senseCapacity, kScsiSenseBytes);
    EXPECT_EQ(m_canned.timeoutMs, 200000u);
    EXPECT_EQ(dataBuffer.length, 36u);
    EXPECT_EQ(senseBuffer.length, 0u);
    EXPECT_EQ(std::memcmp(data + 8, "QMVENDOR", 8), 0);
}

TEST_F(ScsiTransportTest, CheckConditionReturnsItsStatusAndSense)
{
    m_canned.status = 2;
    m_canned.sense = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0xAA, 0xBB};
    CRScsiDeviceNTQuery device(m_handle);
    const uint8_t cdb[10] = {0x25};
    uint8_t sense[8] = {};
    ScsiBuffer senseBuffer{sense, sizeof sense};
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{const_cast<uint8_t*>(cdb), 10}, nullptr, &senseBuffer, false), 2);
    EXPECT_EQ(m_canned.direction, 0);  // no data phase
    // The canned sense is longer than the 8 bytes offered, so it is cut and the length reports
    // what was stored.
    EXPECT_EQ(senseBuffer.length, sizeof sense);
    EXPECT_EQ(sense[2], 0x05);
}

TEST_F(ScsiTransportTest, RefusedCdbsNeverReachTheDevice)
{
    CRScsiDeviceNTQuery device(m_handle);
    // One byte more than the 16 that IdentifyGoesOutAsSatPassThrough16 sends. The call count below
    // shows that this length, a null CDB and an empty one are turned down before the transport.
    uint8_t cdb[17] = {0x12};
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{cdb, 17}, nullptr, nullptr, false), kScsiStatusFailed);
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{nullptr, 6}, nullptr, nullptr, false), kScsiStatusFailed);
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{cdb, 0}, nullptr, nullptr, false), kScsiStatusFailed);
    EXPECT_EQ(m_canned.calls, 0);
    // A failed transport is the failure value too.
    m_canned.error = 1117;
    // A valid length now reaches the transport, as the count of 1 shows, so the failure value
    // comes from the reply's error and not from the checks before it.
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{cdb, 6}, nullptr, nullptr, false), kScsiStatusFailed);
    EXPECT_EQ(m_canned.calls, 1);
    CRScsiDeviceNTQuery closed(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(closed.IsValid());
    EXPECT_EQ(closed.ExecuteCdb(ScsiBuffer{cdb, 6}, nullptr, nullptr, false), kScsiStatusFailed);
}

TEST_F(ScsiTransportTest, IdentifyGoesOutAsSatPassThrough16)
{
    std::vector<uint8_t> identify(512);
    // Any 256 bytes in a row differ from one another, because 7 is odd: index 37 gives 259, stored
    // as 3. A transfer shifted by a few bytes would fail the comparison.
    for (size_t i = 0; i < identify.size(); ++i) identify[i] = uint8_t(i * 7);
    m_canned.data = identify;
    uint8_t buffer[512] = {};
    const uint8_t address[4] = {1, 2, 3, 4};
    EXPECT_EQ(SendAtaPassThrough(m_handle, address, 0xEC, 0, buffer, sizeof buffer), 512u);
    // Byte 4 carries the features value and byte 14 the command, as the later checks show.
    const std::vector<uint8_t> expected = {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00,
                                           0x00, 0x00, 0x4F, 0x00, 0xC2, 0x00, 0xEC, 0x00};
    EXPECT_EQ(m_canned.cdb, expected);
    EXPECT_EQ(m_canned.direction, 1);
    EXPECT_EQ(m_canned.dataLength, 512u);
    EXPECT_EQ(m_canned.timeoutMs, 200000u);
    EXPECT_EQ(std::memcmp(buffer, identify.data(), 512), 0);

    // A SMART READ DATA style command keeps its features byte.
    SendAtaPassThrough(m_handle, nullptr, 0xB0, 0xD0, buffer, sizeof buffer);
    EXPECT_EQ(m_canned.cdb[4], 0xD0);
    EXPECT_EQ(m_canned.cdb[14], 0xB0);

    // A command the drive rejects answers nothing.
    m_canned.status = 2;
    // The canned data is still set, so the transport moves 512 bytes here too; the status alone
    // turns the result into 0.
    EXPECT_EQ(SendAtaPassThrough(m_handle, nullptr, 0xEC, 0, buffer, sizeof buffer), 0u);
    EXPECT_EQ(SendAtaPassThrough(m_handle, nullptr, 0xEC, 0, nullptr, 512), 0u);
    EXPECT_EQ(SendAtaPassThrough(m_handle, nullptr, 0xEC, 0, buffer, 0), 0u);
}

TEST(ScsiTransportReal, PlainFileHasNoPassThrough)
{
    HANDLE file = CreateFileW(u"/proc/self/exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // No fixture here, so the canned hook is not in place and the command goes to the real
    // transport, which a plain file cannot serve. The failure shows as kScsiStatusFailed, false or
    // 0 bytes, depending on the call.
    CRScsiDeviceNTQuery device(file);
    const uint8_t cdb[6] = {0x12, 0, 0, 0, 36, 0};
    uint8_t data[36];
    ScsiBuffer dataBuffer{data, 36};
    EXPECT_EQ(device.ExecuteCdb(ScsiBuffer{const_cast<uint8_t*>(cdb), 6}, &dataBuffer, nullptr, false),
              kScsiStatusFailed);
    uint8_t address[4];
    EXPECT_FALSE(device.GetAddress(address));
    uint8_t buffer[512];
    EXPECT_EQ(SendAtaPassThrough(file, nullptr, 0xEC, 0, buffer, 512), 0u);
    CloseHandle(file);
}

}  // namespace
