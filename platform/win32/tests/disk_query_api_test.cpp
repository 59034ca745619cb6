// Disk queries of DeviceIoControl on loop devices and image files.
#include "platform/win32/disk_query_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "platform/win32/device_io_control_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/loop_device.h"

namespace {

using file_test::TempFolder;
using file_test::W;

constexpr uint64_t kMiB = 1024 * 1024;

uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

uint64_t SysNumber(const std::string& path)
{
    std::ifstream in(path);
    uint64_t value = 0;
    in >> value;
    return value;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

HANDLE OpenDevice(const std::string& path, bool write = false)
{
    return CreateFileW(W(path).c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

struct Answer {
    BOOL ok;
    DWORD error;
    DWORD returned;
    uint8_t bytes[1024];
};

Answer Ask(HANDLE handle, DWORD code, const void* in = nullptr, DWORD inSize = 0, DWORD outSize = 1024)
{
    Answer answer{};
    answer.ok =
        DeviceIoControl(handle, code, const_cast<void*>(in), inSize, answer.bytes, outSize, &answer.returned, nullptr);
    answer.error = GetLastError();
    return answer;
}

struct LoopCase {
    const char* options;
    uint32_t sectorSize;
};

class DiskQueryLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(DiskQueryLoop, SizeSectorSizeAndQueueLimits)
{
    QM_REQUIRE_LOOP_DEVICES();
    TempFolder folder;
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(folder / "disk.img", 64 * kMiB, GetParam().options));
    HANDLE device = OpenDevice(loop.Path());
    ASSERT_NE(device, INVALID_HANDLE_VALUE);

    Answer length = Ask(device, IOCTL_DISK_GET_LENGTH_INFO);
    ASSERT_TRUE(length.ok);
    EXPECT_EQ(length.returned, 8u);
    EXPECT_EQ(Get64(length.bytes), 64 * kMiB);

    Answer geometry = Ask(device, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX);
    ASSERT_TRUE(geometry.ok);
    ASSERT_EQ(geometry.returned, kDiskGeometryExSize);
    const uint64_t cylinders = Get64(geometry.bytes);
    const uint32_t heads = Get32(geometry.bytes + 12), sectors = Get32(geometry.bytes + 16);
    EXPECT_EQ(Get32(geometry.bytes + 20), GetParam().sectorSize);
    EXPECT_EQ(Get64(geometry.bytes + 24), 64 * kMiB);
    EXPECT_GT(cylinders, 0u);
    EXPECT_LE(cylinders * heads * sectors * GetParam().sectorSize, 64 * kMiB);

    // The queue limits of sysfs, as the SCSI capabilities record.
    const std::string queue = "/sys/block/" + BaseName(loop.Path()) + "/queue/";
    Answer caps = Ask(device, IOCTL_SCSI_GET_CAPABILITIES);
    ASSERT_TRUE(caps.ok);
    EXPECT_EQ(caps.returned, kIoScsiCapabilitiesSize);
    EXPECT_EQ(Get32(caps.bytes + 4), SysNumber(queue + "max_sectors_kb") * 1024);
    EXPECT_EQ(Get32(caps.bytes + 8), SysNumber(queue + "max_segments"));
    EXPECT_EQ(Get32(caps.bytes + 16), SysNumber(queue + "dma_alignment"));

    // A whole disk: raw style over its length, partition number 0.
    Answer partition = Ask(device, IOCTL_DISK_GET_PARTITION_INFO_EX);
    ASSERT_TRUE(partition.ok);
    EXPECT_EQ(Get32(partition.bytes), PARTITION_STYLE_RAW);
    EXPECT_EQ(Get64(partition.bytes + 16), 64 * kMiB);
    Answer number = Ask(device, IOCTL_STORAGE_GET_DEVICE_NUMBER);
    ASSERT_TRUE(number.ok);
    EXPECT_EQ(Get32(number.bytes), FILE_DEVICE_DISK);
    EXPECT_EQ(Get32(number.bytes + 8), 0u);
    CloseHandle(device);
}

INSTANTIATE_TEST_SUITE_P(Options, DiskQueryLoop,
                         ::testing::Values(LoopCase{"", 512}, LoopCase{"-b 4096", 4096}, LoopCase{"-r", 512}));

TEST(DiskQueryFile, ImageFileAnswersItsLengthOnly)
{
    TempFolder folder;
    const std::string path = folder / "image.bin";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(5000, 'x');
    }
    HANDLE file = OpenDevice(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    Answer length = Ask(file, IOCTL_DISK_GET_LENGTH_INFO);
    ASSERT_TRUE(length.ok);
    EXPECT_EQ(Get64(length.bytes), 5000u);
    Answer caps = Ask(file, IOCTL_SCSI_GET_CAPABILITIES);
    ASSERT_TRUE(caps.ok);
    EXPECT_EQ(Get32(caps.bytes + 4), 1u << 30);
    EXPECT_EQ(Get32(caps.bytes + 16), 0u);  // no alignment
    for (DWORD code : {IOCTL_DISK_GET_DRIVE_GEOMETRY, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, IOCTL_SCSI_GET_ADDRESS,
                       IOCTL_DISK_GET_PARTITION_INFO_EX, IOCTL_DISK_GET_DRIVE_LAYOUT, IOCTL_STORAGE_GET_DEVICE_NUMBER,
                       IOCTL_STORAGE_RESET_DEVICE, FSCTL_LOCK_VOLUME, IOCTL_VOLUME_IS_OFFLINE}) {
        Answer answer = Ask(file, code);
        EXPECT_FALSE(answer.ok) << std::hex << code;
        EXPECT_EQ(answer.error, ERROR_INVALID_FUNCTION) << std::hex << code;
    }
    CloseHandle(file);
}

// A loop device with an MBR of two primary partitions and one logical one.
class DiskQueryPartitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("sfdisk");
        ASSERT_TRUE(m_loop.Attach(m_folder / "parted.img", 64 * kMiB, "-P"));
        ASSERT_TRUE(
            m_loop.WritePartitionTable("start=2048,size=8192,type=83\\nstart=10240,size=16384,type=7\\n"
                                       "start=26624,size=32768,type=5\\nstart=28672,size=4096,type=c\\n",
                                       5));
    }

    TempFolder m_folder;
    testsupport::LoopDevice m_loop;
};

TEST_F(DiskQueryPartitions, PartitionInfoAndLayoutFromSysfsAndTable)
{
    struct Row {
        int number;
        uint64_t start, length;
        uint8_t type;
    };
    const Row rows[] = {
        {1, 2048 * 512, 8192 * 512, 0x83}, {2, 10240 * 512, 16384 * 512, 0x07}, {5, 28672 * 512, 4096 * 512, 0x0C}};
    for (const Row& row : rows) {
        HANDLE part = OpenDevice(m_loop.Partition(row.number));
        ASSERT_NE(part, INVALID_HANDLE_VALUE);
        Answer info = Ask(part, IOCTL_DISK_GET_PARTITION_INFO_EX);
        ASSERT_TRUE(info.ok) << row.number;
        EXPECT_EQ(info.returned, kPartitionInformationExSize);
        EXPECT_EQ(Get32(info.bytes), PARTITION_STYLE_MBR);
        EXPECT_EQ(Get64(info.bytes + 8), row.start);
        EXPECT_EQ(Get64(info.bytes + 16), row.length);
        EXPECT_EQ(Get32(info.bytes + 24), uint32_t(row.number));
        EXPECT_EQ(info.bytes[32], row.type);
        EXPECT_EQ(info.bytes[34], 1);
        Answer number = Ask(part, IOCTL_STORAGE_GET_DEVICE_NUMBER);
        ASSERT_TRUE(number.ok);
        EXPECT_EQ(Get32(number.bytes + 8), uint32_t(row.number));
        CloseHandle(part);
    }

    HANDLE disk = OpenDevice(m_loop.Path());
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    Answer layout = Ask(disk, IOCTL_DISK_GET_DRIVE_LAYOUT);
    ASSERT_TRUE(layout.ok);
    const uint32_t count = Get32(layout.bytes);
    ASSERT_EQ(count, 4u);  // 1, 2, the extended container 3 and 5
    ASSERT_EQ(layout.returned, kDriveLayoutHeaderSize + count * kPartitionInformationSize);
    const uint8_t expectedTypes[] = {0x83, 0x07, 0x05, 0x0C};
    const uint32_t expectedNumbers[] = {1, 2, 3, 5};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = layout.bytes + kDriveLayoutHeaderSize + i * kPartitionInformationSize;
        EXPECT_EQ(Get32(entry + 20), expectedNumbers[i]);
        EXPECT_EQ(entry[24], expectedTypes[i]);
    }
    // The extended container has its table length, not the kernel's stub.
    EXPECT_EQ(Get64(layout.bytes + kDriveLayoutHeaderSize + 2 * kPartitionInformationSize + 8), 32768u * 512);
    // A buffer for the header and one entry: the first entry, ERROR_MORE_DATA.
    Answer cut = Ask(disk, IOCTL_DISK_GET_DRIVE_LAYOUT, nullptr, 0, kDriveLayoutHeaderSize + kPartitionInformationSize);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error, ERROR_MORE_DATA);
    EXPECT_EQ(cut.returned, kDriveLayoutHeaderSize + kPartitionInformationSize);
    CloseHandle(disk);
}

TEST_F(DiskQueryPartitions, VolumeLockIsAnExclusiveOpen)
{
    const std::string partition = m_loop.Partition(1);
    HANDLE volume = OpenDevice(partition);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    Answer lock = Ask(volume, FSCTL_LOCK_VOLUME);
    ASSERT_TRUE(lock.ok) << lock.error;
    // Another exclusive opener is refused while the lock is held; the
    // whole disk cannot be claimed either.
    int other = open(partition.c_str(), O_RDONLY | O_EXCL);
    EXPECT_EQ(other, -1);
    EXPECT_EQ(errno, EBUSY);
    int disk = open(m_loop.Path().c_str(), O_RDONLY | O_EXCL);
    EXPECT_EQ(disk, -1);
    // A second lock through the same handle is refused and the first kept.
    EXPECT_FALSE(Ask(volume, FSCTL_LOCK_VOLUME).ok);
    EXPECT_TRUE(Ask(volume, FSCTL_DISMOUNT_VOLUME).ok);
    EXPECT_TRUE(Ask(volume, FSCTL_UNLOCK_VOLUME).ok);
    Answer again = Ask(volume, FSCTL_UNLOCK_VOLUME);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.error, ERROR_NOT_LOCKED);
    other = open(partition.c_str(), O_RDONLY | O_EXCL);
    EXPECT_GE(other, 0);
    if (other >= 0) close(other);
    // Closing the handle releases a lock still held.
    ASSERT_TRUE(Ask(volume, FSCTL_LOCK_VOLUME).ok);
    CloseHandle(volume);
    other = open(partition.c_str(), O_RDONLY | O_EXCL);
    EXPECT_GE(other, 0);
    if (other >= 0) close(other);
}

TEST_F(DiskQueryPartitions, MountedFileSystemCannotBeLockedAndAnswersItsSpace)
{
    QM_REQUIRE_TOOL("mkfs.ext4");
    const std::string partition = m_loop.Partition(2);
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + partition + "'"));
    ASSERT_TRUE(m_loop.Mount(partition, m_folder / "mnt"));
    HANDLE volume = OpenDevice(partition);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    Answer lock = Ask(volume, FSCTL_LOCK_VOLUME);
    EXPECT_FALSE(lock.ok);
    EXPECT_EQ(lock.error, ERROR_BUSY);
    CloseHandle(volume);
    HANDLE disk = OpenDevice(m_loop.Path());
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Ask(disk, FSCTL_LOCK_VOLUME).ok);
    CloseHandle(disk);

    ULONGLONG total = 0, free = 0, callerFree = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExW(W(partition).c_str(), &callerFree, &total, &free));
    EXPECT_GT(total, 6 * kMiB);
    EXPECT_LE(total, 8 * kMiB);
    // An unmounted partition has no file system to ask.
    EXPECT_FALSE(GetDiskFreeSpaceExW(W(m_loop.Partition(1)).c_str(), &callerFree, &total, &free));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

}  // namespace
