#include "engine/drives/w9x_device_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/drives/tests/w9x_test_support.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/win32_helpers.h"

namespace {

using w9x_test::ScopedTransport;

std::vector<uint8_t> Bytes(const uint8_t* data, size_t n) { return std::vector<uint8_t>(data, data + n); }

std::u16string SystemText(uint32_t error)
{
    char16_t text[kIoStatusTextChars] = {};
    EXPECT_TRUE(GetWin32ErrorText(text, kIoStatusTextChars, error));
    return text;
}

std::u16string Utf16(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p != 0; ++p) out.push_back(char16_t(uint8_t(*p)));
    return out;
}

TEST(W9xPackets, EncodeTheVxdPacketsFieldByField)
{
    uint8_t ios[kIosTransferPacketSize];
    EncodeIosTransferPacket(0x0102030405060708ull, 0x11223344, 7, ios);
    EXPECT_EQ(Bytes(ios, sizeof ios),
              (std::vector<uint8_t>{8, 7, 6, 5, 4, 3, 2, 1, 0x44, 0x33, 0x22, 0x11, 7, 0, 0, 0}));

    uint8_t params[26];
    for (uint8_t i = 0; i < 26; ++i) params[i] = uint8_t(0xC0 + i);
    uint8_t bios[kInt13TransferPacketSize];
    EncodeInt13TransferPacket(0x10, 4, 0x82, params, bios);
    EXPECT_EQ(Bytes(bios, 13), (std::vector<uint8_t>{0x10, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x82}));
    EXPECT_EQ(Bytes(bios + 13, 26), Bytes(params, 26));

    struct IdeCase {
        uint32_t selector;
        bool encoded;
        uint8_t driveHead;
    };
    for (const IdeCase& c :
         {IdeCase{0, true, 0xA0}, IdeCase{1, true, 0xB0}, IdeCase{2, false, 0}, IdeCase{0xFFFF, false, 0}}) {
        uint8_t ide[kIdePacketSize] = {};
        ASSERT_EQ(EncodeIdePacket(3, c.selector, 0xB0, 0xD0, ide), c.encoded) << c.selector;
        if (c.encoded) {
            EXPECT_EQ(Bytes(ide, sizeof ide),
                      (std::vector<uint8_t>{3, 0, 0, 0, 0xD0, 0, 0, 0x4F, 0xC2, c.driveHead, 0xB0, 0}));
        }
    }

    RegisterBlock block;
    block.ebx = 1;
    block.edx = 2;
    block.ecx = 3;
    block.eax = 4;
    block.edi = 5;
    block.esi = 6;
    block.flags = 7;
    uint8_t registers[kRegisterBlockSize];
    EncodeRegisterBlock(block, registers);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(registers[i * 4], i + 1) << "field " << i;
    const RegisterBlock back = DecodeRegisterBlock(registers);
    EXPECT_EQ(back.eax, 4u);
    EXPECT_EQ(back.flags, 7u);

    uint8_t disk[kDiskIoPacketSize];
    EncodeDiskIoPacket(0x01020304, 0x0506, 0x0708090A, disk);
    EXPECT_EQ(Bytes(disk, sizeof disk), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5, 0xA, 9, 8, 7}));
}

// The VxD's errors and their texts, byte for byte.
TEST(W9xErrors, IosErrorTextsFollowTheTable)
{
    const char* const texts[] = {
        "Command was canceled",
        "Command is in progress, and can't be canceled",
        "Error allocating DMA buffer space for I/O",
        "Volume received unlock without lock",
        "Removable request to non-removable drive",
        "Volume lock count exceeded",
        "Cdrom read on audio or attempt play on data",
        "Illegal access to locked device",
        "Attempt to split big I/O barfed",
        "Request can't be validated by IOS",
        "Drive parameter activity failed (hard disk)",
        "DMA overrun",
        "Data boundary error (attempted DMA across 64K boundary or >80h sectors)",
        "Bad sector detected",
        "Bad track detected",
        "Invalid number of sectors on format",
        "Control data address mark detected",
        "DMA arbitration level out of range",
        "Data ECC corrected",
        "Controller failure",
        "Incorrect drive type stored in CMOS",
        "Device timed out",
        "Media removed from device",
    };
    ASSERT_EQ(kIosErrorTableCount, std::size(texts));
    for (uint32_t i = 0; i < kIosErrorTableCount; ++i) {
        const uint32_t code = 0xD0573901 + i;
        EXPECT_EQ(kIosErrorTable[i].code, code);
        EXPECT_EQ(kIosErrorTable[i].textId, 46081 + i);
        char16_t text[128] = {};
        ASSERT_TRUE(IosErrorText(code, text, 128));
        EXPECT_EQ(std::u16string(text), Utf16(texts[i]) + u" (" + Utf16(std::to_string(int32_t(code)).c_str()) + u").");
    }
    char16_t other[128] = {};
    ASSERT_TRUE(IosErrorText(ERROR_GEN_FAILURE, other, 128));
    EXPECT_EQ(std::u16string(other), SystemText(ERROR_GEN_FAILURE));
}

TEST(W9xErrors, SetIosErrorChoosesTheStatus)
{
    struct Case {
        uint32_t error;
        bool write;
        uint32_t status;
    };
    const Case cases[] = {
        {0xD0573917, false, kStatusMediaRemoved},      {0xD0573917, true, kStatusMediaRemoved},
        {0xD057390E, false, kStatusReadFailed},        {0xD057390E, true, kStatusWriteFailed},
        {ERROR_GEN_FAILURE, false, kStatusReadFailed}, {0, true, 0},
    };
    for (const Case& c : cases) {
        CRIoStatus status;
        status.statusCode = 0x12345678;
        SetIosError(c.error, &status, c.write);
        EXPECT_EQ(status.statusCode, c.status) << std::hex << c.error;
        char16_t expected[128] = {};
        IosErrorText(c.error, expected, 128);
        EXPECT_EQ(std::u16string(status.statusText), std::u16string(expected));
    }
    CRIoStatus cancelled;
    cancelled.statusCode = kStatusCancelled;
    SetIosError(0xD057390E, &cancelled, false);
    EXPECT_EQ(cancelled.statusCode, kStatusCancelled);
    SetIosError(0xD057390E, nullptr, false);
}

TEST(W9xErrors, DosDiskErrorsMapToWin32Texts)
{
    const uint32_t win32[] = {19, 20, 21, 22, 23, 24, 25, 1785, 27, 28, 29, 30, 31};
    ASSERT_EQ(kDosDiskErrorTableCount, std::size(win32));
    for (uint32_t low = 0; low < std::size(win32); ++low) {
        for (bool write : {false, true}) {
            CRIoStatus status;
            const uint32_t value = 0x0100 | low;
            SetDosDiskError(value, &status, write);
            const uint32_t expected = low == 0   ? kStatusWriteProtected
                                      : low == 2 ? kStatusMediaRemoved
                                      : write    ? kStatusWriteFailed
                                                 : kStatusReadFailed;
            EXPECT_EQ(status.statusCode, expected) << low;
            EXPECT_EQ(std::u16string(status.statusText), SystemText(win32[low])) << low;
        }
    }
    CRIoStatus status;
    SetDosDiskError(0x0207, &status, false);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    EXPECT_EQ(std::u16string(status.statusText), SystemText(1785));

    SetDosDiskError(0x12345, &status, true);
    EXPECT_EQ(status.statusCode, kStatusWriteFailed);
    EXPECT_EQ(std::u16string(status.statusText), u"Int25 error code 0x2345");

    SetDosDiskError(0, &status, false);
    EXPECT_EQ(status.statusCode, 0u);
    EXPECT_EQ(std::u16string(status.statusText), SystemText(0));
}

TEST(W9xVxd, IdeCommandSendsThePacketOnlyWithASelector)
{
    ScopedTransport t;
    uint8_t buffer[1024] = {};
    EXPECT_EQ(IdeCommand(4, 0xFFFF, 0xEC, 0, buffer, sizeof buffer), 0u);
    EXPECT_TRUE(t.fake.hdioCalls.empty());
    EXPECT_EQ(IdeCommand(4, 1, 0xEC, 0, buffer, sizeof buffer), 512u);
    ASSERT_EQ(t.fake.hdioCalls.size(), 1u);
    EXPECT_EQ(t.fake.hdioCalls[0].code, kHdioAtaCommand);
    EXPECT_EQ(t.fake.hdioCalls[0].in, (std::vector<uint8_t>{4, 0, 0, 0, 0, 0, 0, 0x4F, 0xC2, 0xB0, 0xEC, 0}));
    EXPECT_EQ(IdeCommand(4, 0, 0xEC, 0, buffer, 100), 100u);
}

TEST(W9xAbsent, TheBuiltInTransportReportsNothingOpen)
{
    EXPECT_FALSE(HdioIsOpen());
    EXPECT_FALSE(Vwin32IsOpen());
    uint8_t caps[kHdioCapabilitiesSize];
    EXPECT_FALSE(HdioGetCapabilities(caps));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_EQ(HdioIosDeviceCount(), 0u);
    EXPECT_FALSE(DosIoctl(3, 0x084A, 0, 0));
    EXPECT_FALSE(CountedVolumeLock(3, true));
    EXPECT_EQ(VolumeLockCount(3), 0u);
    uint8_t sector[512];
    EXPECT_EQ(ReadSectors7305(0, 1, 3, sector, sizeof sector), kDosErrorNotSent);
}

TEST(W9xVwin32, DosIoctlFillsTheRegisters)
{
    ScopedTransport t;
    ASSERT_TRUE(DosIoctl(3, 0x084A, 4, 0));
    ASSERT_EQ(t.fake.vwinCalls.size(), 1u);
    const w9x_test::VwinCall& c = t.fake.vwinCalls[0];
    EXPECT_EQ(c.code, kVwin32DiocIoctl);
    EXPECT_EQ(c.in.eax, 0x440Du);
    EXPECT_EQ(c.in.ebx, 3u);
    EXPECT_EQ(c.in.ecx, 0x084Au);
    EXPECT_EQ(c.in.edx, 4u);
    EXPECT_EQ(c.in.edi | c.in.esi | c.in.flags, 0u);
    EXPECT_EQ(Vwin32LastDosError(), 0u);

    t.fake.refuse = [](const RegisterBlock&) { return true; };
    EXPECT_FALSE(DosIoctl(3, 0x084A, 0, 0));
    EXPECT_EQ(Vwin32LastDosError(), 0x0207u);
}

// Only the first lock and the last unlock reach the device.
TEST(W9xVwin32, CountedVolumeLockSendsTheRequestsOnce)
{
    ScopedTransport t;
    auto requests = [&](uint32_t ecx) {
        std::vector<uint32_t> edx;
        for (const auto& c : t.fake.vwinCalls)
            if (c.in.ecx == ecx) edx.push_back(c.in.edx);
        return edx;
    };
    EXPECT_TRUE(CountedVolumeLock(3, true));
    EXPECT_TRUE(CountedVolumeLock(3, true));
    EXPECT_EQ(requests(0x084A), (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(VolumeLockCount(3), 2u);
    EXPECT_TRUE(CountedVolumeLock(3, false));
    EXPECT_TRUE(requests(0x086A).empty());
    EXPECT_TRUE(CountedVolumeLock(3, false));
    EXPECT_EQ(requests(0x086A).size(), 2u);
    EXPECT_EQ(VolumeLockCount(3), 0u);
    EXPECT_FALSE(CountedVolumeLock(3, false));
    for (uint32_t drive : {0u, 27u}) EXPECT_FALSE(CountedVolumeLock(drive, true)) << drive;
    EXPECT_TRUE(CountedVolumeLock(26, true));
}

TEST(W9xVwin32, ARefusedFormatLockReleasesTheFirstLock)
{
    ScopedTransport t;
    t.fake.refuse = [](const RegisterBlock& b) { return b.ecx == 0x084A && b.edx == 4; };
    EXPECT_FALSE(CountedVolumeLock(5, true));
    EXPECT_EQ(VolumeLockCount(5), 0u);
    ASSERT_EQ(t.fake.vwinCalls.size(), 3u);
    EXPECT_EQ(t.fake.vwinCalls[2].in.ecx, 0x086Au);
}

// Two drive objects of one letter lock from two threads.
TEST(W9xVwin32, ConcurrentLocksOfOneLetterKeepTheCount)
{
    ScopedTransport t;
    constexpr int kRounds = 2000;
    auto worker = [] {
        for (int i = 0; i < kRounds; ++i) CountedVolumeLock(4, true);
        for (int i = 0; i < kRounds; ++i) CountedVolumeLock(4, false);
    };
    auto locker = [] {
        for (int i = 0; i < kRounds; ++i) CountedVolumeLock(4, true);
    };
    std::thread a(locker), b(locker);
    a.join();
    b.join();
    EXPECT_EQ(VolumeLockCount(4), uint32_t(2 * kRounds));
    ResetVolumeLockCountsForTest();
    t.fake.vwinCalls.clear();
    std::thread c(worker), d(worker);
    c.join();
    d.join();
    EXPECT_EQ(VolumeLockCount(4), 0u);
    // Every volume lock sent was released again: as many first locks (two
    // requests each) as last unlocks (two requests each).
    size_t locks = 0, unlocks = 0;
    for (const auto& call : t.fake.vwinCalls) {
        locks += call.in.ecx == 0x084A ? 1 : 0;
        unlocks += call.in.ecx == 0x086A ? 1 : 0;
    }
    EXPECT_GT(locks, 0u);
    EXPECT_EQ(locks, unlocks);
}

// A 64-bit address is never cut into a 32-bit field: the call is not sent.
TEST(W9xVwin32, MemoryBeyondFourGiBIsNotSent)
{
    ScopedTransport t;
    uint8_t sector[512];
    uint32_t address = 0;
    if (Address32(sector, &address)) GTEST_SKIP() << "this build's stack lies below 4 GiB";
    EXPECT_EQ(ReadSectorsInt25(0, 1, 3, sector, sizeof sector), kDosErrorNotSent);
    uint8_t map[kDriveMapRecordSize];
    EXPECT_FALSE(GetDriveMapInfo(3, map));
    uint8_t space[kExtFreeSpaceSize];
    EXPECT_FALSE(GetExtFreeSpace(3, space));
    EXPECT_TRUE(t.fake.vwinCalls.empty());
    EXPECT_EQ(Vwin32LastDosError(), kDosErrorNotSent);
    EXPECT_TRUE(Address32(reinterpret_cast<void*>(uintptr_t(0xFFFFFFFFu)), &address));
    EXPECT_EQ(address, 0xFFFFFFFFu);
}

}  // namespace
