/*
 * Looks up system entry points by name and keeps them as callable pointers, one holder object per
 * module and set of names. Each constructor goes through CWin32HolderBase::Bind, which fills an
 * array of raw slots in the order of a name table; the volume and DOS device holders then copy the
 * slots into typed members. The free functions at the end answer for the NT object name space
 * without calling a holder.
 */
#include "engine/drives/nt_api_holders.h"

#include <cstring>

#include "platform/win32/module_api.h"
#include "platform/win32/mount_point_api.h"

namespace {

const char* const kNativeNames[CWNTNativeApi::kEntryCount] = {
    "RtlInitUnicodeString",
    "NtCreateFile",
    "NtClose",
    "NtOpenSymbolicLinkObject",
    "NtCreateSymbolicLinkObject",
    "NtQuerySymbolicLinkObject",
    "NtMakeTemporaryObject",
    "ZwQuerySystemInformation",
    "ZwQueryObject",
    "NtOpenDirectoryObject",
    "NtQueryDirectoryObject",
    "NtQueryInformationFile",
    "NtQueryInformationProcess",
    "NtOpenSection",
    "NtMapViewOfSection",
    "NtUnmapViewOfSection",
};

// A name's position is its slot number in RebindForTest, so a change of order here must be made
// there too.
const char* const k2kVolumeNames[] = {
    "GetVolumeNameForVolumeMountPointW",
    "FindFirstVolumeW",
    "FindNextVolumeW",
    "FindVolumeClose",
    "FindFirstVolumeMountPointW",
    "FindNextVolumeMountPointW",
    "FindVolumeMountPointClose",
    "SetVolumeMountPointW",
    "DeleteVolumeMountPointW",
};
constexpr uint32_t k2kVolumeCount = sizeof k2kVolumeNames / sizeof k2kVolumeNames[0];

const char* const kXpVolumeNames[] = {"GetVolumePathNamesForVolumeNameW"};
const char* const kDosDeviceNames[] = {"DefineDosDeviceW", "QueryDosDeviceW"};

// The cast checks nothing: the member's declared signature has to match the entry point in that
// slot. A null entry gives a null pointer.
template <class Pointer>
void Take(Pointer* target, FARPROC entry) noexcept
{
    *target = reinterpret_cast<Pointer>(entry);
}

}  // namespace

void CWin32HolderBase::Bind(const char* module, const char* const* names, FARPROC* slots, uint32_t count) noexcept
{
    // Drops an earlier binding first, so that Bind can run again on the same holder; the slots are
    // then nulled so that none keeps a pointer from before if the module does not load.
    Unload();
    for (uint32_t i = 0; i < count; ++i) slots[i] = nullptr;
    if (LoadModule(module)) BindEntryPoints(names, slots, count);
}

CWNTNativeApi::CWNTNativeApi() noexcept { Bind("ntdll.dll", kNativeNames, entries, kEntryCount); }

CWNTNativeApi& CWNTNativeApi::Instance() noexcept
{
    // A function-local static is built on the first call, once even when several threads arrive
    // together.
    static CWNTNativeApi instance;
    return instance;
}

CW2KVolumeApi::CW2KVolumeApi() noexcept { RebindForTest(); }

void CW2KVolumeApi::RebindForTest() noexcept
{
    // The slots are local, and all nine members are overwritten from them, so a rebind that finds
    // less leaves no old pointer behind.
    FARPROC slots[k2kVolumeCount] = {};
    Bind("kernel32.dll", k2kVolumeNames, slots, k2kVolumeCount);
    Take(&GetVolumeNameForVolumeMountPointW, slots[0]);
    Take(&FindFirstVolumeW, slots[1]);
    Take(&FindNextVolumeW, slots[2]);
    Take(&FindVolumeClose, slots[3]);
    Take(&FindFirstVolumeMountPointW, slots[4]);
    Take(&FindNextVolumeMountPointW, slots[5]);
    Take(&FindVolumeMountPointClose, slots[6]);
    Take(&SetVolumeMountPointW, slots[7]);
    Take(&DeleteVolumeMountPointW, slots[8]);
}

CW2KVolumeApi& CW2KVolumeApi::Instance() noexcept
{
    static CW2KVolumeApi instance;
    return instance;
}

CWXPVolumeApi::CWXPVolumeApi() noexcept { RebindForTest(); }

void CWXPVolumeApi::RebindForTest() noexcept
{
    FARPROC slot = nullptr;
    Bind("kernel32.dll", kXpVolumeNames, &slot, 1);
    Take(&GetVolumePathNamesForVolumeNameW, slot);
}

CWXPVolumeApi& CWXPVolumeApi::Instance() noexcept
{
    static CWXPVolumeApi instance;
    return instance;
}

CWNTDosDevicesApi::CWNTDosDevicesApi() noexcept
{
    FARPROC slots[2] = {};
    Bind("kernel32.dll", kDosDeviceNames, slots, 2);
    Take(&DefineDosDeviceW, slots[0]);
    Take(&QueryDosDeviceW, slots[1]);
}

CWNTDosDevicesApi& CWNTDosDevicesApi::Instance() noexcept
{
    static CWNTDosDevicesApi instance;
    return instance;
}

int32_t OpenNtObject(HANDLE* handle, NtOpenRoutine open, const char16_t* name, uint32_t access) noexcept
{
    // Without the native API there is no object name space to open in; the
    // routine is never reached.
    (void)handle;
    (void)open;
    (void)name;
    (void)access;
    return kNtStatusNotImplemented;
}

bool ResolveNtSymbolicLink(const char16_t* name, char16_t* buffer, uint32_t count) noexcept
{
    // With fewer than 2 characters, count / 2 would leave no room for even one character of the
    // target.
    if (name == nullptr || buffer == nullptr || count < 2) return false;
    // The target may take count / 2 characters, the terminator after them.
    char16_t target[4096];
    // Resolved into a local array first, so the caller's buffer is written only once the length is
    // known to fit.
    const DWORD length = ResolveDeviceLinkW(name, target, sizeof target / sizeof target[0]);
    // A buffer of 10 characters takes a target of up to 5; one of 6 is refused although it would
    // fit with its terminator.
    if (length == 0 || length > count / 2 || length + 1 > count) return false;
    // Copies the characters without a terminator, which the next line adds.
    std::memcpy(buffer, target, length * sizeof(char16_t));
    buffer[length] = 0;
    return true;
}

bool DeleteNtSymbolicLink(const char16_t*) noexcept { return false; }
