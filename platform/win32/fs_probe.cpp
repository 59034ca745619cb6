#include "platform/win32/fs_probe.h"

#include <blkid.h>
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/win32/block_device_pass.h"
#include "platform/win32/mount_table.h"

namespace {

std::atomic<void (*)(const std::string&)> g_probeObserver{nullptr};

// Frees the probe (and closes the device it opened) on every way out.
class ProbeHolder {
public:
    explicit ProbeHolder(blkid_probe probe) noexcept : m_probe(probe) {}
    ProbeHolder(const ProbeHolder&) = delete;
    ProbeHolder& operator=(const ProbeHolder&) = delete;
    ~ProbeHolder()
    {
        if (m_probe) blkid_free_probe(m_probe);
    }
    blkid_probe get() const noexcept { return m_probe; }

private:
    blkid_probe m_probe;
};

bool LookupValue(blkid_probe probe, const char* name, std::string* value)
{
    const char* data = nullptr;
    size_t length = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || !data) return false;
    // The length counts the terminating zero.
    value->assign(data, strnlen(data, length));
    return true;
}

bool IsVolumeUsage(const std::string& usage) { return usage == "filesystem" || usage == "other" || usage == "crypto"; }

// Whether the kernel gives a device under the device root the size 0 (a
// free loop device, a drive without a medium): it is not opened then.
bool KernelSizeIsZero(const std::string& device)
{
    char resolved[PATH_MAX];
    const std::string devRoot = realpath(GetDevRoot().c_str(), resolved) ? std::string(resolved) : GetDevRoot();
    if (device.size() <= devRoot.size() + 1 || device.compare(0, devRoot.size(), devRoot) != 0 ||
        device[devRoot.size()] != '/') {
        return false;
    }
    std::string name = device.substr(devRoot.size() + 1);
    std::replace(name.begin(), name.end(), '/', '!');
    std::string size;
    return ReadSmallTextFile(GetSysRoot() + "/class/block/" + name + "/size", &size, 64) &&
           std::strtoull(size.c_str(), nullptr, 10) == 0;
}

bool ReadFsIdentity(const std::string& device, FsIdentity* identity)
{
    if (auto* observer = g_probeObserver.load()) observer(device);
    // Only block devices and image files: opening a FIFO or a character
    // device that happened to sit under the name could block or act.
    struct stat st;
    if (stat(device.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) return false;
    if (KernelSizeIsZero(device)) return false;
    ProbeHolder probe(blkid_new_probe_from_filename(device.c_str()));
    if (!probe.get()) return false;
    if (blkid_probe_enable_superblocks(probe.get(), 1) != 0 ||
        blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_USAGE) !=
            0) {
        return false;
    }
    if (blkid_do_safeprobe(probe.get()) != 0) return false;
    std::string usage;
    FsIdentity found;
    if (!LookupValue(probe.get(), "USAGE", &usage) || !IsVolumeUsage(usage)) return false;
    LookupValue(probe.get(), "UUID", &found.uuid);
    LookupValue(probe.get(), "LABEL", &found.label);
    *identity = std::move(found);
    return true;
}

std::vector<std::string> ReadBlockDevices()
{
    const std::string classDir = GetSysRoot() + "/class/block";
    std::vector<std::string> names;
    if (DIR* stream = opendir(classDir.c_str())) {
        while (dirent* entry = readdir(stream)) {
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        closedir(stream);
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> devices;
    for (const std::string& name : names) {
        // The kernel writes a "/" of a device name as "!" (cciss!c0d0).
        std::string path = name;
        std::replace(path.begin(), path.end(), '!', '/');
        path = GetDevRoot() + "/" + path;
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved)) devices.push_back(resolved);
    }
    return devices;
}

}  // namespace

bool ProbeFsIdentity(const std::string& device, FsIdentity* identity)
{
    BlockDevicePass::Kept* kept = BlockDevicePass::Current();
    if (kept == nullptr) return ReadFsIdentity(device, identity);
    auto at = kept->identities.find(device);
    if (at == kept->identities.end()) {
        FsIdentity found;
        std::optional<FsIdentity> answer;
        if (ReadFsIdentity(device, &found)) answer = std::move(found);
        at = kept->identities.emplace(device, std::move(answer)).first;
    }
    if (!at->second) return false;
    *identity = *at->second;
    return true;
}

std::vector<std::string> ListBlockDevices() { return KeptList(&BlockDevicePass::Kept::devices, ReadBlockDevices); }

void SetFsProbeObserverForTest(void (*observer)(const std::string& device)) noexcept { g_probeObserver = observer; }
