/*
 * Lists SCSI units and whole disks from sysfs and answers questions about single disks: USB
 * serial, partition folder, partition device. Public calls check their arguments, gather names and
 * attributes through the helpers, and write the result to the caller's buffer or report a Win32
 * error. The disk list leaves out loop devices that are already detached, which takes a look at
 * holders, mounts, swap areas and the backing files of other loop devices. While a BlockDevicePass
 * is current, detached-loop answers are kept in it, and the disk and backing-file lists go through
 * KeptList; code that changes devices must not expect such answers to follow at once.
 */
#include "platform/win32/storage_enumeration.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/block_device_pass.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/utf16_text_out.h"
#include "platform/win32/win_errors.h"

namespace {

// One logical unit by its four-part address, with the raw bytes of its inquiry file; these stay
// empty when the file cannot be opened.
struct ScsiUnit {
    uint32_t host, channel, target, lun;
    std::string inquiry;
};

// Reads a run of decimal digits and leaves p on the first character after it, so callers can test
// what follows. It needs at least one digit, and writes the value only on success.
bool ParseUnsigned(const char*& p, uint32_t* value)
{
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + uint64_t(*p - '0');
        // Tested after each digit, so the 64-bit sum cannot wrap however long the run is;
        // 4294967296 is refused at its last digit.
        if (v > 0xFFFFFFFFu) return false;
        ++p;
    }
    *value = uint32_t(v);
    return true;
}

// "H:C:T:L"
bool ParseUnitName(const char* name, ScsiUnit* unit)
{
    const char* p = name;
    // The chain stops at the first mismatch, so p is never read beyond the terminator. "2:0:1:0"
    // gives host 2, channel 0, target 1, lun 0; "2:0:1" fails at the third colon, and
    // "target2:0:0" at its first letter.
    return ParseUnsigned(p, &unit->host) && *p++ == ':' && ParseUnsigned(p, &unit->channel) && *p++ == ':' &&
           ParseUnsigned(p, &unit->target) && *p++ == ':' && ParseUnsigned(p, &unit->lun) && *p == 0;
}

// Reads at most maxBytes, looping because one read may return less than asked. True means that the
// file was opened; bytes then holds what was read, possibly nothing.
bool ReadBinaryFile(const std::string& path, std::string* bytes, size_t maxBytes)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes->assign(maxBytes, '\0');
    size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n = read(fd, &(*bytes)[got], maxBytes - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    bytes->resize(got);
    return true;
}

// The logical units of the SCSI hosts, and the highest host number seen
// (-1 for none).
int64_t ListScsiUnits(std::vector<ScsiUnit>* units)
{
    const std::string dir = GetSysRoot() + "/bus/scsi/devices";
    DIR* stream = opendir(dir.c_str());
    if (!stream) return -1;
    int64_t highest = -1;
    while (dirent* entry = readdir(stream)) {
        const char* name = entry->d_name;
        ScsiUnit unit{};
        // Host entries count towards the highest number even when no unit hangs on them, so an
        // adapter without devices is still a known port.
        if (std::strncmp(name, "host", 4) == 0) {
            const char* p = name + 4;
            uint32_t host = 0;
            if (ParseUnsigned(p, &host) && *p == 0) highest = std::max<int64_t>(highest, host);
            continue;
        }
        if (!ParseUnitName(name, &unit)) continue;
        highest = std::max<int64_t>(highest, unit.host);
        // The result is not tested: a unit whose inquiry data cannot be read is still listed, with
        // an empty inquiry.
        ReadBinaryFile(dir + "/" + name + "/inquiry", &unit.inquiry, kScsiInquiryBytesKept);
        units->push_back(std::move(unit));
    }
    closedir(stream);
    // readdir promises no order; sorting makes the records of a bus come out by target and then
    // lun.
    std::sort(units->begin(), units->end(), [](const ScsiUnit& a, const ScsiUnit& b) {
        if (a.host != b.host) return a.host < b.host;
        if (a.channel != b.channel) return a.channel < b.channel;
        if (a.target != b.target) return a.target < b.target;
        return a.lun < b.lun;
    });
    return highest;
}

// Stores the value byte by byte, lowest first, so the target needs no alignment: 0x12345678
// becomes 78 56 34 12.
void PutU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Decides whether an entry of <sys>/block counts as a disk. RAM disks and names starting with "sr"
// are left out, and so are loop devices without a backing file or already detached.
bool IsListedDisk(const std::string& dir, const std::string& name)
{
    if (name[0] == '.' || StartsWith(name, "ram") || StartsWith(name, "zram") || StartsWith(name, "sr")) return false;
    std::string text;
    if (StartsWith(name, "loop")) {
        if (!ReadSmallTextFile(dir + "/" + name + "/loop/backing_file", &text, 4096) || text.empty()) return false;
        if (IsDetachedLoopDevice(name)) return false;
    }
    // Only a size that can be read and is zero hides the disk, such as a card reader without a
    // card; an unreadable size keeps it listed.
    if (ReadSmallTextFile(dir + "/" + name + "/size", &text, 64) && std::strtoull(text.c_str(), nullptr, 10) == 0)
        return false;
    return true;
}

// The bare name of a device path ("/dev/sda" -> "sda"); false for names
// that would leave <sys>/block.
bool DiskNameOf(LPCWSTR devicePath, std::string* name)
{
    std::string path;
    if (!utf16_text::ToUtf8(devicePath, &path)) return false;
    *name = BaseName(path);
    return !name->empty() && *name != "." && *name != "..";
}

// Device names in the order a user counts them: a run of digits compares
// as its number, so loop2 comes before loop10 (and sdb before sdaa stays as
// the letters have it).
bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = a[i] >= '0' && a[i] <= '9', digitB = b[j] >= '0' && b[j] <= '9';
        // Both runs are compared as numbers without converting them, so their length has no limit.
        // For loop2 and loop10 the runs have 1 and 2 digits, which already settles it.
        if (digitA && digitB) {
            size_t endA = i, endB = j;
            while (endA < a.size() && a[endA] >= '0' && a[endA] <= '9') ++endA;
            while (endB < b.size() && b[endB] >= '0' && b[endB] <= '9') ++endB;
            // Leading zeros aside, the longer run is the larger number.
            size_t startA = i, startB = j;
            while (startA + 1 < endA && a[startA] == '0') ++startA;
            while (startB + 1 < endB && b[startB] == '0') ++startB;
            // The stripping above keeps at least one digit, so "0" and "00" both count as one
            // digit here. Runs of equal length order like their numbers when compared as text.
            if (endA - startA != endB - startB) return endA - startA < endB - startB;
            const int order = a.compare(startA, endA - startA, b, startB, endB - startB);
            if (order != 0) return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) return a[i] < b[j];
        ++i;
        ++j;
    }
    // One name is used up here, so the one with nothing left comes first: sda before sda1.
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    // Names that differ only in leading zeros, such as loop01 and loop1, reach this point.
    // Comparing the plain text keeps them distinct, so the sorted order does not depend on the
    // input order.
    return a < b;
}

// A block folder that cannot be opened gives an empty list, not an error.
std::vector<std::string> ReadWholeDisks()
{
    std::vector<std::string> disks;
    const std::string dir = GetSysRoot() + "/block";
    DIR* stream = opendir(dir.c_str());
    if (!stream) return disks;
    while (dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (IsListedDisk(dir, name)) disks.push_back(name);
    }
    closedir(stream);
    std::sort(disks.begin(), disks.end(), NaturalLess);
    return disks;
}

}  // namespace

std::vector<std::string> ListWholeDisks() { return KeptList(&BlockDevicePass::Kept::wholeDisks, ReadWholeDisks); }

// Lays out an adapter header, one fixed entry per bus, and then the inquiry records, each linked
// to the next of its bus by an offset from the start of the buffer. The size is worked out first
// and the records are written in a second walk; both must use the same rounding and skip the same
// units.
BOOL GetScsiPortInquiryData(DWORD port, void* buffer, DWORD bufferSize, DWORD* returned) noexcept
{
    if (buffer == nullptr || returned == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    *returned = 0;
    try {
        std::vector<ScsiUnit> units;
        const int64_t highest = ListScsiUnits(&units);
        // Ports above the highest host do not exist. A host number within the range but without
        // units still succeeds, with zero buses.
        if (highest < 0 || int64_t(port) > highest) return FailWithError(ERROR_FILE_NOT_FOUND);
        units.erase(std::remove_if(units.begin(), units.end(), [&](const ScsiUnit& u) { return u.host != port; }),
                    units.end());
        uint32_t buses = 0;
        // Channels count from 0, so the highest one plus 1 gives the number of buses; a channel in
        // between without units still gets an entry.
        for (const ScsiUnit& u : units) buses = std::max(buses, u.channel + 1);
        // The count is stored in a single byte. Units on channels beyond the cap are neither sized
        // below nor written.
        if (buses > 255) buses = 255;
        uint64_t size = kScsiAdapterBusDataOffset + uint64_t(buses) * kScsiBusDataSize;
        for (const ScsiUnit& u : units) {
            // Each record is rounded up to a multiple of 8 so that the next starts aligned: 44
            // bytes take 48, while 48 stay 48.
            if (u.channel < buses) size += (kScsiInquiryHeadSize + u.inquiry.size() + 7) & ~uint64_t(7);
        }
        // Tested before the first write, so a short buffer is left untouched and *returned stays
        // 0. It also keeps the 32-bit offsets below from overflowing.
        if (size > bufferSize) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
        auto* out = static_cast<uint8_t*>(buffer);
        // The zeros matter: an offset of 0 marks both a bus without units and the last record of a
        // chain, and neither is written again.
        std::memset(out, 0, size_t(size));
        out[0] = uint8_t(buses);
        uint32_t offset = kScsiAdapterBusDataOffset + buses * kScsiBusDataSize;
        for (uint32_t bus = 0; bus < buses; ++bus) {
            uint8_t* busData = out + kScsiAdapterBusDataOffset + bus * kScsiBusDataSize;
            uint8_t* previous = nullptr;
            for (const ScsiUnit& u : units) {
                if (u.channel != bus) continue;
                // The count stops at 255 to fit its byte, while the chain of records goes on.
                if (busData[0] < 255) ++busData[0];
                // The first record of a bus is reached from the bus entry, each later one from the
                // record before it.
                if (previous == nullptr)
                    PutU32(busData + kScsiBusDataInquiryOffset, offset);
                else
                    PutU32(previous + kScsiInquiryNextOffset, offset);
                uint8_t* record = out + offset;
                record[kScsiInquiryPathId] = uint8_t(u.channel);
                record[kScsiInquiryTargetId] = uint8_t(u.target);
                record[kScsiInquiryLun] = uint8_t(u.lun);
                PutU32(record + kScsiInquiryDataLength, uint32_t(u.inquiry.size()));
                std::memcpy(record + kScsiInquiryHeadSize, u.inquiry.data(), u.inquiry.size());
                previous = record;
                offset += uint32_t((kScsiInquiryHeadSize + u.inquiry.size() + 7) & ~size_t(7));
            }
        }
        *returned = uint32_t(size);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The index is a place in the sorted disk list, starting at 0. Callers can count up until
// ERROR_FILE_NOT_FOUND, but an index may name another disk once devices come or go.
BOOL GetWholeDiskDeviceW(DWORD index, LPWSTR devicePath, DWORD capacity) noexcept
{
    if (devicePath == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        const std::vector<std::string> disks = ListWholeDisks();
        if (index >= disks.size()) return FailWithError(ERROR_FILE_NOT_FOUND);
        return utf16_text::CopyOut(GetDevRoot() + "/" + disks[index], devicePath, capacity);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

BOOL GetWholeDiskDevicesW(LPWSTR buffer, DWORD bufferLength, DWORD* returnLength) noexcept
{
    // Cleared before anything can fail, so that a caller does not read a stale length after an
    // error.
    if (returnLength) *returnLength = 0;
    try {
        std::vector<std::string> devices;
        for (const std::string& disk : ListWholeDisks()) devices.push_back(GetDevRoot() + "/" + disk);
        return utf16_text::CopyOutMultiString(devices, buffer, bufferLength, returnLength);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Finds the serial by climbing from the disk's own folder through its parents in the device tree.
// The nearest folder with both idVendor and serial decides.
BOOL GetUsbDiskSerialW(LPCWSTR devicePath, LPWSTR serial, DWORD capacity) noexcept
{
    if (devicePath == nullptr || serial == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string name;
        if (!DiskNameOf(devicePath, &name)) return FailWithError(ERROR_FILE_NOT_FOUND);
        char resolved[PATH_MAX];
        // Entries of <sys>/block are links into the device tree; only the resolved path has the
        // USB device among its parents.
        if (realpath((GetSysRoot() + "/block/" + name).c_str(), resolved) == nullptr)
            return FailWithError(ERROR_FILE_NOT_FOUND);
        std::string dir = resolved;
        char sysResolved[PATH_MAX];
        // The root is resolved as well, because the loop compares it with a resolved path; a root
        // that is itself a link would otherwise never match.
        const std::string sysRoot = realpath(GetSysRoot().c_str(), sysResolved) ? sysResolved : GetSysRoot();
        // Up the device tree, never above the sysfs root.
        while (dir.size() > sysRoot.size() && StartsWith(dir, sysRoot.c_str())) {
            // idVendor marks the folder of a USB device, so a serial file belonging to another
            // kind of device is passed over.
            if (Exists(dir + "/idVendor") && Exists(dir + "/serial")) {
                std::string text;
                if (!ReadSmallTextFile(dir + "/serial", &text, 256)) break;
                const size_t first = text.find_first_not_of(" \t\r\n");
                const size_t last = text.find_last_not_of(" \t\r\n");
                // A blank serial ends the search with ERROR_FILE_NOT_FOUND instead of climbing on,
                // where a hub's serial could be taken for the disk's.
                if (first == std::string::npos) break;
                return utf16_text::CopyOut(text.substr(first, last - first + 1), serial, capacity);
            }
            dir.erase(dir.rfind('/'));
        }
        return FailWithError(ERROR_FILE_NOT_FOUND);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// Answers the folder with its trailing separator, so a caller can append "Partition1" and get a
// name that ResolvePartitionLink understands.
BOOL GetDiskPartitionFolderW(LPCWSTR devicePath, LPWSTR folder, DWORD capacity) noexcept
{
    if (devicePath == nullptr || folder == nullptr) return FailWithError(ERROR_INVALID_PARAMETER);
    try {
        std::string name;
        if (!DiskNameOf(devicePath, &name)) return FailWithError(ERROR_FILE_NOT_FOUND);
        const std::string dir = GetSysRoot() + "/block/" + name;
        if (!Exists(dir)) return FailWithError(ERROR_FILE_NOT_FOUND);
        return utf16_text::CopyOut(dir + "/", folder, capacity);
    } catch (...) {
        return FailWithError(ERROR_NOT_ENOUGH_MEMORY);
    }
}

namespace {

// The names of the entries of a folder (none when it cannot be read).
std::vector<std::string> FolderNames(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* stream = opendir(dir.c_str())) {
        while (dirent* entry = readdir(stream))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(stream);
    }
    return names;
}

// The backing files of every loop device.
std::vector<std::string> ReadLoopBackingFiles()
{
    const std::string block = GetSysRoot() + "/class/block/";
    std::vector<std::string> files;
    for (const std::string& other : FolderNames(block)) {
        std::string backing;
        // Partitions such as loop0p1 are listed here too, but have no loop folder, so the read
        // fails and they drop out.
        if (StartsWith(other, "loop") && ReadSmallTextFile(block + other + "/loop/backing_file", &backing, 4096)) {
            while (!backing.empty() && backing.back() == '\n') backing.pop_back();
            files.push_back(std::move(backing));
        }
    }
    return files;
}

// The same, kept for the rest of a pass.
std::vector<std::string> LoopBackingFiles()
{
    return KeptList(&BlockDevicePass::Kept::loopBackingFiles, ReadLoopBackingFiles);
}

// Whether anything but an open descriptor uses one of the devices (bare
// names of a disk and its partitions).
bool DevicesInUse(const std::vector<std::string>& names)
{
    const std::string block = GetSysRoot() + "/class/block/";
    std::vector<std::string> paths, numbers;
    for (const std::string& name : names) {
        // Drivers stacked on a device, such as device-mapper or md, show up as entries of its
        // holders folder.
        if (!FolderNames(block + name + "/holders").empty()) return true;
        paths.push_back("/dev/" + name);
        std::string number;
        ReadSmallTextFile(block + name + "/dev", &number, 64);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        numbers.push_back(number);
    }
    auto named = [&](const std::string& path) { return std::find(paths.begin(), paths.end(), path) != paths.end(); };
    MountTable table;
    if (LoadMountTable(&table) == ERROR_SUCCESS) {
        for (const MountEntry& entry : table.entries) {
            const std::string number = std::to_string(entry.major) + ":" + std::to_string(entry.minor);
            // A mount may name its source differently, for example through a link, so the device
            // number is compared too. A number that could not be read is empty and matches
            // nothing, as every entry's number contains a colon.
            if (named(entry.source) || std::find(numbers.begin(), numbers.end(), number) != numbers.end()) return true;
        }
    }
    std::string swaps;
    if (ReadSmallTextFile(GetProcRoot() + "/swaps", &swaps)) {
        size_t at = 0;
        while (at < swaps.size()) {
            // Both searches are clamped, so a last line without a newline ends the loop, and a
            // line without a space does not run into the next one. The first field is the path;
            // the heading line matches no device.
            const size_t end = std::min(swaps.find('\n', at), swaps.size());
            if (named(swaps.substr(at, std::min(swaps.find(' ', at), end) - at))) return true;
            at = end + 1;
        }
    }
    for (const std::string& backing : LoopBackingFiles())
        if (named(backing)) return true;
    return false;
}

// Detached means that autoclear is set and nothing but open descriptors uses the disk: the kernel
// then frees the device at the last close. Autoclear alone is not enough, since mounting with the
// loop option sets it as well, and there the mount shows the device to be in use.
bool ReadDetachedLoopDevice(const std::string& name)
{
    const std::string block = GetSysRoot() + "/class/block/";
    std::string disk = name;
    if (Exists(block + name + "/partition")) {
        // A partition's folder lies in its disk's.
        char resolved[PATH_MAX];
        if (realpath((block + name).c_str(), resolved) == nullptr) return false;
        std::string folder = resolved;
        // For a folder ending in loop0/loop0p1, dropping the last part leaves loop0, the disk that
        // carries the autoclear flag.
        folder.erase(folder.rfind('/'));
        disk = BaseName(folder);
    }
    std::string flag;
    if (!StartsWith(disk, "loop") || !ReadSmallTextFile(block + disk + "/loop/autoclear", &flag, 16) ||
        flag.compare(0, 1, "1") != 0)
        return false;
    // The partitions are included because one mounted partition keeps the whole disk in use.
    std::vector<std::string> devices{disk};
    for (const std::string& entry : FolderNames(block + disk))
        if (Exists(block + disk + "/" + entry + "/partition")) devices.push_back(entry);
    return !DevicesInUse(devices);
}

}  // namespace

// Takes the bare name of a disk or partition. Within a pass the first answer for a name is reused,
// as working it out reads several system files. A failure answers false, which leaves the device
// listed.
bool IsDetachedLoopDevice(const std::string& name)
{
    try {
        BlockDevicePass::Kept* kept = BlockDevicePass::Current();
        if (kept == nullptr) return ReadDetachedLoopDevice(name);
        auto at = kept->detachedLoops.find(name);
        if (at == kept->detachedLoops.end()) at = kept->detachedLoops.emplace(name, ReadDetachedLoopDevice(name)).first;
        return at->second;
    } catch (...) {
        return false;
    }
}

// Turns "<sys>/block/nvme0n1/Partition2" into the device "<dev>/nvme0n1p2". Partition names differ
// from disk to disk (sda2, nvme0n1p2), so the device is found by the number in its partition file,
// not by building a name.
bool ResolvePartitionLink(const std::string& name, std::string* device)
{
    const std::string prefix = GetSysRoot() + "/block/";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const size_t slash = name.find('/', prefix.size());
    if (slash == std::string::npos || name.compare(slash + 1, 9, "Partition") != 0) return false;
    const std::string disk = name.substr(prefix.size(), slash - prefix.size());
    // Skips the separator and the nine letters of "Partition". Digits must fill the rest, so
    // "Partition" and "Partition2x" are refused.
    const char* p = name.c_str() + slash + 10;
    uint32_t wanted = 0;
    if (disk.empty() || disk == "." || disk == ".." || !ParseUnsigned(p, &wanted) || *p != 0) return false;
    const std::string dir = prefix + disk;
    DIR* stream = opendir(dir.c_str());
    if (!stream) return false;
    bool found = false;
    while (dirent* entry = readdir(stream)) {
        if (entry->d_name[0] == '.') continue;
        std::string text;
        // Only partition folders have this file; the disk's other entries are skipped here.
        if (!ReadSmallTextFile(dir + "/" + entry->d_name + "/partition", &text, 64)) continue;
        const char* q = text.c_str();
        uint32_t number = 0;
        if (ParseUnsigned(q, &number) && number == wanted) {
            *device = GetDevRoot() + "/" + entry->d_name;
            found = true;
            break;
        }
    }
    closedir(stream);
    return found;
}
