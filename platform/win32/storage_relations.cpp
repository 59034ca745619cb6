#include "platform/win32/storage_relations.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/mount_table.h"

namespace {

// Chains of stacked devices are short; a damaged or looping table stops here.
constexpr int kMaxDepth = 16;

struct BlockDevice {
    std::string disk;                        // the whole disk of a partition, empty for a whole device
    unsigned long long start = 0, size = 0;  // sectors, of a partition
};

// What one side's bytes lie on: a block device (by its name in the class
// folder) or a file (by its device and inode; `holder` names the loop
// device that reads it).
struct Unit {
    bool file = false;
    std::string name;  // the device's name, or the file's path
    dev_t dev = 0;
    ino_t ino = 0;
    std::string holder;
    bool itself = false;  // the very file to be written (a file target)
};

std::string ClassBlock() { return GetSysRoot() + "/class/block/"; }

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

unsigned long long ReadNumber(const std::string& path)
{
    std::string text;
    if (!ReadSmallTextFile(path, &text, 64)) return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

class Walker {
public:
    Walker()
    {
        for (const std::string& name : FolderNames(ClassBlock())) m_devices.emplace(name, BlockDevice());
        // A whole disk lists its partitions as folders of its own.
        for (auto& [name, device] : m_devices) {
            if (Exists(ClassBlock() + name + "/partition")) continue;
            for (const std::string& entry : FolderNames(ClassBlock() + name)) {
                auto part = m_devices.find(entry);
                if (part == m_devices.end() || !Exists(ClassBlock() + name + "/" + entry + "/partition")) continue;
                part->second.disk = name;
                part->second.start = ReadNumber(ClassBlock() + entry + "/start");
                part->second.size = ReadNumber(ClassBlock() + entry + "/size");
            }
        }
    }

    const BlockDevice* Find(const std::string& name) const
    {
        auto it = m_devices.find(name);
        return it == m_devices.end() ? nullptr : &it->second;
    }

    // The device of a device number ("<major>:<minor>" in its dev entry).
    std::string NameOf(dev_t number) const
    {
        const std::string wanted = std::to_string(major(number)) + ":" + std::to_string(minor(number));
        for (const auto& [name, device] : m_devices) {
            std::string text;
            if (ReadSmallTextFile(ClassBlock() + name + "/dev", &text, 64) && Trimmed(text) == wanted) return name;
        }
        return std::string();
    }

    // The device a path of the device folder names: a node under the device
    // root (links resolved) whose name the class folder holds, or a block
    // device node by its number.
    std::string DeviceOfNode(const std::string& path) const
    {
        const std::string real = RealPath(path);
        const std::string devRoot = RealPath(GetDevRoot());
        if (!real.empty() && !devRoot.empty() && real.compare(0, devRoot.size() + 1, devRoot + "/") == 0) {
            const std::string base = real.substr(real.rfind('/') + 1);
            if (Find(base) != nullptr) return base;
        }
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return NameOf(st.st_rdev);
        return std::string();
    }

    // A device and what it lies on. The file system holding a loop device's
    // backing file is followed only when `throughBacking` (the target side).
    void AddDevice(const std::string& name, bool throughBacking, std::vector<Unit>& units, int depth)
    {
        const BlockDevice* device = Find(name);
        if (device == nullptr || depth > kMaxDepth || !m_seen.emplace("d" + name, true).second) return;
        Unit unit;
        unit.name = name;
        units.push_back(unit);
        const std::string whole = device->disk.empty() ? name : device->disk;
        // A partition of a loop device is only a range of the backing file:
        // on the source side the file is not the partition's (its sibling
        // partitions lie there too).
        std::string backing;
        if ((throughBacking || whole == name) &&
            ReadSmallTextFile(ClassBlock() + whole + "/loop/backing_file", &backing, 4096)) {
            backing = Trimmed(backing);
            const std::string deleted = " (deleted)";
            if (backing.size() > deleted.size() &&
                backing.compare(backing.size() - deleted.size(), deleted.size(), deleted) == 0)
                backing.resize(backing.size() - deleted.size());
            struct stat st;
            if (!backing.empty() && stat(backing.c_str(), &st) == 0) {
                Unit file;
                file.file = true;
                file.name = backing;
                file.dev = st.st_dev;
                file.ino = st.st_ino;
                file.holder = whole;
                units.push_back(file);
                if (throughBacking) AddFileSystemOf(backing, units, depth + 1);
            }
        }
        for (const std::string& owner : {name, whole}) {
            for (const std::string& slave : FolderNames(ClassBlock() + owner + "/slaves"))
                AddDevice(slave, throughBacking, units, depth + 1);
        }
    }

    // The devices the file system holding `path` (or its nearest existing
    // folder) is written to.
    void AddFileSystemOf(const std::string& path, std::vector<Unit>& units, int depth)
    {
        if (depth > kMaxDepth) return;
        std::string existing = path;
        struct stat st;
        while (stat(existing.c_str(), &st) != 0) {
            const size_t slash = existing.find_last_of('/');
            if (slash == std::string::npos) {
                existing = ".";
            } else {
                existing.resize(slash == 0 ? 1 : slash);
            }
            if (existing == "." || existing == "/") {
                if (stat(existing.c_str(), &st) != 0) return;
                break;
            }
        }
        if (major(st.st_dev) != 0) AddDevice(NameOf(st.st_dev), true, units, depth + 1);
        const std::string canonical = RealPath(existing);
        MountTable table;
        if (canonical.empty() || LoadMountTable(&table) != 0) return;
        const MountEntry* mount = table.FindForPath(canonical.c_str());
        if (mount == nullptr || mount->source.empty() || mount->source[0] != '/') return;
        const std::string node = DevicePath(mount->source);
        const std::string device = DeviceOfNode(node);
        if (!device.empty()) {
            AddDevice(device, true, units, depth + 1);
            return;
        }
        // A file system mounted straight from a file (a FUSE reader given an image).
        struct stat source;
        if (stat(mount->source.c_str(), &source) == 0 && S_ISREG(source.st_mode) &&
            m_seen.emplace("f" + std::to_string(source.st_dev) + ":" + std::to_string(source.st_ino), true).second) {
            Unit file;
            file.file = true;
            file.name = mount->source;
            file.dev = source.st_dev;
            file.ino = source.st_ino;
            units.push_back(file);
            AddFileSystemOf(mount->source, units, depth + 1);
        }
    }

    // How two units are related, or empty.
    std::string Relation(const Unit& t, const Unit& s) const
    {
        if (t.file != s.file) return std::string();
        if (t.file) {
            if (t.dev != s.dev || t.ino != s.ino) return std::string();
            if (t.itself) return s.holder.empty() ? t.name + " is the source" : "/dev/" + s.holder + " reads " + t.name;
            return t.holder.empty() ? t.name + " is mounted" : "/dev/" + t.holder + " reads " + t.name;
        }
        const BlockDevice* a = Find(t.name);
        const BlockDevice* b = Find(s.name);
        if (a == nullptr || b == nullptr) return std::string();
        const std::string ta = "/dev/" + t.name, sb = "/dev/" + s.name;
        if (t.name == s.name) return ta;
        if (a->disk == s.name) return ta + " is a partition of " + sb;
        if (b->disk == t.name) return ta + " holds " + sb;
        if (!a->disk.empty() && a->disk == b->disk && a->start < b->start + b->size && b->start < a->start + a->size)
            return ta + " overlaps " + sb;
        return std::string();
    }

    void Forget() { m_seen.clear(); }

private:
    std::map<std::string, BlockDevice> m_devices;
    std::map<std::string, bool> m_seen;
};

// What the target side is: a folder (its file system), a file to be
// written (a device node counts as that device, an existing regular file
// by its identity too, and both by the file system that holds them), or
// that file alone, its file system left out.
enum class TargetSide { kFolder, kFile, kFileItself };

bool Related(const std::string& sourcePath, const std::string& targetPath, TargetSide side, std::string* why)
{
    if (sourcePath.empty() || targetPath.empty()) return false;
    Walker walker;
    std::vector<Unit> sources;
    const std::string device = walker.DeviceOfNode(sourcePath);
    struct stat st;
    if (!device.empty()) {
        walker.AddDevice(device, false, sources, 0);
    } else if (stat(sourcePath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        Unit file;
        file.file = true;
        file.name = sourcePath;
        file.dev = st.st_dev;
        file.ino = st.st_ino;
        sources.push_back(file);
    }
    if (sources.empty()) return false;
    walker.Forget();
    std::vector<Unit> targets;
    if (side != TargetSide::kFolder) {
        const std::string node = walker.DeviceOfNode(targetPath);
        if (!node.empty()) {
            walker.AddDevice(node, true, targets, 0);
        } else if (stat(targetPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            Unit file;
            file.file = true;
            file.itself = true;
            file.name = targetPath;
            file.dev = st.st_dev;
            file.ino = st.st_ino;
            targets.push_back(file);
        }
    }
    if (side != TargetSide::kFileItself) walker.AddFileSystemOf(targetPath, targets, 0);
    if (targets.empty()) return false;
    for (const Unit& t : targets) {
        for (const Unit& s : sources) {
            std::string relation = walker.Relation(t, s);
            if (relation.empty()) continue;
            if (why != nullptr) {
                const Unit& first = targets.front();
                *why = first.file ? "target on " + first.name : "target on /dev/" + first.name;
                if (&t != &first)
                    *why += relation == "/dev/" + t.name ? "; over " + relation : "; " + relation;
                else if (relation != "/dev/" + t.name)
                    *why += "; " + relation;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

bool StorageRelated(const std::string& sourcePath, const std::string& targetPath, std::string* why)
{
    return Related(sourcePath, targetPath, TargetSide::kFolder, why);
}

bool StorageFileRelated(const std::string& sourcePath, const std::string& filePath, std::string* why)
{
    return Related(sourcePath, filePath, TargetSide::kFile, why);
}

bool StorageFileIsSource(const std::string& sourcePath, const std::string& filePath, std::string* why)
{
    return Related(sourcePath, filePath, TargetSide::kFileItself, why);
}
