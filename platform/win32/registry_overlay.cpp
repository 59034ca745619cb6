// The read-only part of HKEY_LOCAL_MACHINE that describes this machine.
// Its values are read from the system files at every query, so they are
// never stale and never written to a hive file.
#include <atomic>
#include <cmath>

#include "platform/win32/code_pages.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/registry_store.h"
#include "platform/win32/version_api.h"

namespace registry {

namespace {

std::atomic<bool> g_bootDirHidden{false};

const KeyPath& ProcessorKey()
{
    static const KeyPath path = {u"HARDWARE", u"DESCRIPTION", u"System", u"CentralProcessor", u"0"};
    return path;
}

const KeyPath& SetupKey()
{
    static const KeyPath path = {u"SOFTWARE", u"Microsoft", u"Windows", u"CurrentVersion", u"Setup"};
    return path;
}

bool StartsWith(const KeyPath& path, const KeyPath& prefix)
{
    if (prefix.size() > path.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (!NamesEqual(path[i], prefix[i])) return false;
    }
    return true;
}

bool SamePath(const KeyPath& a, const KeyPath& b) { return a.size() == b.size() && StartsWith(a, b); }

std::vector<uint8_t> StringData(const std::string& utf8)
{
    std::u16string wide;
    if (!utf8.empty()) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        if (n > 0) {
            wide.resize(static_cast<size_t>(n));
            MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
        }
    }
    std::vector<uint8_t> data;
    for (char16_t u : wide) {
        data.push_back(static_cast<uint8_t>(u & 0xFF));
        data.push_back(static_cast<uint8_t>(u >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

void AddValue(std::vector<Value>* values, const char16_t* name, DWORD type, std::vector<uint8_t> data)
{
    Value v;
    v.name = name;
    v.type = type;
    v.data = std::move(data);
    values->push_back(std::move(v));
}

}  // namespace

OverlayRole ClassifyMachinePath(const KeyPath& path)
{
    if (!path.empty() && NamesEqual(path[0], u"HARDWARE"))
        return StartsWith(ProcessorKey(), path) ? OverlayRole::Owned : OverlayRole::Refused;
    if (StartsWith(path, SetupKey()))
        return path.size() == SetupKey().size() ? OverlayRole::Owned : OverlayRole::Refused;
    if (!path.empty() && StartsWith(SetupKey(), path)) return OverlayRole::Ancestor;
    return OverlayRole::None;
}

void ReadOverlayValues(const KeyPath& path, std::vector<Value>* values)
{
    values->clear();
    if (SamePath(path, ProcessorKey())) {
        CpuInfoFacts cpu;
        if (!ReadCpuInfoFacts(&cpu)) return;
        if (cpu.hasModelName) AddValue(values, u"ProcessorNameString", REG_SZ, StringData(cpu.modelName));
        if (cpu.hasVendorId) AddValue(values, u"VendorIdentifier", REG_SZ, StringData(cpu.vendorId));
        if (cpu.hasMhz && cpu.mhz >= 0 && cpu.mhz < 4294967295.0) {
            const auto mhz = static_cast<uint32_t>(std::lround(cpu.mhz));
            AddValue(values, u"~MHz", REG_DWORD,
                     {static_cast<uint8_t>(mhz), static_cast<uint8_t>(mhz >> 8), static_cast<uint8_t>(mhz >> 16),
                      static_cast<uint8_t>(mhz >> 24)});
        }
    } else if (SamePath(path, SetupKey())) {
        // The boot folder of the installed system; its presence tells that
        // this is not a pre-installation environment.
        if (!g_bootDirHidden.load()) AddValue(values, u"BootDir", REG_SZ, StringData("/"));
    }
}

void SetOverlayBootDirHiddenForTest(bool hidden) noexcept { g_bootDirHidden.store(hidden); }

}  // namespace registry
