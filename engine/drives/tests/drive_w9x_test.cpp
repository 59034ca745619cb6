/*
 * Runs the Windows 9x drive objects against a fake transport that records the requests sent to it
 * and serves sectors from images in memory. A test stocks the fake with device records or INT 13h
 * parameters, describes one drive as an info set, creates the object from it, and then compares
 * the bytes read, the infos filled in and the recorded requests. The fake has to be stocked before
 * creation, because set-up already queries the device. The recorded requests are cleared after
 * creation wherever a test counts those of a single transfer. Reads through VWIN32 run on a thread
 * with a low stack, since their register fields hold 32-bit addresses.
 */
#include "engine/drives/drive_w9x.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/drives/drive_wnt.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/tests/w9x_test_support.h"
#include "engine/drives/volume_locator.h"
#include "engine/io/io_from_description.h"
#include "engine/io/io_hook.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/path_mapping.h"
#include "testsupport/scratch_dir.h"

namespace {

using w9x_test::Dword;
using w9x_test::FakeW9xTransport;
using w9x_test::IosRecord;
using w9x_test::LogLines;
using w9x_test::kSector;
using w9x_test::PatternImage;
using w9x_test::RecordSpec;
using w9x_test::ScopedTransport;
using w9x_test::Text;

// The query's result is ignored, so a failed query shows as `absent`. The INT 13h test relies on
// this when it expects ~0ull for a DI_PART_SIZE that was not set.
uint64_t Qword(IRInfos* infos, InfoId id, uint64_t absent = ~0ull)
{
    uint64_t value = absent;
    QueryInfoQword(infos, id, value);
    return value;
}

// Whole 32-bit words are copied and a tail of one to three bytes is dropped, so 18 bytes give 4
// words. The memcpy avoids any demand on the alignment of the info's bytes.
std::vector<uint32_t> Words(IRInfos* infos, InfoId id)
{
    CInfoBytes bytes(infos, id);
    std::vector<uint32_t> words(bytes.Count() / 4);
    std::memcpy(words.data(), bytes.Data(), words.size() * 4);
    return words;
}

// The status records of these tests fail on the first error, so the
// status reaches the caller (the process-wide policy may fill and skip).
uint32_t FailHook(IoRequest*) noexcept { return kIoHookFail; }

// The hook is set in the constructor, so each status declared with this type has it. Tests that
// expect a certain statusCode use it; transfers expected to succeed pass a null status instead.
struct FailingStatus : CRIoStatus {
    FailingStatus() { hook = &FailHook; }
};

// The empty buffer receives no data; the return value alone tells whether the info is there.
bool Has(IRInfos* infos, InfoId id) { return infos->GetInfo(id, CBufRef()); }

// `key` selects how the drive is addressed (IOS device, INT 13h unit or logical drive) and `value`
// is its number there. The tests use type 16 for physical and 17 for logical drives; mode bit 1
// allows reads, and 3 allows reads and writes.
if_ptr<IRInfosRW> DriveInfos(uint32_t type, InfoId key, uint32_t value, uint32_t mode = 1, uint32_t osType = 1)
{
    if_ptr<IRInfosRW> infos(CreateObjInfos(type, 0, u"W9x drive"));
    SetInfoDword(infos.get(), key, &value);
    SetInfoDword(infos.get(), DI_ACCESS_MODE, &mode);
    SetInfoDword(infos.get(), DI_OS_DRIVE_TYPE, &osType);
    return infos;
}

// `first` and `count` are in sectors, not bytes. The range must lie within the image, which holds
// 64 sectors in these tests; sectors 3 to 5 are the bytes 1536 to 3071.
std::vector<uint8_t> Sectors(const std::vector<uint8_t>& image, uint32_t first, uint32_t count)
{
    return std::vector<uint8_t>(image.begin() + first * kSector, image.begin() + (first + count) * kSector);
}

// `fake` refers into `t`, so `t` has to stay declared before it: members are initialized in the
// order of their declaration.
class W9xDrive : public ::testing::Test {
protected:
    void SetUp() override { RegisterDrivesLibrary(); }

    // A physical IOS disk (device 0) of 64 sectors, and a logical device
    // (device 1) of drive C:.
    void AddDevices()
    {
        // The position in `records` is the device number, and `images` is keyed by the same
        // number. This record must therefore be pushed first to be device 0.
        RecordSpec disk;
        disk.deviceName = "ESDI_506";
        disk.biosUnit = 0x80;
        fake.records.push_back(IosRecord(disk));
        fake.images[0] = PatternImage(64);
        // Letter 2 counts from A = 0 and so means C:. The start of 63 sectors is what the lock
        // test later reads back as DI_PART_PAR_OFS, 63 * 512 = 32256 bytes.
        RecordSpec volume;
        volume.physical = false;
        volume.typeOrLetter = 2;
        volume.partitionStart = 63;
        fake.records.push_back(IosRecord(volume));
        fake.images[1] = PatternImage(64);
    }

    ScopedTransport t;
    FakeW9xTransport& fake = t.fake;
};

TEST_F(W9xDrive, AnIosDiskOpensThroughTheFactoryAndReadsThroughThePackets)
{
    AddDevices();
    fake.caps[4] |= kHdioCapFastTransfers;
    if_ptr<IRInfosRW> infos = DriveInfos(16, DI_W9X_HBW9_NUM, 0);
    if_ptr<IRIO> io(CreateIoFromInfos(infos.get(), nullptr));
    ASSERT_TRUE(io);
    EXPECT_EQ(Text(infos.get(), DI_DRIVER_NAME), u"Win9x\\IOS\\ESDI_506");
    EXPECT_EQ(Dword(infos.get(), DI_SECSIZE), 512u);
    // The first two words are shifts for the largest transfer and its limit, 2^15 = 32 KiB here;
    // the last is the sector shift, 2^9 = 512.
    EXPECT_EQ(Words(infos.get(), DI_CONTROL), (std::vector<uint32_t>{15, 15, 1, 9}));
    // The size comes from the reported geometry, 51609600 bytes, and not from the image, which has
    // just 64 sectors. Reads in the tests must stay within those 64.
    EXPECT_EQ(Qword(infos.get(), DI_SIZE), 100ull * 16 * 63 * 512);
    EXPECT_TRUE(Has(infos.get(), DI_GEOMETRY_OS));
    EXPECT_FALSE(Has(infos.get(), DI_PART_SIZE));
    // The first sector was copied at set-up.
    CInfoBytes first(infos.get(), DI_BOOT_SEC_BIN_HDD);
    EXPECT_EQ(std::vector<uint8_t>(first.Data(), first.Data() + first.Count()), Sectors(fake.images[0], 0, 1));

    // Creation has already read the first sector, so its requests are dropped before the one read
    // is counted.
    fake.hdioCalls.clear();
    std::vector<uint8_t> buffer(3 * kSector);
    ASSERT_EQ(io->Read(buffer.data(), 3 * kSector, uint32_t(buffer.size()), nullptr), buffer.size());
    EXPECT_EQ(buffer, Sectors(fake.images[0], 3, 3));
    ASSERT_EQ(fake.hdioCalls.size(), 1u);
    EXPECT_EQ(fake.hdioCalls[0].code, kHdioIosRead);
    // The packet carries the start sector from byte 0 and the sector count from byte 8, low byte
    // first. Byte offset 1536 and length 1536 thus become 3 and 3.
    EXPECT_EQ(fake.hdioCalls[0].in, (std::vector<uint8_t>{3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(fake.hdioCalls[0].outSize, 3 * kSector);

    if_ptr<IRInterface> extension(io->QueryInterface(IID_IRDriveExtension));
    EXPECT_TRUE(extension);
    if_ptr<IRInterface> lock(io->QueryInterface(IID_IRVolumeLock));
    EXPECT_FALSE(lock) << "a physical device has no volume lock";
}

// The driver name: the device's own name (OEM code page 437 by default),
// else "Physical".
TEST_F(W9xDrive, ThePhysicalDriverNameComesFromTheDeviceName)
{
    RecordSpec named;
    // The literal is split after \x81 because a hex escape takes in all hex digits that follow,
    // and B and E are hex digits. Byte 0x81 is U+00FC in code page 437.
    named.deviceName =
        "\x81"
        "BER";
    RecordSpec unnamed;
    fake.records = {IosRecord(named), IosRecord(unnamed)};
    fake.images[0] = PatternImage(64);
    fake.images[1] = PatternImage(64);
    const std::pair<uint32_t, std::u16string> cases[] = {{0, u"Win9x\\IOS\\\u00FCBER"}, {1, u"Win9x\\IOS\\Physical"}};
    for (const auto& [device, name] : cases) {
        if_ptr<IRInfosRW> infos = DriveInfos(16, DI_W9X_HBW9_NUM, device);
        // The object is a temporary that is gone at the end of this statement. The name is still
        // there to check because creation wrote it into the infos.
        ASSERT_TRUE(if_ptr<IRIO>(CreateDriveW9xIos(infos.get())));
        EXPECT_EQ(Text(infos.get(), DI_DRIVER_NAME), name);
    }
}

TEST_F(W9xDrive, TransfersNeedTheirAccessBitAndMapVxdErrors)
{
    AddDevices();
    // Mode 0 allows neither direction. The object is still created; the refusal comes at the
    // transfer, before any request is sent.
    if_ptr<IRInfosRW> infos = DriveInfos(17, DI_W9X_HBW9_NUM, 1, 0);
    if_ptr<IRIO> io(CreateDriveW9xIos(infos.get()));
    ASSERT_TRUE(io);
    fake.hdioCalls.clear();
    std::vector<uint8_t> buffer(kSector);
    FailingStatus status;
    EXPECT_EQ(io->Read(buffer.data(), 0, kSector, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusW9xNoReadAccess);
    // A second status keeps the write's code from being confused with the one left by the read.
    FailingStatus writeStatus;
    EXPECT_EQ(io->Write(buffer.data(), 0, kSector, &writeStatus), 0u);
    EXPECT_EQ(writeStatus.statusCode, kStatusW9xNoWriteAccess);
    EXPECT_TRUE(fake.hdioCalls.empty());

    uint32_t mode = 3;
    SetInfoDword(infos.get(), DI_ACCESS_MODE, &mode);
    // The changed mode is tested on a second object created from the same infos, while the first
    // is still open.
    if_ptr<IRIO> rw(CreateDriveW9xIos(infos.get()));
    ASSERT_TRUE(rw);
    EXPECT_EQ(rw->GetAccessMode() & 3, 3u);
    std::vector<uint8_t> ones(kSector, 0xEE);
    ASSERT_EQ(rw->Write(ones.data(), 5 * kSector, kSector, nullptr), kSector);
    EXPECT_EQ(Sectors(fake.images[1], 5, 1), ones);

    fake.transferError = 0xD0573917;
    FailingStatus failed;
    EXPECT_EQ(rw->Read(buffer.data(), 0, kSector, &failed), 0u);
    EXPECT_EQ(failed.statusCode, kStatusMediaRemoved);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    // What follows the parenthesis is left open.
    EXPECT_EQ(std::u16string(failed.statusText).rfind(u"Media removed from device (", 0), 0u);
}

// Sectors 0 to 15 are answered with zeros without asking the device, and a read across sector 16
// is split there.
TEST_F(W9xDrive, ACdRomReadsNothingBelowSector16)
{
    RecordSpec cd;
    cd.typeOrLetter = 5;
    fake.records.push_back(IosRecord(cd));
    fake.images[0] = PatternImage(64);
    if_ptr<IRInfosRW> infos = DriveInfos(16, DI_W9X_HBW9_NUM, 0, 1, 3);
    if_ptr<IRIO> io(CreateIoFromInfos(infos.get(), nullptr));
    ASSERT_TRUE(io);
    fake.hdioCalls.clear();

    // The buffer starts as 0x5A, so zeros found afterwards must have been written by the read.
    std::vector<uint8_t> buffer(8 * kSector, 0x5A);
    // Sectors 12 to 19 are asked for: 12 to 15 become zeros and 16 to 19 come from the device,
    // hence one request with start 16 and count 4.
    ASSERT_EQ(io->Read(buffer.data(), 12 * kSector, uint32_t(buffer.size()), nullptr), buffer.size());
    std::vector<uint8_t> expected(4 * kSector, 0);
    const auto device = Sectors(fake.images[0], 16, 4);
    expected.insert(expected.end(), device.begin(), device.end());
    EXPECT_EQ(buffer, expected);
    ASSERT_EQ(fake.CountHdio(kHdioIosRead), 1u);
    EXPECT_EQ(fake.hdioCalls[0].in[0], 16u);
    EXPECT_EQ(fake.hdioCalls[0].in[8], 4u);

    fake.hdioCalls.clear();
    std::vector<uint8_t> low(4 * kSector, 0x5A);
    ASSERT_EQ(io->Read(low.data(), 0, uint32_t(low.size()), nullptr), low.size());
    EXPECT_EQ(low, std::vector<uint8_t>(4 * kSector, 0));
    EXPECT_TRUE(fake.hdioCalls.empty());
}

TEST_F(W9xDrive, Int13UnitsCountTotalSectorsOnlyBeyondTheChsProduct)
{
    struct Case {
        uint32_t total;
        bool counted;
    };
    // The geometry gives 16 * 10 * 63 = 10080 sectors. A total of 20000 exceeds that and sets
    // DI_PART_SIZE; 5000 does not, and the info stays absent.
    for (const Case& c : {Case{20000, true}, Case{5000, false}}) {
        fake.int13[0x82] = w9x_test::Int13Params(512, 16, 10, 63, c.total, 0x30);
        fake.int13Images[0x82] = PatternImage(64);
        if_ptr<IRInfosRW> infos = DriveInfos(16, DI_INT13_DEV_NUM, 0x82);
        if_ptr<IRIO> io(CreateIoFromInfos(infos.get(), nullptr));
        ASSERT_TRUE(io);
        EXPECT_EQ(Text(infos.get(), DI_DRIVER_NAME), u"Win9x\\Int13");
        // Shift 11 limits a transfer to 2 KiB, and 12 asks for buffers aligned to 4096 bytes.
        EXPECT_EQ(Words(infos.get(), DI_CONTROL), (std::vector<uint32_t>{11, 11, 12, 9}));
        EXPECT_EQ(Dword(infos.get(), DI_W9X_EINT13_REV), 0x30u);
        EXPECT_TRUE(Has(infos.get(), DI_GEOMETRY_BIOS));
        EXPECT_EQ(Qword(infos.get(), DI_PART_SIZE), c.counted ? uint64_t(c.total) * 512 : ~0ull) << c.total;
        if_ptr<IRInterface> lock(io->QueryInterface(IID_IRVolumeLock));
        EXPECT_FALSE(lock);
    }
    if_ptr<IRInfosRW> infos = DriveInfos(16, DI_INT13_DEV_NUM, 0x82);
    if_ptr<IRIO> io(CreateDriveW9xI13(infos.get()));
    ASSERT_TRUE(io);
    fake.hdioCalls.clear();
    // 2 KiB transfers: eight sectors take two packets.
    auto* buffer = static_cast<uint8_t*>(std::aligned_alloc(4096, 8 * kSector));
    // The buffer is aligned to 4096 bytes as the control record asks, and its 4096 bytes are split
    // by the 2 KiB limit alone.
    ASSERT_EQ(io->Read(buffer, 8 * kSector, 8 * kSector, nullptr), 8 * kSector);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8 * kSector), Sectors(fake.int13Images[0x82], 8, 8));
    std::free(buffer);
    ASSERT_EQ(fake.hdioCalls.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto& in = fake.hdioCalls[i].in;
        ASSERT_EQ(in.size(), kInt13TransferPacketSize);
        // The start sectors are 8 and 12, with four sectors each. The unit number sits at byte 12,
        // and the unit's parameters follow from byte 13.
        EXPECT_EQ(in[0], 8 + 4 * i);
        EXPECT_EQ(in[8], 4u);
        EXPECT_EQ(in[12], 0x82u);
        EXPECT_EQ(std::vector<uint8_t>(in.begin() + 13, in.end()), fake.int13[0x82]);
    }
    // Without the unit's parameters there is no object.
    if_ptr<IRInfosRW> missing = DriveInfos(16, DI_INT13_DEV_NUM, 0x83);
    EXPECT_FALSE(if_ptr<IRIO>(CreateDriveW9xI13(missing.get())));
}

TEST_F(W9xDrive, NothingOpensOverTheAbsentTransport)
{
    AddDevices();
    fake.int13[0x80] = w9x_test::Int13Params(512, 16, 10, 63, 0, 0);
    // The devices are stocked first, so a failure to open can come only from the removed
    // transport.
    SetW9xTransport(nullptr);
    if_ptr<IRInfosRW> ios = DriveInfos(16, DI_W9X_HBW9_NUM, 0);
    if_ptr<IRInfosRW> i13 = DriveInfos(16, DI_INT13_DEV_NUM, 0x80);
    if_ptr<IRInfosRW> log = DriveInfos(17, DI_W9X_LOG_NUM, 2);
    EXPECT_FALSE(if_ptr<IRIO>(CreateIoFromInfos(ios.get(), nullptr)));
    EXPECT_FALSE(if_ptr<IRIO>(CreateIoFromInfos(i13.get(), nullptr)));
    EXPECT_FALSE(if_ptr<IRIO>(CreateIoFromInfos(log.get(), nullptr)));
    EXPECT_TRUE(fake.hdioCalls.empty());
}

TEST_F(W9xDrive, TheVolumeLockIsCountedAndMarkedInTheInfos)
{
    AddDevices();
    if_ptr<IRInfosRW> infos = DriveInfos(17, DI_W9X_HBW9_NUM, 1);
    if_ptr<IRIO> io(CreateDriveW9xIos(infos.get()));
    ASSERT_TRUE(io);
    EXPECT_EQ(Text(infos.get(), DI_DRIVER_NAME), u"Win9x\\IOS\\Logical");
    EXPECT_EQ(Qword(infos.get(), DI_PART_PAR_OFS), 63ull * 512);
    if_ptr<IRVolumeLock> lock(static_cast<IRVolumeLock*>(io->QueryInterface(IID_IRVolumeLock)));
    ASSERT_TRUE(lock);
    // Drive C: is 3 in EBX, counted from A = 1, while its device record uses 2, counted from 0.
    auto sent = [&](uint32_t ecx) {
        size_t n = 0;
        for (const auto& c : fake.vwinCalls) n += c.in.ecx == ecx && c.in.ebx == 3 ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(lock->Lock());
    EXPECT_TRUE(lock->Lock());
    EXPECT_EQ(sent(0x084A), 2u);
    EXPECT_TRUE(lock->Unlock());
    EXPECT_TRUE(Has(infos.get(), DI_VOLUME_LOCKED));
    // The first Unlock only lowers the count. Both 0x086A requests go out with the last one, which
    // also removes DI_VOLUME_LOCKED.
    EXPECT_EQ(sent(0x086A), 0u);
    EXPECT_TRUE(lock->Unlock());
    EXPECT_FALSE(Has(infos.get(), DI_VOLUME_LOCKED));
    EXPECT_EQ(sent(0x086A), 2u);
    EXPECT_EQ(VolumeLockCount(3), 0u);

    fake.vwin32Open = false;
    EXPECT_FALSE(lock->Lock());
}

TEST_F(W9xDrive, ResetAnswersFalseAndLogsItsMessagesOnce)
{
    AddDevices();
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    // The switch is on just during creation and is put back before the assertion can leave the
    // test. The resets below still log their attempts, so the object keeps the value it was
    // created with.
    config->enableReset.store(1);
    if_ptr<IRInfosRW> infos = DriveInfos(16, DI_W9X_HBW9_NUM, 0);
    if_ptr<IRIO> io(CreateDriveW9xIos(infos.get()));
    config->enableReset.store(0);
    ASSERT_TRUE(io);
    if_ptr<IRDriveExtension> extension(static_cast<IRDriveExtension*>(io->QueryInterface(IID_IRDriveExtension)));
    ASSERT_TRUE(extension);
    LogLines log;
    fake.hdioCalls.clear();
    EXPECT_FALSE(extension->Reset());
    EXPECT_EQ(LogLines::lines, (std::vector<std::u16string>{u"Performing device reset", u"Performing bus reset",
                                                            u"Disk W9x drive controller don't support reset command"}));
    EXPECT_FALSE(extension->Reset());
    // The count stays at 3: the second Reset fails without trying or logging again.
    EXPECT_EQ(LogLines::lines.size(), 3u);
    EXPECT_TRUE(fake.hdioCalls.empty()) << "no reset request reaches the device";
    EXPECT_TRUE(extension->Flush());
    EXPECT_EQ(extension->ScsiCommand(ScsiBuffer{}, nullptr, nullptr, false), kScsiStatusFailed);
    // No IDE address: the ATA command is refused before the VxD.
    uint8_t identify[512];
    EXPECT_EQ(extension->AtaCommand(0xEC, 0, identify, sizeof identify), 0u);
    EXPECT_TRUE(fake.hdioCalls.empty());
}

// Runs fn on a thread whose stack lies below 4 GiB, where the VWIN32
// calls' packets and records get addresses their 32-bit fields can hold.
#ifdef MAP_32BIT
bool RunWithLowStack(const std::function<void()>& fn)
{
    // The return value tells only that the thread ran. Callers pass their results out through
    // captured variables and check them after the join.
    constexpr size_t kStack = 1 << 20;
    void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    if (stack == MAP_FAILED) return false;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStack);
    pthread_t thread;
    auto body = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    // The stack may be unmapped only after the join; the thread would otherwise lose the memory it
    // runs on. The join also keeps `fn`, passed by address, valid for the thread's whole life.
    munmap(stack, kStack);
    return started;
}
#endif

class W9xLogicalDrive : public W9xDrive {
protected:
    void SetUp() override
    {
        W9xDrive::SetUp();
        // A folder of its own: the shards of this binary share TEST_TMPDIR.
        m_root = testsupport::MakeScratchFolder("w9x_drive_c");
        ASSERT_FALSE(m_root.empty());
        ASSERT_TRUE(SetDriveLetterMapping(u'C', m_root.c_str()));
        fake.volume = PatternImage(64);
        fake.paramsTotal = 64;
    }
    // GoogleTest calls TearDown even after a fatal failure in SetUp, so m_root may still be empty
    // here.
    void TearDown() override
    {
        ClearDriveLetterMappings();
        if (!m_root.empty()) rmdir(m_root.c_str());
    }
    std::string m_root;
};

TEST_F(W9xLogicalDrive, ReadsThroughTheDiskIoPacketWhenAddressesFit)
{
#ifndef MAP_32BIT
    GTEST_SKIP() << "no mappings below 4 GiB on this architecture";
#else
    // The buffer needs a low address as well as the stack, because the packet holds its address in
    // 32 bits.
    auto* buffer = static_cast<uint8_t*>(
        mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0));
    ASSERT_NE(buffer, MAP_FAILED);
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    struct Case {
        uint32_t extApi;
        uint32_t code;
        uint32_t eax;
        uint32_t edx;
    };
    // With the extended interface the drive is 3 in EDX, counted from 1; with INT 25h it is 2 in
    // EAX, counted from 0. In both, ECX of 0xFFFFFFFF announces a packet in place of plain
    // registers.
    for (const Case& c : {Case{1, kVwin32DiocDriveInfo, 0x7305, 3}, Case{0, kVwin32DiocInt25, 2, 0}}) {
        config->win9xExtApi.store(c.extApi);
        fake.vwinCalls.clear();
        if_ptr<IRInfosRW> infos = DriveInfos(17, DI_W9X_LOG_NUM, 2);
        bool opened = false;
        uint32_t got = 0;
        ASSERT_TRUE(RunWithLowStack([&] {
            if_ptr<IRIO> io(CreateIoFromInfos(infos.get(), nullptr));
            opened = bool(io);
            if (io) got = io->Read(buffer, 2 * kSector, 2 * kSector, nullptr);
        }));
        ASSERT_TRUE(opened);
        EXPECT_EQ(got, 2 * kSector);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 2 * kSector), Sectors(fake.volume, 2, 2));
        EXPECT_EQ(Text(infos.get(), DI_DRIVER_NAME), u"Win9x\\VWin32");
        EXPECT_EQ(Text(infos.get(), DI_NAME), u"C:");
        EXPECT_EQ(Dword(infos.get(), DI_INT13_DEV_NUM), 0x81u);
        EXPECT_EQ(Qword(infos.get(), DI_PART_PAR_OFS), 63ull * 512);
        EXPECT_EQ(Qword(infos.get(), DI_PART_SIZE), 64ull * 512);
        ASSERT_FALSE(fake.vwinCalls.empty());
        const w9x_test::VwinCall& read = fake.vwinCalls.back();
        EXPECT_EQ(read.code, c.code);
        EXPECT_EQ(read.in.eax, c.eax);
        EXPECT_EQ(read.in.edx, c.edx);
        EXPECT_EQ(read.in.ecx, 0xFFFFFFFFu);
        EXPECT_EQ(read.in.esi, 0u);
        EXPECT_EQ(read.start, 2u);
        EXPECT_EQ(read.count, 2u);
    }
    config->win9xExtApi.store(1);

    // Both interfaces refuse: the DOS error becomes the status.
    fake.refuse = [](const RegisterBlock& b) { return b.eax == 0x7305 || b.eax == 2; };
    if_ptr<IRInfosRW> infos = DriveInfos(17, DI_W9X_LOG_NUM, 2);
    FailingStatus status;
    // Starting at 1 tells a refused read, which gives 0, from an object that was never created.
    uint32_t got = 1;
    ASSERT_TRUE(RunWithLowStack([&] {
        if_ptr<IRIO> io(CreateDriveW9xLog(infos.get()));
        if (io) got = io->Read(buffer, 0, kSector, &status);
    }));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);

    // A refusal that leaves EAX at 0 is a failure all the same, never a
    // success: it reports the general failure.
    fake.refuseEax = 0;
    got = 1;
    uint32_t error = 0;
    ASSERT_TRUE(RunWithLowStack([&] {
        got = ReadSectors7305(0, 1, 3, buffer, kSector);
        error = Vwin32LastDosError();
    }));
    EXPECT_EQ(got, kDosErrorNotSent);
    EXPECT_EQ(error, 0u) << "the DOS error the call returned";
    munmap(buffer, 4096);
#endif
}

TEST_F(W9xLogicalDrive, AnAddressBeyondFourGiBOpensNothingAndSendsNothing)
{
    uint8_t probe = 0;
    uint32_t address = 0;
    // The test needs a stack address that does not fit in 32 bits, so it probes one of its own
    // locals first.
    if (Address32(&probe, &address)) GTEST_SKIP() << "this build's stack lies below 4 GiB";
    if_ptr<IRInfosRW> infos = DriveInfos(17, DI_W9X_LOG_NUM, 2);
    EXPECT_FALSE(if_ptr<IRIO>(CreateDriveW9xLog(infos.get())));
    EXPECT_TRUE(fake.vwinCalls.empty());
}

}  // namespace
