/*
 * Answers disk, volume and SCSI control codes on an open handle from sysfs entries, block ioctls
 * and the boot records on the disk itself. A request enters at DiskIoControl, which examines the
 * handle once, fills a BlockFacts and passes it to one query. The query builds its record in a
 * local buffer and hands it to the caller together with the byte count and the last error.
 * Partition positions come from sysfs while type bytes come from the MBR and EBR chain, and the
 * two are matched by start sector. The one thing kept between calls is the volume lock, a
 * descriptor held by the FileObject from lock to unlock.
 */
#include "platform/win32/disk_query_api.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/file_api_internal.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"

using file_internal::BaseNameOf;
using file_internal::LastErrno;
using file_internal::Store32;

namespace {

// The partition table of a master or extended boot record: four entries of
// 16 bytes from kEntries, the boot signature 55 AA in the sector's last two
// bytes.
namespace boot_record {
constexpr size_t kEntries = 446;
constexpr size_t kEntrySize = 16;
constexpr size_t kSecondEntry = kEntries + kEntrySize;  // an EBR's link
constexpr size_t kEntryType = 4;
constexpr size_t kEntryStart = 8;     // u32, sectors
constexpr size_t kEntrySectors = 12;  // u32
// The offset does not grow with the sector: on a disk with 4096-byte sectors the signature is
// still looked for at bytes 510 and 511.
constexpr size_t kSignature = 510;
}  // namespace boot_record

// PARTITION_INFORMATION, kPartitionInformationSize bytes.
namespace partition_information {
constexpr size_t kStartingOffset = 0;    // u64
constexpr size_t kPartitionLength = 8;   // u64
constexpr size_t kHiddenSectors = 16;    // u32
constexpr size_t kPartitionNumber = 20;  // u32
constexpr size_t kPartitionType = 24;
constexpr size_t kRecognized = 26;
}  // namespace partition_information

// 1 GiB, a value that fits the 32-bit length field and divides evenly into 4096-byte pages (262144
// of them).
constexpr DWORD kFileMaximumTransfer = 1u << 30;

// Writes the low byte first whatever the host's byte order, and needs no alignment of p: 0x0102
// becomes 02 01 followed by six zero bytes.
void Store64(uint8_t* p, uint64_t v) noexcept
{
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The common end of the fixed-size queries. It copies all of the record or nothing: with too small
// a buffer neither out nor *returned is touched, and the caller sees ERROR_INSUFFICIENT_BUFFER.
BOOL Answer(const void* record, DWORD size, void* out, DWORD outSize, DWORD* returned) noexcept
{
    if (out == nullptr || outSize < size) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(out, record, size);
    if (returned) *returned = size;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The end of requests that have no output record; the byte count is set to 0 so that the caller
// does not read a stale one.
BOOL Succeed(DWORD* returned) noexcept
{
    if (returned) *returned = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// What the kernel says about the device behind a handle.
struct BlockFacts {
    // Both flags stay false for a handle that is neither a regular file nor a block device, such
    // as a character device; the queries that need one of them then refuse it.
    bool isBlock = false;
    bool isFile = false;
    std::string name;  // "loop0p1"
    // Equal to name when the handle is on a whole disk, which is how IsPartition tells the two
    // apart.
    std::string disk;  // "loop0"
    dev_t rdev = 0;
    uint64_t fileSize = 0;
};

// Returns false only when fstat fails, so errno still belongs to that call when DiskIoControl
// reads it. An unsuitable kind of file is not a failure here: it comes back true with both flags
// false, and each query decides for itself.
bool Examine(FileObject* object, BlockFacts* facts)
{
    struct stat st;
    if (fstat(object->Descriptor(), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) {
        facts->isFile = true;
        facts->fileSize = uint64_t(st.st_size);
        return true;
    }
    if (!S_ISBLK(st.st_mode)) return true;
    facts->isBlock = true;
    facts->rdev = st.st_rdev;
    // The kernel's name of the device, from its major:minor.
    char link[PATH_MAX];
    // Going by device number gives the kernel's own name even if the handle was opened through an
    // alias. For 7:1 the link might end in "block/loop0/loop0p1", and its last part is the name.
    const std::string devLink =
        GetSysRoot() + "/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    // readlink does not terminate its result, so one byte is held back for the zero written below.
    const ssize_t n = readlink(devLink.c_str(), link, sizeof link - 1);
    if (n > 0) {
        link[n] = 0;
        facts->name = BaseNameOf(link);
    } else {
        // Without the sysfs link the name comes from the handle's path, with symbolic links
        // resolved first, because an alias under /dev would not match any sysfs entry. If that
        // fails too, the path is used as it stands.
        char resolved[PATH_MAX];
        facts->name = BaseNameOf(realpath(object->Path().c_str(), resolved) ? resolved : object->Path());
    }
    facts->disk = DiskOfBlockDevice(facts->name);
    return true;
}

// Reads the first line only and drops trailing blanks, so that callers can compare the text
// directly, as the check for "offline" does. An empty or unreadable file is a failure.
bool ReadSysLine(const std::string& path, std::string* line)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, *line)) return false;
    while (!line->empty() && (line->back() == '\n' || line->back() == ' ')) line->pop_back();
    return true;
}

// On failure *value keeps what it had, so a caller can preset a default and ignore the result, as
// Capabilities does with the DMA alignment. Text after the leading digits is ignored.
bool ReadSysNumber(const std::string& path, uint64_t* value)
{
    std::string line;
    if (!ReadSysLine(path, &line) || line.empty()) return false;
    char* end = nullptr;
    const unsigned long long parsed = strtoull(line.c_str(), &end, 10);
    if (end == line.c_str()) return false;
    *value = parsed;
    return true;
}

// Partitions and whole disks both have an entry under class/block, while the entries under block,
// used by DiskEntry, are for whole disks; a partition's own name must therefore go through this
// one.
std::string ClassEntry(const std::string& name) { return GetSysRoot() + "/class/block/" + name; }
std::string DiskEntry(const std::string& disk) { return GetSysRoot() + "/block/" + disk; }

bool IsPartition(const BlockFacts& facts) { return facts.name != facts.disk; }

// Answers 0 when the kernel does not give a size. LengthInfo makes the ioctl itself instead,
// because it has to report the error.
uint64_t DeviceSize(FileObject* object, const BlockFacts& facts)
{
    if (facts.isFile) return facts.fileSize;
    uint64_t size = 0;
    if (ioctl(object->Descriptor(), BLKGETSIZE64, &size) != 0) return 0;
    return size;
}

// The logical sector size. It is never 0, since a failed or senseless answer becomes 512, so
// callers may divide by it without a check.
DWORD SectorSize(FileObject* object)
{
    int size = 0;
    if (ioctl(object->Descriptor(), BLKSSZGET, &size) != 0 || size <= 0) return 512;
    return DWORD(size);
}

// ---------------------------------------------------------------------------
// Partition types from the MBR and the EBR chain (read, never written)

using TableEntry = PartitionTableEntry;

bool IsExtendedType(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

// Carries the descriptor through the untyped context pointer of ReadPartitionTableTypes. It does
// not own the descriptor; whoever opened it closes it.
struct DescriptorReader {
    int fd;
};

// Reads with pread, so the file position of the caller's handle stays where it was; DriveLayout
// passes that very descriptor. A short read counts as failure, and out is written only after a
// full one.
bool ReadDescriptorSector(void* context, uint64_t offset, uint32_t size, uint8_t* out) noexcept
{
    // The descriptor may be unbuffered: an aligned buffer of a whole sector.
    void* buffer = nullptr;
    // Direct I/O needs the memory address aligned as well as the offset and length, and the buffer
    // in out gives no such promise; hence the detour through a block aligned to 4096 bytes.
    if (posix_memalign(&buffer, 4096, size) != 0) return false;
    const ssize_t got = pread(static_cast<DescriptorReader*>(context)->fd, buffer, size, off_t(offset));
    const bool ok = got == ssize_t(size);
    if (ok) std::memcpy(out, buffer, size);
    free(buffer);
    return ok;
}

// Allocates room for the largest table first and then cuts the vector to the entries found. An
// empty result means there was no readable MBR, no entry in use, or a protective MBR.
std::vector<TableEntry> ReadTableEntries(int fd, DWORD sectorSize)
{
    DescriptorReader reader{fd};
    std::vector<TableEntry> entries(kMaxPartitionTableEntries);
    const uint32_t count =
        ReadPartitionTableTypes(ReadDescriptorSector, &reader, sectorSize, entries.data(), uint32_t(entries.size()));
    entries.resize(count);
    return entries;
}

// startSector is in the disk's own sectors, not in the 512-byte units of sysfs. The pointer leads
// into the vector and is valid only as long as that vector is unchanged.
const TableEntry* EntryAt(const std::vector<TableEntry>& entries, uint64_t startSector)
{
    for (const TableEntry& entry : entries)
        if (entry.startSector == startSector) return &entry;
    return nullptr;
}

// Type 0 marks an unused table entry, so it can also stand for "not found" without being mistaken
// for a real type.
uint8_t TypeAt(const std::vector<TableEntry>& entries, uint64_t startSector)
{
    const TableEntry* entry = EntryAt(entries, startSector);
    return entry != nullptr ? entry->type : 0;
}

// One partition of a disk as sysfs has it.
struct SysPartition {
    uint64_t start = 0;   // bytes
    uint64_t length = 0;  // bytes
    uint32_t number = 0;
    // Not comparable with a table entry on disks with larger sectors: a value of 2048 is byte
    // 1048576, which on a disk with 4096-byte sectors is table sector 256. The lookups therefore
    // divide the byte offset by the sector size.
    uint64_t startSector = 0;  // 512-byte units, as the kernel counts
};

// All three files must be readable, otherwise *part is left alone. A whole disk has no "partition"
// file, so this also fails for names that are not partitions.
bool ReadSysPartition(const std::string& name, SysPartition* part)
{
    uint64_t start = 0, size = 0, number = 0;
    const std::string entry = ClassEntry(name);
    if (!ReadSysNumber(entry + "/start", &start) || !ReadSysNumber(entry + "/size", &size) ||
        !ReadSysNumber(entry + "/partition", &number))
        return false;
    // sysfs counts start and size in units of 512 bytes whatever the disk's real sector size is.
    part->start = start * 512;
    part->length = size * 512;
    part->number = uint32_t(number);
    part->startSector = start;
    return true;
}

// Tries the numbers in turn rather than reading the directory, so the result is ordered by
// partition number and gaps are simply skipped, such as the one between a primary partition 1 and
// a logical partition 5. Numbers above 256 are not looked for.
std::vector<SysPartition> ListSysPartitions(const std::string& disk)
{
    std::vector<SysPartition> parts;
    for (uint32_t number = 1; number <= 256; ++number) {
        // Partition devices are named "<disk><n>" or "<disk>p<n>".
        for (const std::string& name : {disk + std::to_string(number), disk + "p" + std::to_string(number)}) {
            SysPartition part;
            // A constructed name can hit another device: for disk "loop1" and number 2 the first
            // form is "loop12", a disk of its own. That one has no partition number, so the loop
            // goes on to "loop1p2".
            if (ReadSysPartition(name, &part) && part.number == number) {
                parts.push_back(part);
                break;
            }
        }
    }
    return parts;
}

// The type byte of a partition by its start, read from the disk's table.
uint8_t PartitionTypeOf(const std::string& disk, const SysPartition& part, DWORD sectorSize)
{
    // The table is on the whole disk, and a partition's handle sees only its own sectors, so the
    // disk's node is opened separately. If that is not permitted the type is 0, and the query
    // still succeeds.
    const std::string path = GetDevRoot() + "/" + disk;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    const std::vector<TableEntry> entries = ReadTableEntries(fd, sectorSize);
    close(fd);
    // Both sides must be in the disk's sectors for the starts to match, hence the division of the
    // byte offset.
    return TypeAt(entries, part.start / sectorSize);
}

// ---------------------------------------------------------------------------
// The queries

BOOL Capabilities(const BlockFacts& facts, void* out, DWORD outSize, DWORD* returned)
{
    if (facts.isFile) {
        // A file takes transfers of any length at any address (it is read
        // through the page cache): the largest the record can say, no
        // alignment.
        uint8_t record[kIoScsiCapabilitiesSize] = {};
        using namespace io_scsi_capabilities;
        Store32(record + kLength, kIoScsiCapabilitiesSize);
        Store32(record + kMaximumTransferLength, kFileMaximumTransfer);
        Store32(record + kMaximumPhysicalPages, kFileMaximumTransfer / 4096);
        return Answer(record, sizeof record, out, outSize, returned);
    }
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    const std::string queue = DiskEntry(facts.disk) + "/queue/";
    uint64_t maxKb = 0, segments = 0, dmaAlignment = 511;
    // The transfer limit is the one value with no substitute; without it the request is refused.
    // The segment count falls back to 128 and the alignment mask to the 511 set above.
    if (!ReadSysNumber(queue + "max_sectors_kb", &maxKb) || maxKb == 0) return FailWithError(ERROR_INVALID_FUNCTION);
    if (!ReadSysNumber(queue + "max_segments", &segments) || segments == 0) segments = 128;
    ReadSysNumber(queue + "dma_alignment", &dmaAlignment);
    uint8_t record[kIoScsiCapabilitiesSize] = {};
    using namespace io_scsi_capabilities;
    Store32(record + kLength, kIoScsiCapabilitiesSize);
    // The product is formed in 64 bits and then capped, because the field has 32: 1280 KiB gives
    // 1310720, while 4194304 KiB would be exactly 2^32 and wrap to 0.
    Store32(record + kMaximumTransferLength, uint32_t(maxKb * 1024 > 0xFFFFFFFFu ? 0xFFFFFFFFu : maxKb * 1024));
    Store32(record + kMaximumPhysicalPages, uint32_t(segments > 0xFFFFFFFFu ? 0xFFFFFFFFu : segments));
    Store32(record + kAlignmentMask, uint32_t(dmaAlignment));
    return Answer(record, sizeof record, out, outSize, returned);
}

// The address is taken from the name the disk's "device" link leads to, for example "2:0:1:0" for
// host 2, channel 0, target 1, unit 0. A disk whose link ends in any other form has no SCSI
// address and is refused.
BOOL ScsiAddress(const BlockFacts& facts, void* out, DWORD outSize, DWORD* returned)
{
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    char link[PATH_MAX];
    const std::string device = DiskEntry(facts.disk) + "/device";
    const ssize_t n = readlink(device.c_str(), link, sizeof link - 1);
    if (n <= 0) return FailWithError(ERROR_INVALID_FUNCTION);
    link[n] = 0;
    unsigned host = 0, channel = 0, target = 0, lun = 0;
    char tail = 0;
    // The extra %c catches trailing text: a clean "2:0:1:0" converts four fields, while "2:0:1:0x"
    // converts five and is rejected.
    if (sscanf(BaseNameOf(link).c_str(), "%u:%u:%u:%u%c", &host, &channel, &target, &lun, &tail) != 4)
        return FailWithError(ERROR_INVALID_FUNCTION);
    uint8_t record[kScsiAddressSize] = {};
    Store32(record + scsi_address::kLength, kScsiAddressSize);
    record[scsi_address::kPortNumber] = uint8_t(host);
    record[scsi_address::kPathId] = uint8_t(channel);
    record[scsi_address::kTargetId] = uint8_t(target);
    record[scsi_address::kLun] = uint8_t(lun);
    return Answer(record, sizeof record, out, outSize, returned);
}

// Both geometry records come from one buffer: the shorter one is the beginning of the longer, and
// extended only chooses how many bytes are handed out.
BOOL Geometry(FileObject* object, const BlockFacts& facts, bool extended, void* out, DWORD outSize, DWORD* returned)
{
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    uint64_t size = DeviceSize(object, facts);
    // The geometry is the disk's: a partition answers that of its disk, as
    // the system's volumes do, so a volume and its disk agree on it.
    std::string diskSectors;
    if (IsPartition(facts) && ReadSmallTextFile(GetSysRoot() + "/block/" + facts.disk + "/size", &diskSectors, 64)) {
        const uint64_t sectors = std::strtoull(diskSectors.c_str(), nullptr, 10);
        // The sysfs size is again in 512-byte units, not in bytesPerSector. If it is unreadable or
        // 0, the handle's own size stays in use.
        if (sectors != 0) size = sectors * 512;
    }
    const DWORD bytesPerSector = SectorSize(object);
    uint64_t cylinders = 0;
    // The customary translation, used when the driver reports no geometry or one with zeros, which
    // would make the division below fail. With 512-byte sectors a cylinder is then 255 * 63 * 512
    // = 8225280 bytes, so 1 GiB counts as 130 cylinders.
    DWORD heads = 255, sectorsPerTrack = 63;
    struct hd_geometry geo {};
    if (ioctl(object->Descriptor(), HDIO_GETGEO, &geo) == 0 && geo.heads != 0 && geo.sectors != 0) {
        heads = geo.heads;
        sectorsPerTrack = geo.sectors;
    }
    // The cylinder field of HDIO_GETGEO is 16 bits: counted from the size.
    cylinders = size / (uint64_t(heads) * sectorsPerTrack * bytesPerSector);
    // The division rounds down, so a device smaller than one cylinder would otherwise seem to have
    // no capacity at all.
    if (cylinders == 0 && size != 0) cylinders = 1;
    uint8_t record[kDiskGeometryExSize] = {};
    using namespace disk_geometry;
    Store64(record + kCylinders, cylinders);
    Store32(record + kMediaType, IsRemovableDisk(facts.disk) ? kMediaTypeRemovable : kMediaTypeFixed);
    Store32(record + kTracksPerCylinder, heads);
    Store32(record + kSectorsPerTrack, sectorsPerTrack);
    Store32(record + kBytesPerSector, bytesPerSector);
    Store64(record + kDiskSize, size);
    return Answer(record, extended ? kDiskGeometryExSize : kDiskGeometrySize, out, outSize, returned);
}

BOOL LengthInfo(FileObject* object, const BlockFacts& facts, void* out, DWORD outSize, DWORD* returned)
{
    if (!facts.isBlock && !facts.isFile) return FailWithError(ERROR_INVALID_FUNCTION);
    uint64_t size = facts.fileSize;
    // For a block device the kernel's size replaces the 0 in fileSize; for a regular file the
    // condition stops at isBlock and the size from fstat stands.
    if (facts.isBlock && ioctl(object->Descriptor(), BLKGETSIZE64, &size) != 0) return FailWithError(LastErrno());
    uint8_t record[8];
    Store64(record, size);
    return Answer(record, sizeof record, out, outSize, returned);
}

BOOL PartitionInfoEx(FileObject* object, const BlockFacts& facts, void* out, DWORD outSize, DWORD* returned)
{
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    using namespace partition_information_ex;
    uint8_t record[kPartitionInformationExSize] = {};
    // A whole disk has no entry in a partition table, so it is described as one raw stretch from
    // offset 0 over its full length.
    if (!IsPartition(facts)) {
        Store32(record + kPartitionStyle, PARTITION_STYLE_RAW);
        Store64(record + kPartitionLength, DeviceSize(object, facts));
        return Answer(record, sizeof record, out, outSize, returned);
    }
    SysPartition part;
    if (!ReadSysPartition(facts.name, &part)) return FailWithError(ERROR_INVALID_FUNCTION);
    Store32(record + kPartitionStyle, PARTITION_STYLE_MBR);
    Store64(record + kStartingOffset, part.start);
    Store64(record + kPartitionLength, part.length);
    Store32(record + kPartitionNumber, part.number);
    const uint8_t type = PartitionTypeOf(facts.disk, part, SectorSize(object));
    record[kMbrPartitionType] = type;
    // An unknown type is reported as 0 and not recognized, rather than failing the query: position
    // and length from sysfs are still valid.
    record[kMbrRecognized] = type != 0 ? 1 : 0;
    Store32(record + kMbrHiddenSectors, uint32_t(part.start / SectorSize(object)));
    return Answer(record, sizeof record, out, outSize, returned);
}

// Joins two sources: sysfs decides which partitions are listed, and the boot records add the type
// and an extended container's length. A partition without a table entry is still listed, with type
// 0. Unlike the fixed-size queries it can hand over part of its answer.
BOOL DriveLayout(FileObject* object, const BlockFacts& facts, void* out, DWORD outSize, DWORD* returned)
{
    if (!facts.isBlock || IsPartition(facts)) return FailWithError(ERROR_INVALID_FUNCTION);
    const DWORD sectorSize = SectorSize(object);
    const std::vector<SysPartition> parts = ListSysPartitions(facts.disk);
    const std::vector<TableEntry> entries = ReadTableEntries(object->Descriptor(), sectorSize);
    std::vector<uint8_t> record(kDriveLayoutHeaderSize + kPartitionInformationSize * parts.size());
    // The count covers all partitions even if not all fit in the caller's buffer, so the caller
    // can work out how much room to bring next time.
    Store32(record.data(), uint32_t(parts.size()));
    size_t at = kDriveLayoutHeaderSize;
    for (const SysPartition& part : parts) {
        uint8_t* entry = record.data() + at;
        const TableEntry* table = EntryAt(entries, part.start / sectorSize);
        // The kernel shows an extended container as a two-sector stub; the
        // table has its real length.
        const uint64_t length =
            table != nullptr && IsExtendedType(table->type) ? table->sectorCount * sectorSize : part.length;
        using namespace partition_information;
        Store64(entry + kStartingOffset, part.start);
        Store64(entry + kPartitionLength, length);
        Store32(entry + kHiddenSectors, uint32_t(part.start / sectorSize));
        Store32(entry + kPartitionNumber, part.number);
        entry[kPartitionType] = table != nullptr ? table->type : 0;
        entry[kRecognized] = entry[kPartitionType] != 0 ? 1 : 0;
        at += kPartitionInformationSize;
    }
    if (out == nullptr || outSize < kDriveLayoutHeaderSize) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
    // A short buffer gets whole entries only. Room for the header and two and a half entries
    // yields the header and two, because the remainder of the division, half an entry, is taken
    // off.
    const DWORD copied = outSize < record.size()
                             ? outSize - (outSize - kDriveLayoutHeaderSize) % kPartitionInformationSize
                             : DWORD(record.size());
    std::memcpy(out, record.data(), copied);
    // Set before the ERROR_MORE_DATA return as well, so the caller knows how much of the buffer is
    // valid in spite of the failure.
    if (returned) *returned = copied;
    if (copied < record.size()) return FailWithError(ERROR_MORE_DATA);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeviceNumber(const BlockFacts& facts, void* out, DWORD outSize, DWORD* returned)
{
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    // The handle's own number is the fallback; normally it is replaced by that of the whole disk,
    // so that a disk and all its partitions answer the same device number and differ only in the
    // partition field.
    uint64_t whole = facts.rdev;
    std::string line;
    unsigned ma = 0, mi = 0;
    if (ReadSysLine(DiskEntry(facts.disk) + "/dev", &line) && sscanf(line.c_str(), "%u:%u", &ma, &mi) == 2)
        whole = makedev(ma, mi);
    uint32_t partition = 0;
    SysPartition part;
    if (IsPartition(facts) && ReadSysPartition(facts.name, &part)) partition = part.number;
    uint8_t record[kStorageDeviceNumberSize];
    using namespace storage_device_number;
    Store32(record + kDeviceType, FILE_DEVICE_DISK);
    // Packs major and minor into 32 bits with the minor in the low 20: 8:16 becomes 8 * 1048576 +
    // 16 = 8388624. Distinct devices keep distinct numbers, as Linux majors have 12 bits and
    // minors 20.
    Store32(record + kDeviceNumber, uint32_t(major(whole)) << 20 | (uint32_t(minor(whole)) & 0xFFFFF));
    Store32(record + kPartitionNumber, partition);
    return Answer(record, sizeof record, out, outSize, returned);
}

BOOL Reset(FileObject* object, const BlockFacts& facts, int kind, DWORD* returned)
{
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    int value = kind;
    if (ioctl(object->Descriptor(), SG_SCSI_RESET, &value) != 0)
        return FailWithError(errno == ENOTTY || errno == EINVAL ? ERROR_INVALID_FUNCTION : LastErrno());
    return Succeed(returned);
}

// The state belongs to the disk, so a handle on a partition asks about, and with Online changes,
// the whole disk. Disks without this file are refused by both callers.
std::string StatePath(const BlockFacts& facts) { return DiskEntry(facts.disk) + "/device/state"; }

BOOL IsOffline(const BlockFacts& facts, DWORD* returned)
{
    std::string state;
    if (!facts.isBlock || !ReadSysLine(StatePath(facts), &state)) return FailWithError(ERROR_INVALID_FUNCTION);
    // The answer is the outcome: success while offline, failure otherwise.
    if (state != "offline") return FailWithError(ERROR_GEN_FAILURE);
    return Succeed(returned);
}

// Writes only when the state is "offline"; a device in any other state is left alone and the
// request succeeds.
BOOL Online(const BlockFacts& facts, DWORD* returned)
{
    std::string state;
    if (!facts.isBlock || !ReadSysLine(StatePath(facts), &state)) return FailWithError(ERROR_INVALID_FUNCTION);
    if (state == "offline") {
        std::ofstream out(StatePath(facts));
        out << "running";
        // The stream buffers the text, so the kernel's refusal shows only once it is flushed;
        // without this the check below would pass too early.
        out.flush();
        if (!out) return FailWithError(ERROR_ACCESS_DENIED);
    }
    return Succeed(returned);
}

BOOL LockVolume(FileObject* object, const BlockFacts& facts, DWORD* returned)
{
    if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
    // The kernel grants one exclusive opener per block device and none while
    // a file system is mounted on it (or, for a whole disk, on one of its
    // partitions).
    const std::string path = GetDevRoot() + "/" + facts.name;
    // O_EXCL without O_CREAT asks for the exclusive claim on a block device. The claim lasts as
    // long as this descriptor is open, which is why it is stored in the object rather than closed
    // here.
    const int fd = open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) return FailWithError(errno == EBUSY ? ERROR_BUSY : LastErrno());
    struct stat st;
    // The node was opened by name, so its device number is compared with the handle's, to be sure
    // that the lock is on the same device and not on another one now under that name.
    if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != facts.rdev) {
        close(fd);
        return FailWithError(ERROR_INVALID_FUNCTION);
    }
    const int old = object->ExchangeVolumeLock(fd);
    if (old >= 0) {
        // Already locked through this handle: keep the first lock.
        object->ExchangeVolumeLock(old);
        close(fd);
        return FailWithError(ERROR_BUSY);
    }
    return Succeed(returned);
}

BOOL UnlockVolume(FileObject* object, DWORD* returned)
{
    // Taking the descriptor out and leaving -1 in one step means that it is closed once only; a
    // second unlock finds -1 and gets ERROR_NOT_LOCKED. Closing it is what gives up the kernel's
    // claim.
    const int old = object->ExchangeVolumeLock(-1);
    if (old < 0) return FailWithError(ERROR_NOT_LOCKED);
    close(old);
    return Succeed(returned);
}

}  // namespace

// Collects the used entries of the MBR and then the logical partitions of the EBR chain, with all
// starts made absolute in disk sectors. The sectors come through a callback, so the walk does not
// depend on where the data is. The result is the number of entries written; 0 also stands for bad
// arguments, an unreadable first sector or a missing signature.
uint32_t ReadPartitionTableTypes(PartitionSectorReader read, void* context, DWORD sectorSize,
                                 PartitionTableEntry* entries, uint32_t capacity) noexcept
{
    if (read == nullptr || entries == nullptr || sectorSize < 512 || sectorSize > 65536) return 0;
    std::vector<uint8_t> sector(sectorSize);
    uint32_t count = 0;
    auto add = [&](uint64_t start, uint64_t sectors, uint8_t type) {
        // Entries beyond capacity are dropped without an error, so the count never exceeds the
        // caller's array.
        if (count < capacity) entries[count++] = PartitionTableEntry{start, sectors, type};
    };
    using namespace boot_record;
    auto load32 = [&](size_t at) { return file_internal::Load32(&sector[at]); };
    auto signed55AA = [&]() { return file_internal::Load16(&sector[kSignature]) == 0xAA55; };
    if (!read(context, 0, sectorSize, sector.data()) || !signed55AA()) return 0;
    uint64_t extendedStart = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t at = kEntries + kEntrySize * size_t(i);
        const uint8_t type = sector[at + kEntryType];
        if (type == 0) continue;
        // Returning 0 also discards entries already added from earlier slots, since the caller
        // goes by the count.
        if (type == 0xEE) return 0;  // a protective MBR: the types are GPT's
        const uint64_t start = load32(at + kEntryStart);
        add(start, load32(at + kEntrySectors), type);
        // The extended container is itself added as an entry, which DriveLayout needs for its
        // length; only the first one found is followed.
        if (IsExtendedType(type) && extendedStart == 0) extendedStart = start;
    }
    uint64_t ebr = extendedStart;
    // A bounded walk: a chain that loops or runs away ends here.
    for (int step = 0; ebr != 0 && step < 256; ++step) {
        // Each round overwrites the same sector buffer. A bad EBR ends the walk, but what was
        // found before it is kept.
        if (!read(context, ebr * sectorSize, sectorSize, sector.data()) || !signed55AA()) break;
        const uint8_t type = sector[kEntries + kEntryType];
        // A logical partition's start is relative to its own EBR: with the EBR at sector 4096 and
        // a start field of 2048 it begins at sector 6144.
        if (type != 0) add(ebr + load32(kEntries + kEntryStart), load32(kEntries + kEntrySectors), type);
        const uint8_t nextType = sector[kSecondEntry + kEntryType];
        const uint64_t next = load32(kSecondEntry + kEntryStart);
        if (!IsExtendedType(nextType) || next == 0) break;
        // The link, by contrast, is relative to the start of the whole extended partition, not to
        // the current EBR. With the container at 4096, a link of 10240 leads to 14336, and a link
        // of 20480 found there leads to 24576, not 34816.
        ebr = extendedStart + next;
    }
    return count;
}

namespace file_internal {

// *handled tells a code that is not dealt with here from a known one that failed: the first
// returns FALSE with *handled false and sets no last error, the second leaves it true with the
// last error set.
BOOL DiskIoControl(FileObject* object, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned, bool* handled) noexcept
{
    *handled = true;
    try {
        BlockFacts facts;
        // This first switch filters, so that a foreign code costs no look at the handle. A new
        // code must be added to both switches: if it is missing here it is never reached, and if
        // it is missing below it ends in ERROR_INVALID_FUNCTION.
        switch (code) {
        case IOCTL_SCSI_GET_CAPABILITIES:
        case IOCTL_SCSI_GET_ADDRESS:
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
        case IOCTL_CDROM_GET_DRIVE_GEOMETRY:
        case IOCTL_DISK_GET_LENGTH_INFO:
        case IOCTL_DISK_GET_PARTITION_INFO:
        case IOCTL_DISK_GET_PARTITION_INFO_EX:
        case IOCTL_DISK_GET_DRIVE_LAYOUT:
        case IOCTL_STORAGE_GET_DEVICE_NUMBER:
        case IOCTL_STORAGE_RESET_DEVICE:
        case IOCTL_STORAGE_RESET_DEVICE_OLD:
        case IOCTL_STORAGE_RESET_BUS:
        case IOCTL_STORAGE_RESET_BUS_OLD:
        case IOCTL_VOLUME_ONLINE:
        case IOCTL_VOLUME_IS_OFFLINE:
        case FSCTL_LOCK_VOLUME:
        case FSCTL_UNLOCK_VOLUME:
        case FSCTL_DISMOUNT_VOLUME:
            if (!Examine(object, &facts)) return FailWithError(LastErrno());
            break;
        default:
            *handled = false;
            return FALSE;
        }
        switch (code) {
        case IOCTL_SCSI_GET_CAPABILITIES:
            return Capabilities(facts, out, outSize, returned);
        case IOCTL_SCSI_GET_ADDRESS:
            return ScsiAddress(facts, out, outSize, returned);
        case IOCTL_DISK_GET_DRIVE_GEOMETRY:
        case IOCTL_CDROM_GET_DRIVE_GEOMETRY:
            return Geometry(object, facts, false, out, outSize, returned);
        case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
            return Geometry(object, facts, true, out, outSize, returned);
        case IOCTL_DISK_GET_LENGTH_INFO:
            return LengthInfo(object, facts, out, outSize, returned);
        case IOCTL_DISK_GET_PARTITION_INFO_EX:
            return PartitionInfoEx(object, facts, out, outSize, returned);
        case IOCTL_DISK_GET_DRIVE_LAYOUT:
            return DriveLayout(object, facts, out, outSize, returned);
        case IOCTL_STORAGE_GET_DEVICE_NUMBER:
            return DeviceNumber(facts, out, outSize, returned);
        case IOCTL_STORAGE_RESET_DEVICE:
        case IOCTL_STORAGE_RESET_DEVICE_OLD:
            return Reset(object, facts, SG_SCSI_RESET_DEVICE, returned);
        case IOCTL_STORAGE_RESET_BUS:
        case IOCTL_STORAGE_RESET_BUS_OLD:
            (void)in;
            (void)inSize;
            return Reset(object, facts, SG_SCSI_RESET_BUS, returned);
        case IOCTL_VOLUME_IS_OFFLINE:
            return IsOffline(facts, returned);
        case IOCTL_VOLUME_ONLINE:
            return Online(facts, returned);
        case FSCTL_LOCK_VOLUME:
            return LockVolume(object, facts, returned);
        case FSCTL_UNLOCK_VOLUME:
            return UnlockVolume(object, returned);
        case FSCTL_DISMOUNT_VOLUME:
            if (!facts.isBlock) return FailWithError(ERROR_INVALID_FUNCTION);
            return Succeed(returned);
        default:
            // The legacy partition query is not answered: the newer one is.
            return FailWithError(ERROR_INVALID_FUNCTION);
        }
    } catch (...) {
        // The queries build strings and vectors, which can throw; this function is noexcept, so an
        // exception that got past this point would end the process.
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

}  // namespace file_internal
