/*
 * Fills a drive array with the SCSI devices, physical disks and volumes that Windows reports for
 * one computer, or brings a filled array up to date. EnumerateNtDrives logs on if the computer has
 * no token, then runs the scans its flags ask for, passing a Context with the shared array,
 * locator and list of changed entries. The disk and volume scans build an info object, open the
 * drive as a probe, and let CRWntDiskLocator match it to a known entry or insert it. In a refresh,
 * CollectCandidates has to run before the scans and Finish after them.
 */
#include "engine/drives/nt_enumeration.h"

#include <cstring>
#include <new>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/computer_wnt.h"
#include "engine/drives/device_answer_layouts.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/drive_removal.h"
#include "engine/drives/drive_wnt.h"
#include "engine/drives/nt_api_holders.h"
#include "engine/drives/nt_logon.h"
#include "engine/drives/scsi_inquiry.h"
#include "engine/drives/volume_list.h"
#include "engine/io/irio.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/trace_flags.h"
#include "engine/objects/object_types.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/storage_enumeration.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kTraceKind = 0x121;
constexpr uint32_t kScsiDeviceFlags = 0x8400;
constexpr uint32_t kPhysicalDriveFlags = 0x8000;
constexpr uint32_t kVolumeFlags = 0x40000;
// Set on a volume whose mapped drive type is 0, 3, 5 or 6. EnumerateNtVolumes clears it again for
// a new volume that turns out to have a disk number, unless the type is 3 or 5.
constexpr uint32_t kFlagDelayed = 0x1;
constexpr uint32_t kKeyFlags = 0x4;
constexpr uint32_t kScsiBufferSize = 4096;
// Counted in UTF-16 units with the terminator, so a text of 255 units is the longest that fits.
constexpr uint32_t kNameUnits = 256;
constexpr uint32_t kUsbSerialLimit = 31;

// ---- traces -------------------------------------------------------------

bool Tracing() noexcept { return (GetTraceFlags() & 1) != 0; }

// For text without placeholders. The numbered variants below fill %1 with the number and %2 and %3
// with the texts, and build their arguments only once tracing is known to be on.
void Trace(const char16_t* text) noexcept
{
    if (!Tracing()) return;
    LogMessageInfo info;
    info.type = kTraceKind;
    LogText(info, text);
}

void Trace1(const char16_t* templ, int32_t number) noexcept
{
    if (!Tracing()) return;
    CAFmtArg a;
    a.SetInt(number, 0, 0);
    LogMessageArg1(kTraceKind, templ, a);
}

void Trace3(const char16_t* templ, int32_t number, const char16_t* two, const char16_t* three) noexcept
{
    if (!Tracing()) return;
    CAFmtArg a, b, c;
    a.SetInt(number, 0, 0);
    b.SetWStr(two, 0, 0, 0);
    c.SetWStr(three, 0, 0, 0);
    TraceW3(kTraceKind, templ, a, b, c);
}

void Trace2(const char16_t* templ, int32_t number, const char16_t* two) noexcept
{
    if (!Tracing()) return;
    CAFmtArg a, b;
    a.SetInt(number, 0, 0);
    b.SetWStr(two, 0, 0, 0);
    TraceW2(kTraceKind, templ, a, b);
}

// ---- relation rules -----------------------------------------------------

struct RuleRecord {
    InfoId id;
    uint32_t value;
};

// Packs each rule field by field as 8 bytes of id and 4 of value, so the padding of RuleRecord
// never reaches the stored info: 5 rules make 60 bytes. A null infos or a failed writer gives
// false and stores nothing.
bool StoreRules(IRInfosRW* infos, const RuleRecord* rules, uint32_t count) noexcept
{
    ByteWriter writer;
    for (uint32_t i = 0; i < count; ++i) {
        writer.WriteU64(rules[i].id);
        writer.WriteU32(rules[i].value);
    }
    return infos != nullptr && writer.Ok() &&
           infos->SetInfo(DI_REL_RULES, CBufRef(const_cast<uint8_t*>(writer.Data()), uint32_t(writer.Size())), 0, 0);
}

uint32_t TextUnits(const char16_t* text) noexcept
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool SetDwordInfo(IRInfosRW* infos, InfoId id, uint32_t value, uint32_t flags = 0) noexcept
{
    return SetInfoDword(infos, id, &value, flags);
}

// Looks at the size alone and never at the value. That lets DI_NATIVE_NAME, which is stored with
// an empty buffer, work as a plain mark.
bool HasInfo(IRInfos* infos, InfoId id) noexcept
{
    const uint32_t size = infos->GetInfoSize(id);
    return size != kInfoSizeAbsent;
}

// The context of one enumeration.
struct Context {
    // All pointers here are borrowed for the length of one EnumerateNtDrives call. The changed
    // list is never null, because a local one stands in when the caller passes none.
    CRComputerWNT* computer;
    IRDriveArray* array;
    int32_t computerIndex;
    CRWntDiskLocator* locator;
    CADynArray<uint32_t>* changed;
};

// Opens the drive for the infos with the computer's token; true when it
// opened. The drive object is released at once unless kept.
bool ProbeDrive(const Context& context, IRInfos* infos, IRIO** kept = nullptr) noexcept
{
    // The computer is fetched from the array by index for each probe, and if_ptr gives the
    // reference back when the probe ends.
    if_ptr<IRInterface> computer(context.array->GetObject(nullptr, context.computerIndex, IID_IRComputerWNT));
    IRIO* drive = CreateDriveWNT(computer.get(), infos);
    if (drive == nullptr) return false;
    // With kept, the open drive passes to the caller, who must release it. On failure kept is left
    // untouched.
    if (kept != nullptr)
        *kept = drive;
    else
        drive->Release();
    return true;
}

// Probes with DI_ACCESS_MODE 0 (no read or write access) and puts the mode
// back afterwards.
bool ProbeWithoutAccess(const Context& context, IRInfosRW* infos) noexcept
{
    // If the infos had no access mode before, the 0 written here stays. Where a mode existed it is
    // restored whatever the outcome of the open, so a later ProbeDrive on the same infos opens
    // with the mode first asked for.
    uint32_t mode = 0;
    const bool hadMode = QueryInfoDword(infos, DI_ACCESS_MODE, mode);
    SetDwordInfo(infos, DI_ACCESS_MODE, 0, kInfoWriteKeepFlags);
    const bool opened = ProbeDrive(context, infos);
    if (hadMode) SetDwordInfo(infos, DI_ACCESS_MODE, mode, kInfoWriteKeepFlags);
    return opened;
}

// ---- SCSI ---------------------------------------------------------------

struct ScsiWalk {
    const Context* context;
    uint32_t port;
};

// Called by WalkScsiAdapterInquiry once per unit. A unit without inquiry data is not listed: its
// object is created and released again. The address is stored as port, path, target and lun, so
// target 5 on path 0 of port 2 with lun 0 becomes the bytes 2, 0, 5, 0.
void AddScsiUnit(void* opaque, const ScsiInquiryUnit& unit) noexcept
{
    auto* walk = static_cast<ScsiWalk*>(opaque);
    IRInfosRW* device = CreateObjInfos(kObjTypeDevice, kScsiDeviceFlags, nullptr);
    if (device == nullptr) return;
    if (unit.inquiryLength != 0) {
        const uint32_t computers[1] = {uint32_t(walk->context->computerIndex)};
        SetInfoIndexList(device, DI_COMPUTERS, computers, 1, 0, 0);
        SetScsiDeviceRelRules(device);
        const uint8_t address[4] = {uint8_t(walk->port), unit.pathId, unit.targetId, unit.lun};
        device->SetInfo(DI_SCSI_ADDR, CBufRef(const_cast<uint8_t*>(address), 4), kKeyFlags, 0);
        SetScsiInquiry(device, unit.inquiry, unit.inquiryLength);
        walk->context->array->SetDrive(device, -1, nullptr);
    }
    device->Release();
}

// False means that the port does not exist, which ends the caller's loop over the port numbers.
// Any other failure still returns true, so one port that cannot be queried does not hide the ports
// after it.
bool ScanScsiPort(const Context& context, uint32_t port) noexcept
{
    Trace1(u"WinNT: begin scan of SCSI port %1", int32_t(port));
    auto* buffer = static_cast<uint8_t*>(std::calloc(1, kScsiBufferSize));
    DWORD returned = 0;
    if (buffer == nullptr) {
        // Without a buffer the port cannot be asked; whether it exists is
        // asked with an empty one.
        uint8_t probe[4];
        return GetScsiPortInquiryData(port, probe, 0, &returned) || GetLastError() != ERROR_FILE_NOT_FOUND;
    }
    const BOOL ok = GetScsiPortInquiryData(port, buffer, kScsiBufferSize, &returned);
    // The last error is read straight after the failed call, before the free or a trace could
    // replace it.
    if (!ok && GetLastError() == ERROR_FILE_NOT_FOUND) {
        std::free(buffer);
        return false;
    }
    if (ok && returned != 0) {
        ScsiWalk walk{&context, port};
        WalkScsiAdapterInquiry(buffer, returned, &AddScsiUnit, &walk);
    }
    std::free(buffer);
    Trace1(u"WinNT: SCSI port %1 was successfuly scanned", int32_t(port));
    return true;
}

// ---- physical drives ----------------------------------------------------

// The whole disks by number, read at one moment. Asked number by number
// they would shift when a disk comes or goes during the walk, and the disk
// after it would be missed (and, in a refresh, removed with its volumes) or
// met twice. False when the list cannot be had.
bool ReadWholeDisks(CWideCharArray& list, CADynArray<uint32_t>& starts) noexcept
{
    // The size is asked first and the list read second, so a disk that arrives in between makes
    // the buffer too small. That case starts over with a fresh size, at most four times in all;
    // any other error gives up at once.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD needed = 0;
        GetWholeDiskDevicesW(nullptr, 0, &needed);
        list.Clear();
        if (needed == 0 || !list.InsertGap(0, needed)) return false;
        if (!GetWholeDiskDevicesW(list.ItemAt(0), needed, &needed)) {
            if (GetLastError() == ERROR_MORE_DATA) continue;  // a disk came meanwhile
            return false;
        }
        starts.RemoveAll();
        // The list is a run of terminated names closed by an empty one, and starts receives the
        // offset of each name. Names of 3 and 4 units give the offsets 0 and 4, since each
        // terminator takes a unit too.
        for (uint32_t at = 0; at < needed && list.ItemAt(at)[0] != 0; at += TextUnits(list.ItemAt(at)) + 1) {
            if (!starts.Append(at)) return false;
        }
        return true;
    }
    return false;
}

// Collects in found the array index of each disk that was updated or inserted, once each, for the
// serial number pass. Only entries that existed before also go into the changed list of the
// context.
void EnumeratePhysicalDrives(const Context& context, uint32_t objectType, uint32_t osDriveType, uint32_t objectFlags,
                             CADynArray<uint32_t>& found) noexcept
{
    CWideCharArray disks;
    CADynArray<uint32_t> starts;
    // A failed read may have left part of the offsets behind, so they are dropped and no disk is
    // taken from a half-read list.
    if (!ReadWholeDisks(disks, starts)) starts.RemoveAll();
    uint32_t last = 0;
    // The window moves with the last disk that opened: if only numbers 0 and 1 open, the loop ends
    // after 17. Because last starts at 0, the numbers 0 to 16 are visited even when nothing opens.
    // The bound 0xFFFE caps the walk.
    for (uint32_t i = 0; i <= last + 16 && i <= 0xFFFE; ++i) {
        Trace1(u"WinNT: checking physical drive #%1", int32_t(i));
        // Past the last whole disk nothing opens; the window of 16 numbers
        // is probed all the same.
        if (i >= starts.Count() || TextUnits(disks.ItemAt(starts[i])) >= kNameUnits) continue;
        char16_t device[kNameUnits];
        // The length check above leaves at most 255 units plus the terminator, which just fills
        // device.
        std::memcpy(device, disks.ItemAt(starts[i]), (TextUnits(disks.ItemAt(starts[i])) + 1) * sizeof(char16_t));
        IRInfosRW* object = CreateObjInfos(objectType, objectFlags, nullptr);
        if (object == nullptr) break;
        SetDwordInfo(object, DI_ACCESS_MODE, kIoAccessRead);
        SetDwordInfo(object, DI_PART_LAYOUT_DETECT, 0xFFFFFFFFu);
        SetDwordInfo(object, DI_OS_DRIVE_TYPE, osDriveType);
        const uint32_t computers[1] = {uint32_t(context.computerIndex)};
        SetInfoIndexList(object, DI_COMPUTERS, computers, 1, 0, 0);
        SetPhysicalDriveRelRules(object);
        // The number stored is the position in the whole disk list, not a number parsed from the
        // device name.
        SetDwordInfo(object, DI_PHYS_NUM_SYS, i);
        SetInfoWString(object, DI_OS_OBJ_NAME, device, 0);
        char16_t folder[kNameUnits];
        if (GetDiskPartitionFolderW(device, folder, kNameUnits)) SetInfoWString(object, DI_NT_OBJECT, folder, 0);
        // The probe comes before the lookup, so a disk that does not open neither refreshes an old
        // entry nor creates a new one. It does not extend the window either.
        if (!ProbeDrive(context, object)) {
            object->Release();
            continue;
        }
        int32_t index = context.locator->UpdateExisting(object, DI_OS_OBJ_NAME, nullptr, nullptr);
        if (index == -1) {
            index = context.locator->InsertNew(object);
        } else {
            bool listed = false;
            for (uint32_t c : *context.changed) listed = listed || c == uint32_t(index);
            if (!listed) context.changed->Append(uint32_t(index));
        }
        if (index != -1) {
            bool listed = false;
            for (uint32_t f : found) listed = listed || f == uint32_t(index);
            if (!listed) found.Append(uint32_t(index));
        }
        Trace1(u"WinNT: physical drive #%1 was added", int32_t(i));
        object->Release();
        // Moves on even when the insertion failed and index is still -1, because the window
        // follows disks that opened, not entries that were stored.
        last = i;
    }
    Trace(u"WinNT: physical drive were scanned");
}

// Held from the USB query to the end of the loop body, so the query, the store and the merge of
// one disk finish before another thread's enumeration starts its own.
SpinLockWord g_usbSerialLock{0};

// Serial numbers of USB disks that the drive did not report: from the USB
// device the disk hangs on.
void SetUsbSerialNumbers(IRDriveArray* array, const CADynArray<uint32_t>& found) noexcept
{
    if (array == nullptr || found.Count() == 0) return;
    for (uint32_t index : found) {
        if_ptr<IRInfosRW> object(static_cast<IRInfosRW*>(array->GetObject(nullptr, int32_t(index), IID_IRInfosRW)));
        if (!object) continue;
        // Zeroed first, so a disk without a DI_IDENTIFY_OS record gets one that holds the serial
        // number alone. If a record was read, its other fields are written back unchanged.
        DriveIdentity identity{};
        const bool hadRecord = ReadDriveIdentity(object.get(), DI_IDENTIFY_OS, &identity);
        if (hadRecord && identity.serial[0] != 0) continue;
        CWideCharArray name;
        const char16_t nul = 0;
        // The terminator is appended by hand because the name goes to GetUsbDiskSerialW as a plain
        // zero-terminated pointer.
        if (!ReadStringProperty(name, object.get(), DI_OS_OBJ_NAME) || name.GetCount() == 0 || !name.AppendChar(&nul))
            continue;
        ScopedSpinLock lock(&g_usbSerialLock);
        char16_t serial[kNameUnits];
        if (!GetUsbDiskSerialW(name.ItemAt(0), serial, kNameUnits)) continue;
        char narrow[kUsbSerialLimit + 1] = {};
        uint32_t n = 0;
        // Keeps at most 31 characters and turns each unit from 0x80 up into a question mark, so
        // the narrow text holds plain ASCII.
        for (; n < kUsbSerialLimit && serial[n] != 0; ++n) narrow[n] = serial[n] < 0x80 ? char(serial[n]) : '?';
        SetIdentityField(identity.serial, sizeof identity.serial, narrow, n);
        StoreDriveIdentity(object.get(), DI_IDENTIFY_OS, identity);
        MergeDriveIdentity(object.get(), nullptr);
    }
}

// ---- volumes ------------------------------------------------------------

uint32_t OsDriveTypeOf(int32_t windowsType) noexcept
{
    switch (windowsType) {
    case 2:
        return 6;
    case 3:
        return 1;
    case 5:
        return 3;
    case 6:
        return 7;
    default:
        return 0;
    }
}

// The display name: the first mount point (its trailing separator cut
// unless it is the root), else the volume name without "\\?\", else the
// device's own name.
// The "\\?\" before a volume name's own part.
constexpr uint32_t kVolumePrefixUnits = 4;

// Writes to a buffer of kNameUnits units and leaves it empty when all three sources are. For
// example, the mount point "C:\" gives "C:", a lone "/" stays as it is, and the device name
// "\Device\HarddiskVolume3" gives "HarddiskVolume3".
void DisplayName(const CAWNTVolume& record, const char16_t* trimmedVolumeName, char16_t* out) noexcept
{
    out[0] = 0;
    const char16_t* first = record.mountPoints.GetCount() != 0 ? record.mountPoints.ItemAt(0) : nullptr;
    uint32_t n = 0;
    if (first != nullptr && first[0] != 0) {
        n = TextUnits(first);
        if (n > 1) --n;
        if (n >= kNameUnits) n = kNameUnits - 1;
        std::memcpy(out, first, n * sizeof(char16_t));
    } else if (TextUnits(trimmedVolumeName) > kVolumePrefixUnits) {
        n = TextUnits(trimmedVolumeName) - kVolumePrefixUnits;
        std::memcpy(out, trimmedVolumeName + kVolumePrefixUnits, n * sizeof(char16_t));
    } else if (record.ntDeviceName[0] != 0) {
        const char16_t* base = record.ntDeviceName;
        for (const char16_t* p = record.ntDeviceName; *p != 0; ++p)
            if (*p == u'/' || *p == u'\\') base = p + 1;
        n = TextUnits(base);
        std::memcpy(out, base, n * sizeof(char16_t));
    }
    out[n] = 0;
}

// The list must not be empty, since its first item is addressed; both callers check the count. The
// size is given in bytes, two per unit, and includes the terminators the list carries.
bool StoreMultiString(IRInfosRW* infos, InfoId id, const CWideCharArray& list) noexcept
{
    return infos->SetInfo(id, CBufRef(const_cast<char16_t*>(list.ItemAt(0)), list.GetCount() * 2), 0, 0);
}

// The 16 bytes of a "DMIO:ID:" value of SYSTEM\MountedDevices, in text
// order; false for any other value.
constexpr uint32_t kMountedDeviceGuid = 8;  // after "DMIO:ID:"

bool ReadMountedDeviceGuid(const char16_t* valueName, uint8_t guid[16]) noexcept
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\MountedDevices", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    // The buffer is larger than the 24 bytes of a matching value. A value longer than 32 bytes
    // makes the query fail and a shorter or slightly longer one fails the size check, so only an
    // exact "DMIO:ID:" record gets through.
    uint8_t value[32] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, value, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || size != kMountedDeviceGuid + 16 ||
        std::memcmp(value, "DMIO:ID:", kMountedDeviceGuid) != 0)
        return false;
    // The value's GUID is in memory order: its first three fields are
    // little-endian, the text order is big-endian throughout.
    static constexpr uint8_t kTextOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    const uint8_t* g = value + kMountedDeviceGuid;
    // Stored bytes 78 56 34 12 at the start come out as 12 34 56 78. ParseGuidText yields the same
    // order, which is what lets SetLdmGuid compare the two results byte by byte.
    for (uint32_t i = 0; i < 16; ++i) guid[i] = g[kTextOrder[i]];
    return true;
}

// Tries three sources in turn and stops at the first that gives a GUID: the registry value under
// the volume name, the values under the drive letters, and the NT device name. If none does, the
// volume keeps the ordinary volume rules set by the caller.
void SetLdmGuid(IRInfosRW* volume, const CAWNTVolume& record, const char16_t* trimmed) noexcept
{
    uint8_t volumeGuid[16];
    const uint32_t nameUnits = TextUnits(record.volumeName);
    // In "\\?\Volume{...}\" the opening brace is at index 10, the 36 characters of the GUID run
    // from 11 to 46, and the closing brace is at 47, hence the minimum of 48 units.
    const bool parsed = nameUnits >= 48 && record.volumeName[10] == u'{' && record.volumeName[47] == u'}' &&
                        ParseGuidText(record.volumeName + 11, 36, volumeGuid);
    uint8_t found[16];
    bool accepted = false;
    if (trimmed[0] != 0) {
        char16_t ntForm[kNameUnits];
        std::memcpy(ntForm, trimmed, (TextUnits(trimmed) + 1) * sizeof(char16_t));
        if (ntForm[1] != 0) ntForm[1] = u'?';
        accepted = ReadMountedDeviceGuid(ntForm, found);
    }
    if (!accepted && parsed) {
        ForEachMultiStringItem(record.mountPoints, [&](const char16_t* item, uint32_t length) {
            // Only a drive root such as "C:\" is 3 units long; mount points in folders have no
            // value of this form. The letter replaces the X at index 12. The GUID found must equal
            // the one in the volume name, so a letter that belongs to another volume is not
            // accepted.
            if (accepted || length != 3) return;
            char16_t name[] = u"\\DosDevices\\X:";
            name[12] = item[0];
            accepted = ReadMountedDeviceGuid(name, found) && std::memcmp(found, volumeGuid, 16) == 0;
        });
    }
    static const char16_t kDmPrefix[] = u"\\Device\\HarddiskDmVolumes";
    const uint32_t prefixUnits = sizeof kDmPrefix / sizeof kDmPrefix[0] - 1;
    if (!accepted && parsed && TextUnits(record.ntDeviceName) > prefixUnits &&
        std::memcmp(record.ntDeviceName, kDmPrefix, prefixUnits * sizeof(char16_t)) == 0) {
        // The device name shows that the volume belongs to the disk manager, so the GUID from its
        // volume name is taken without a registry value to back it.
        std::memcpy(found, volumeGuid, 16);
        accepted = true;
    }
    if (accepted) {
        volume->SetInfo(DI_LDM_VOL_GUID, CBufRef(found, 16), kKeyFlags, 0);
        // Replaces the rules that SetVolumeRelRules stored earlier under the same info id, so the
        // caller has to run that first.
        SetLdmVolumeRelRules(volume);
    }
}

// A volume whose device answered as absent is kept only when its first
// sector reads.
bool FirstSectorReads(const Context& context, IRInfosRW* volume) noexcept
{
    // This open uses the read access mode that the caller set, which ProbeWithoutAccess has
    // restored by now. An absent device can open without access and still fail to read here.
    IRIO* drive = nullptr;
    if (!ProbeDrive(context, volume, &drive)) return true;  // the second creation failed: added without the read
    auto* sector = static_cast<uint8_t*>(std::calloc(1, 512));
    uint32_t got = 0;
    if (sector != nullptr) {
        CRIoStatus status;
        got = drive->Read(sector, 0, 512, &status);
        std::free(sector);
    }
    drive->Release();
    // A missing buffer leaves got at 0 and counts as a failed read, just like a short one.
    return got >= 512;
}

// Each volume goes through the same steps: build the infos, probe, look for a known entry, and
// insert if there is none. Volumes of a delayed type swap the middle steps and are opened only
// when no entry matches, so a refresh does not touch the drives it already lists.
void EnumerateNtVolumes(const Context& context, uint32_t flags) noexcept
{
    Trace(u"WinNT: begin of enumeration of discovered volumes");
    auto* volumes = new (std::nothrow) CRWNTVolumes(NtVolumeListFlags());
    if (volumes == nullptr) return;
    for (uint32_t n = 0; n < volumes->GetCount(); ++n) {
        const CAWNTVolume& record = *volumes->GetVolume(n);
        const uint32_t osType = OsDriveTypeOf(record.driveType);
        Trace3(u"WinNT: processing volume #%1 (%2,%3)", int32_t(n), record.volumeName, record.win32DeviceName);
        char16_t trimmed[kVolumeNameChars];
        std::memcpy(trimmed, record.volumeName, sizeof trimmed);
        trimmed[kVolumeNameChars - 1] = 0;
        uint32_t units = TextUnits(trimmed);
        // The registry value names and the display name both need the volume name without its
        // closing backslash. The untrimmed name is what goes into DI_NT_VOL_NAME.
        if (units > 0 && trimmed[units - 1] == u'\\') trimmed[--units] = 0;
        if (units == 0 && record.mountPoints.GetCount() == 0 && record.ntDeviceName[0] == 0) continue;
        // A volume name that led to no device names a volume that left while
        // the list was made. Should it be back by now (another program's
        // loop device detached and attached again), its open would find it
        // on whatever device carries it, and it would be listed without a
        // device name: a whole device lies at offset 0 with partition number
        // 0 like every other, so nothing would tell it from them, and the
        // relations would make it, and through it all of them, equals. It
        // waits for the next enumeration.
        if (units > 0 && record.ntDeviceName[0] == 0) {
            Trace1(u"WinNT: volume #%1 was skipped because its invalid", int32_t(n));
            continue;
        }
        if (record.mountPoints.GetCount() != 0 && (GetTraceFlags() & 4) != 0) {
            CWideCharArray joined;
            const char16_t comma = u',';
            ForEachMultiStringItem(record.mountPoints, [&](const char16_t* item, uint32_t length) {
                if (joined.GetCount() != 0) joined.AppendChar(&comma);
                joined.InsertAt(item, joined.GetCount(), length);
            });
            const char16_t nul = 0;
            joined.AppendChar(&nul);
            Trace2(u"WinNT: volume #%1 is mounted at: %2", int32_t(n), joined.ItemAt(0));
        }
        // Decided from the drive type before any open, because the flag must already be in the
        // infos when the object is created.
        const bool delayed = osType == 0 || osType == 3 || osType == 5 || osType == 6;
        char16_t display[kNameUnits];
        DisplayName(record, trimmed, display);
        IRInfosRW* volume = CreateObjInfos(kObjTypeVolume, kVolumeFlags | (delayed ? kFlagDelayed : 0), display);
        if (volume == nullptr) continue;
        SetDwordInfo(volume, DI_ACCESS_MODE, kIoAccessRead);
        SetDwordInfo(volume, DI_OS_DRIVE_TYPE, osType);
        const uint32_t computers[1] = {uint32_t(context.computerIndex)};
        SetInfoIndexList(volume, DI_COMPUTERS, computers, 1, 0, 0);
        SetVolumeRelRules(volume);
        if (record.win32DeviceName[0] != 0) {
            SetInfoWString(volume, DI_OS_OBJ_NAME, record.win32DeviceName, 0);
        } else if (record.ntDeviceName[0] != 0) {
            // The empty value marks an entry that is known only by its NT device name.
            // FindCandidate in its full comparison, and in its fallback by DI_NT_OBJECT, pairs
            // marked entries only with marked ones.
            volume->SetInfo(DI_NATIVE_NAME, CBufRef(), 0, 0);
            SetInfoWString(volume, DI_OS_OBJ_NAME, record.ntDeviceName, 0);
        }
        if (record.volumeName[0] != 0) SetInfoWString(volume, DI_NT_VOL_NAME, record.volumeName, 0);
        if (record.mountPoints.GetCount() != 0) StoreMultiString(volume, DI_MOUNTPOINTS, record.mountPoints);
        if (record.pageFiles.GetCount() != 0) StoreMultiString(volume, DI_SWAP_NAMES, record.pageFiles);
        SetLdmGuid(volume, record, trimmed);
        if (record.ntDeviceName[0] != 0) SetInfoWString(volume, DI_NT_OBJECT, record.ntDeviceName, kKeyFlags);

        const bool native = HasInfo(volume, DI_NATIVE_NAME);
        const bool hasLdm = HasInfo(volume, DI_LDM_VOL_GUID);
        bool skipped = false;
        // A native volume is probed at once even when its type is delayed, since a native name
        // that does not open drops the volume before any lookup.
        bool postponed = delayed && !native;
        bool opened = false;
        if (!postponed) {
            // A full comparison needs the infos of a drive opened for reading, so the kind of open
            // and the match mode are chosen together: 2 compares all infos, 1 compares the name
            // and the size. A postponed volume leaves the mode at 0 and matches by name only.
            const bool keep = (flags & kEnumCompareVolumeInfos) != 0 || hasLdm;
            opened = keep ? ProbeDrive(context, volume) : ProbeWithoutAccess(context, volume);
            context.locator->matchMode = keep ? 2 : 1;
            if (!opened && native) {
                Trace1(u"WinNT: volume #%1 was skipped because its currently invalid native object", int32_t(n));
                skipped = true;
            }
        }
        // A volume that is no longer mounted carries no DI_MOUNTPOINTS to overwrite the old ones,
        // so that info is named for deletion in the matched entry. The 0 ends the list.
        static const InfoId kDeleteOnUpdate[] = {DI_MOUNTPOINTS, 0};
        if (!skipped && context.locator->UpdateExisting(volume, DI_OS_OBJ_NAME, kDeleteOnUpdate, nullptr) == -1) {
            // Only now, with no known entry, is the postponed volume opened. The disk number and
            // absent tests below look at the infos after this probe.
            if (postponed) opened = ProbeWithoutAccess(context, volume);
            if (osType != 3 && osType != 5 && HasInfo(volume, DI_NT_DISK_NUM)) {
                uint32_t objectFlags = 0;
                QueryInfoDword(volume, DI_FLAGS, objectFlags);
                SetDwordInfo(volume, DI_FLAGS, objectFlags & ~kFlagDelayed, kInfoWriteKeepFlags);
            }
            if (!opened || (HasInfo(volume, DI_DEVICE_ABSENT) && !FirstSectorReads(context, volume))) {
                Trace1(u"WinNT: volume #%1 was skipped because its invalid", int32_t(n));
                skipped = true;
            } else {
                context.locator->InsertNew(volume);
            }
        }
        // The locator is shared by the whole run, so the mode must not carry over to the next
        // volume. Each earlier continue in the loop leaves before the mode is set.
        context.locator->matchMode = 0;
        if (!skipped) Trace1(u"WinNT: volume #%1 was added", int32_t(n));
        volume->Release();
    }
    Trace(u"WinNT: end of enumeration of discovered volumes");
    delete volumes;
}

// Object types whose entries the locator considers, ended by -1.
const int32_t kVolumeTypes[] = {17, -1};
const int32_t kAllTypes[] = {16, 17, 0, -1};

}  // namespace

// Without an engine config the narrower set 0x1C is used, the same as with the option off. The
// option adds the two lowest bits.
uint32_t NtVolumeListFlags() noexcept
{
    CRConfig* config = GetEngineConfig();
    return config != nullptr && config->enumAllLogDrives.load() != 0 ? 0x1F : 0x1C;
}

bool SetScsiDeviceRelRules(IRInfosRW* infos) noexcept
{
    // The count is passed separately and has to follow the table when a rule is added or removed.
    static const RuleRecord rules[] = {
        {DI_REL_RULES, 0}, {DI_OBJ_TYPE, 0}, {DI_OBJ_TYPE, 16}, {DI_REL_RULES, 0}, {DI_REL_RULES, 0xFFFFFFFFu}};
    return StoreRules(infos, rules, 5);
}

bool SetLdmVolumeRelRules(IRInfosRW* infos) noexcept
{
    static const RuleRecord rules[] = {{DI_REL_RULES, 0}, {DI_REL_RULES, 0xFFFFFFFFu}, {DI_REL_RULES, 0}};
    return StoreRules(infos, rules, 3);
}

// A volumes-only run does not scan disks, so its candidates are limited to volumes. If disks were
// among them, no scan would match them and a refresh would take them for stale.
CRWntDiskLocator::CRWntDiskLocator(IRDriveArray* array, int32_t computerIndex, bool volumesOnly) noexcept
    : CRDriveArrayLocator(kLocatorDirect, array, computerIndex, volumesOnly ? kVolumeTypes : kAllTypes)
{
}

// Returns a position in m_candidates, not an array index, or -1. Mode 2 compares whole infos,
// while modes 0 and 1 search by key. In mode 1 a match by key must also have the same size.
int32_t CRWntDiskLocator::FindCandidate(IRInfos* found, InfoId keyId) noexcept
{
    if (found == nullptr) return -1;
    const bool foundNative = HasInfo(found, DI_NATIVE_NAME);
    if (matchMode == 2) {
        // Infos that may differ between two sightings of the same volume, such as flags, access
        // mode and mount points. Without this list a remounted volume would no longer match its
        // own entry.
        static const InfoId kIgnored[] = {DI_FLAGS,     DI_ACCESS_MODE,   DI_NAME,
                                          DI_REL_RULES, DI_MOUNTPOINTS,   DI_CONTROL,
                                          DI_IO_TRIES,  DI_VOLUME_LOCKED, 0};
        for (uint32_t p = 0; p < m_candidates.Count(); ++p) {
            if_ptr<IRInfosRW> candidate = EntryInfos(m_candidates[p]);
            if (!candidate || HasInfo(candidate.get(), DI_NATIVE_NAME) != foundNative ||
                !CandidateFits(found, candidate.get()))
                continue;
            if (CompareInfos(found, candidate.get(), kCopyInfosSkipListed, kIgnored)) return int32_t(p);
        }
        return -1;
    }
    int32_t p = CRDriveArrayLocator::FindCandidate(found, keyId);
    if (p < 0) {
        // A device listed under another name can still be found by its NT object name. Here the
        // native mark has to agree as well, which the search by key does not ask for.
        p = CRDriveArrayLocator::FindCandidate(found, DI_NT_OBJECT);
        if (p >= 0) {
            if_ptr<IRInfosRW> candidate = EntryInfos(m_candidates[uint32_t(p)]);
            if (!candidate || HasInfo(candidate.get(), DI_NATIVE_NAME) != foundNative) p = -1;
        }
    }
    if (p >= 0 && matchMode == 1) {
        if_ptr<IRInfosRW> candidate = EntryInfos(m_candidates[uint32_t(p)]);
        // A missing size counts as 0, so two entries that both lack one still match, while a known
        // size against a missing one does not. Under the same name, a 16 GB medium replaced by a
        // 32 GB one is treated as a new volume.
        uint64_t mine = 0, theirs = 0;
        QueryInfoQword(found, DI_SIZE, mine);
        if (candidate) QueryInfoQword(candidate.get(), DI_SIZE, theirs);
        if (!candidate || mine != theirs) p = -1;
    }
    return p;
}

bool CRWntDiskLocator::CandidateFits(IRInfos* found, IRInfos* candidate) noexcept
{
    // The start value stands for a missing type: two infos without a type fit each other, but one
    // with a type and one without do not.
    uint32_t mine = 0xFFFFFFFFu, theirs = 0xFFFFFFFFu;
    QueryInfoDword(found, DI_OBJ_TYPE, mine);
    QueryInfoDword(candidate, DI_OBJ_TYPE, theirs);
    return mine == theirs;
}

void CRWntDiskLocator::RemoveStale(uint32_t index) noexcept
{
    RemoveDriveAndLetGo(m_array.get(), int32_t(index), nullptr);
}

// Calls fn for each unit and returns how many there were. The inquiry pointer of a unit points
// into buffer, so the callback must copy what it wants to keep beyond the life of the buffer.
uint32_t WalkScsiAdapterInquiry(uint8_t* buffer, uint32_t returned, ScsiUnitCallback fn, void* context) noexcept
{
    if (buffer == nullptr || returned == 0) return 0;
    uint32_t buses = buffer[0];
    // The bus count comes from the driver and is cut to the records that fit in the returned
    // bytes. If the header took 4 bytes and a record 8, 20 returned bytes would allow 2 buses. The
    // cut count is also written back to the buffer.
    const uint32_t fitting =
        returned > kScsiAdapterBusDataOffset ? (returned - kScsiAdapterBusDataOffset) / kScsiBusDataSize : 0;
    if (buses > fitting) buses = fitting;
    buffer[0] = uint8_t(buses);
    uint32_t units = 0;
    for (uint32_t bus = 0; bus < buses; ++bus) {
        ByteReader busReader(buffer + kScsiAdapterBusDataOffset + bus * kScsiBusDataSize, kScsiBusDataSize);
        busReader.Seek(kBusDataInquiryOffset);
        // Held in 64 bits, so adding the head size and the inquiry length cannot wrap past the
        // bounds checks. An offset of 0 means that the bus has no units.
        uint64_t offset = busReader.ReadU32();
        while (offset != 0) {
            if (offset + kScsiInquiryHeadSize > returned) break;
            ByteReader head(buffer + offset, kScsiInquiryHeadSize);
            ScsiInquiryUnit unit{};
            unit.bus = uint8_t(bus);
            unit.pathId = head.ReadU8();
            unit.targetId = head.ReadU8();
            unit.lun = head.ReadU8();
            // Skips the fourth byte of the head so that the length and the next offset are read
            // from their own positions.
            head.ReadU8();
            unit.inquiryLength = head.ReadU32();
            const uint32_t next = head.ReadU32();
            if (offset + kScsiInquiryHeadSize + uint64_t(unit.inquiryLength) > returned) break;
            unit.inquiry = buffer + offset + kScsiInquiryHeadSize;
            fn(context, unit);
            ++units;
            // Offsets must rise. A next offset of 0 ends the chain, and one that points back or at
            // the same unit ends it too, so the loop always finishes. Only this bus is left; the
            // next one is still walked.
            if (offset >= next) break;
            offset = next;
        }
    }
    return units;
}

namespace {

int HexValue(char16_t c) noexcept
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

}  // namespace

// Two digits make a byte, high half first, and an odd last digit fills only the high half: "ABC"
// becomes AB C0 and needs 2 bytes. On a character that is not a hex digit it returns false with
// the bytes before it already written.
bool ParseHexBytes(uint8_t* output, uint32_t size, const char16_t* text, uint32_t length) noexcept
{
    if (output == nullptr || text == nullptr || uint64_t(size) < (uint64_t(length) + 1) / 2) return false;
    // The digits are merged in with OR, so the output has to start at zero.
    std::memset(output, 0, size);
    for (uint32_t i = 0; i < length; ++i) {
        const int v = HexValue(text[i]);
        if (v < 0) return false;
        output[i / 2] = uint8_t(output[i / 2] | (i % 2 == 0 ? v << 4 : v));
    }
    return true;
}

// Takes 36 characters without braces, 32 digits and 4 dashes, and ignores what follows them. The
// bytes stay in the order of the text, with no swap of the first three fields. A false result may
// leave guid partly written.
bool ParseGuidText(const char16_t* text, uint32_t length, uint8_t guid[16]) noexcept
{
    if (text == nullptr || guid == nullptr || length < 36) return false;
    static const uint32_t kGroups[] = {4, 2, 2, 2, 6};
    uint32_t at = 0;
    uint32_t out = 0;
    for (uint32_t g = 0; g < 5; ++g) {
        if (g != 0 && text[at++] != u'-') return false;
        if (!ParseHexBytes(guid + out, kGroups[g], text + at, kGroups[g] * 2)) return false;
        at += kGroups[g] * 2;
        out += kGroups[g];
    }
    return true;
}

// Returns false for a null array or computer, or when the computer has no infos to read an account
// from. A failed logon, scan or volume list does not change the result. The changed list gets the
// indexes of known physical disks that were met again.
bool EnumerateNtDrives(CRComputerWNT* computer, IRDriveArray* array, int32_t computerIndex, uint32_t flags,
                       CADynArray<uint32_t>* changed) noexcept
{
    Trace(u"WinNT: begin drives emumeration");
    if (array == nullptr || computer == nullptr) return false;
    CADynArray<uint32_t> ownChanged;
    if (changed == nullptr) changed = &ownChanged;
    if (computer->GetLogonToken() == nullptr) {
        if_ptr<IRInfosRW> own(static_cast<IRInfosRW*>(computer->QueryInterface(IID_IRInfosRW)));
        if (!own) return false;
        CWideCharArray account;
        const char16_t nul = 0;
        if (ReadStringProperty(account, own.get(), DI_COMP_ACCOUNT) && account.GetCount() != 0 &&
            account.AppendChar(&nul) && account.ItemAt(0)[0] != 0) {
            // A definition from elsewhere may still carry a password: it
            // is taken out of the infos and wiped.
            char16_t kept[kAccountFieldUnits * 2];
            // The text without the password is stored only if it differs from the present one, so
            // an account that had none is not rewritten. If no such text can be made, the info is
            // deleted as a whole.
            if (AccountTextWithoutPassword(account.ItemAt(0), kept, kAccountFieldUnits * 2)) {
                if (std::memcmp(kept, account.ItemAt(0), (TextUnits(kept) + 1) * sizeof(char16_t)) != 0)
                    SetInfoWString(own.get(), DI_COMP_ACCOUNT, kept, 0);
            } else {
                own->DeleteInfo(DI_COMP_ACCOUNT, 0, 0);
            }
            DWORD error = 0;
            // The local copy still holds the password at this point, which the logon needs; both
            // buffers are wiped only afterwards. The error is not looked at, and the scans go on
            // with whatever token came back.
            computer->SetLogonToken(LogonForAccount(account.ItemAt(0), &error));
            WipeText(account.ItemAt(0), account.GetCount());
            WipeText(kept, kAccountFieldUnits * 2);
        }
    }
    CRWntDiskLocator locator(array, computerIndex, (flags & kEnumVolumesOnly) != 0);
    const Context context{computer, array, computerIndex, &locator, changed};
    // Without a refresh no candidates are collected here, so the existing entries are not put up
    // for matching.
    if ((flags & kEnumRefresh) != 0) locator.CollectCandidates(DI_OS_OBJ_NAME);
    if ((flags & kEnumVolumesOnly) == 0) {
        // SCSI units are added without asking the locator, so a refresh leaves this scan out and
        // does not list them again.
        if ((flags & kEnumRefresh) == 0) {
            for (uint32_t port = 0; ScanScsiPort(context, port); ++port) {
            }
            Trace(u"WinNT: SCSI ports were scanned");
        }
        CADynArray<uint32_t> found;
        EnumeratePhysicalDrives(context, kObjTypePhysicalDrive, 1, kPhysicalDriveFlags, found);
        SetUsbSerialNumbers(array, found);
    }
    EnumerateNtVolumes(context, flags);
    // Has to wait until the disks and the volumes have both been matched. Candidates that no scan
    // has claimed are dealt with here, and an earlier call would count volumes not yet visited
    // among them.
    locator.Finish();
    Trace(u"WinNT: end drives emumeration");
    return true;
}
