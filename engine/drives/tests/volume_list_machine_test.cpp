// The volume list of the machine the tests run on, checked against the
// system's own tools: every block-device mount that findmnt shows has its
// device in the list; a volume with a volume name (a file-system UUID) has
// the mount point among its own; and the file-system name and sizes the
// volume calls give for the mount point agree with findmnt and df.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/volume_list.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/volume_api.h"

namespace {

std::string RunCommand(const std::string& command, bool* ran)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        *ran = false;
        return out;
    }
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    *ran = pclose(pipe) == 0;
    return out;
}

std::string Utf8(const char16_t* text, uint32_t length)
{
    std::string out(size_t(length) * 3 + 1, '\0');
    const int32_t n =
        WideToNarrow(text, static_cast<int32_t>(length), out.data(), static_cast<int32_t>(out.size()), kCodePageUtf8);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string out(text.size() + 1, u'\0');
    const int32_t n = NarrowToWide(text.c_str(), static_cast<int32_t>(text.size()), out.data(),
                                   static_cast<int32_t>(out.size()), kCodePageUtf8);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

// findmnt escapes blanks and other bytes as \xHH in raw output.
std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
            out.push_back(static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

struct Mount {
    std::string source;  // device, without a bind mount's "[/subdir]"
    std::string fsType;
};

bool IsBlockDevice(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

// The block-device mounts of this machine by mount point, as findmnt sees them.
std::map<std::string, Mount> BlockDeviceMounts(bool* ran)
{
    std::map<std::string, Mount> mounts;
    const std::string out = RunCommand("findmnt -rn -o TARGET,SOURCE,FSTYPE", ran);
    size_t at = 0;
    while (at < out.size()) {
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        const size_t a = line.find(' ');
        const size_t b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        Mount mount{Unescape(line.substr(a + 1, b - a - 1)), line.substr(b + 1)};
        const size_t bracket = mount.source.find('[');
        if (bracket != std::string::npos) mount.source.resize(bracket);
        if (IsBlockDevice(mount.source)) mounts[Unescape(line.substr(0, a))] = mount;
    }
    return mounts;
}

// The name the volume layer gives a Linux file-system type.
std::string ExpectedFsName(const std::string& fsType)
{
    if (fsType == "vfat" || fsType == "msdos") return "FAT";  // FAT or FAT32, compared by prefix
    if (fsType == "exfat") return "exFAT";
    if (fsType == "ntfs" || fsType == "ntfs3") return "NTFS";
    if (fsType == "iso9660") return "CDFS";
    if (fsType == "udf") return "UDF";
    return fsType;
}

struct Listed {
    dev_t device;
    bool named;
    std::vector<std::string> mountPoints;
};

// What is wrong with one findmnt mount against the volume list and df, or
// nothing.
std::string CheckMount(const std::string& target, const Mount& mount, const std::vector<Listed>& listed)
{
    std::ostringstream failure;
    // findmnt may name the device by another path of the same node.
    struct stat theirs {};
    if (stat(mount.source.c_str(), &theirs) != 0) return "cannot stat " + mount.source;
    const Listed* found = nullptr;
    for (const Listed& entry : listed) {
        if (entry.device == theirs.st_rdev) found = &entry;
    }
    if (found == nullptr) return "findmnt shows " + mount.source + " mounted here";
    if (found->named &&
        std::find(found->mountPoints.begin(), found->mountPoints.end(), target) == found->mountPoints.end()) {
        failure << "the volume of " << mount.source << " does not list its mount point\n";
    }

    const std::u16string root = Utf16(target == "/" ? target : target + "/");
    char16_t fsName[64] = {};
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName, 64)) {
        return failure.str() + "GetVolumeInformationW failed";
    }
    const std::string name = Utf8(fsName, SafeWideLength(fsName));
    // A FUSE mount of a block device (ntfs-3g, another program's or a
    // test's) is "fuseblk" to findmnt; the volume names the file system its
    // device holds, as blkid reads it.
    std::string fsType = mount.fsType;
    if (fsType == "fuseblk") {
        bool blkidRan = false;
        std::string probed = RunCommand("blkid -p -o value -s TYPE '" + mount.source + "'", &blkidRan);
        while (!probed.empty() && (probed.back() == '\n' || probed.back() == ' ')) probed.pop_back();
        if (blkidRan && !probed.empty()) fsType = probed;
    }
    if (name.rfind(ExpectedFsName(fsType), 0) != 0) {
        failure << "file system " << name << ", findmnt says " << mount.fsType << "\n";
    }

    ULONGLONG available = 0, total = 0, totalFree = 0;
    if (!GetDiskFreeSpaceExW(root.c_str(), &available, &total, &totalFree)) {
        return failure.str() + "GetDiskFreeSpaceExW failed";
    }
    bool dfRan = false;
    const std::string df = RunCommand("df -B1 --output=size,avail '" + target + "' | tail -n 1", &dfRan);
    unsigned long long dfSize = 0, dfAvail = 0;
    if (!dfRan || std::sscanf(df.c_str(), "%llu %llu", &dfSize, &dfAvail) != 2) {
        return failure.str() + "df failed: " + df;
    }
    if (total != dfSize) failure << "size " << total << ", df says " << dfSize << "\n";
    // Other processes write meanwhile: free space agrees within 64 MiB.
    const unsigned long long slack = 64ull << 20;
    if (available > dfAvail + slack || available + slack < dfAvail) {
        failure << "available " << available << ", df says " << dfAvail << "\n";
    }
    return failure.str();
}

TEST(VolumeListOnThisMachine, MatchesFindmntAndDf)
{
    bool ran = false;
    const std::map<std::string, Mount> mounts = BlockDeviceMounts(&ran);
    if (!ran) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") FAIL() << "findmnt is missing on CI";
        GTEST_SKIP() << "findmnt is not available";
    }

    CAWNTVolumes list(kVolListNativeVolumes | kVolListPageFiles);
    std::vector<Listed> listed;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const CAWNTVolume* volume = list.GetVolume(i);
        struct stat st {};
        const std::string device = Utf8(volume->ntDeviceName, SafeWideLength(volume->ntDeviceName));
        if (device.empty() || stat(device.c_str(), &st) != 0) continue;
        Listed entry{st.st_rdev, volume->volumeName[0] != 0, {}};
        ForEachMultiStringItem(volume->mountPoints, [&](const char16_t* item, uint32_t length) {
            std::string mountPoint = Utf8(item, length);
            if (mountPoint.size() > 1 && mountPoint.back() == '/') mountPoint.pop_back();
            entry.mountPoints.push_back(mountPoint);
        });
        listed.push_back(entry);
    }

    // Other test processes mount and unmount scratch volumes while this one
    // runs: a mount that findmnt no longer shows once a check has failed was
    // taken away meanwhile, and tells nothing about the list.
    for (const auto& [target, mount] : mounts) {
        SCOPED_TRACE(target);
        const std::string failure = CheckMount(target, mount, listed);
        if (failure.empty()) continue;
        bool again = false;
        const std::map<std::string, Mount> now = BlockDeviceMounts(&again);
        const auto still = now.find(target);
        if (again && (still == now.end() || still->second.source != mount.source)) continue;
        ADD_FAILURE() << failure;
    }
}

}  // namespace
