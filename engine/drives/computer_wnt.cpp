/*
 * Keeps the local computer's own data current and mounts, unmounts and exposes its volumes. An
 * update runs the generic drive update first, then stores the system texts and may rescan the
 * partitions of changed entries. A mount request either just records the mount points in the entry
 * or goes through ApplyMountPoints, which calls MountVolume for the differences between the
 * present and the wanted list. MkSysVolume gives a partition a device of its own through a loop
 * device, or takes that device away. ApplyMountPoints and MkSysVolume rely on a volumes-only
 * refresh to bring the drive array in line with the system.
 */
#include "engine/drives/computer_wnt.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/nt_api_holders.h"
#include "engine/drives/nt_enumeration.h"
#include "engine/drives/nt_logon.h"
#include "engine/drives/volume_list.h"
#include "engine/io/info_dumps.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/system_info.h"
#include "engine/runtime/trace_flags.h"
#include "engine/objects/object_types.h"
#include "platform/win32/block_device_pass.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/volume_mount.h"

// Passed in place of a path to let MountVolume choose the folder itself. It is valid for mounting
// only and is recognised by IsAnyLetter.
const char16_t kAnyLetterMountPoint[4] = {0x0001, 0x0040, 0x0008, 0};

namespace {

constexpr uint32_t kTraceKind = 0x121;
constexpr uint32_t kWarningKind = 0x102;
constexpr uint32_t kFlagConstant = 0x4;
constexpr uint32_t kKeyFlags = 0x4;
constexpr uint32_t kDumpLogKind = 0x14;
// Counted in UTF-16 units, so one such buffer takes 8192 bytes of stack; MountVolume holds two of
// them.
constexpr uint32_t kPathUnits = 4096;

// Milliseconds before the first retry. ApplyMountPoints reads it once per call and doubles its own
// copy, so a change affects later calls and not one already running.
std::atomic<uint32_t> g_mountRetryWait{1000};

bool Tracing() noexcept { return (GetTraceFlags() & 1) != 0; }

CAFmtArg IntArg(int32_t value) noexcept
{
    CAFmtArg a;
    a.SetInt(value, 0, 0);
    return a;
}

// A null text is shown as an empty one, so callers can pass optional texts to the trace lines.
CAFmtArg TextArg(const char16_t* text) noexcept
{
    CAFmtArg a;
    a.SetWStr(text != nullptr ? text : u"", 0, 0, 0);
    return a;
}

uint32_t Units(const char16_t* text) noexcept
{
    uint32_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool IsAnyLetter(const char16_t* text) noexcept
{
    return text != nullptr && std::memcmp(text, kAnyLetterMountPoint, sizeof kAnyLetterMountPoint) == 0;
}

// Matches exactly three units: "C:\" and "C:/" do, "C:" and "C:\x" do not. The tests run left to
// right and stop at the first mismatch, so nothing behind the terminator is read.
bool IsDriveRoot(const char16_t* text) noexcept
{
    return text[0] != 0 && text[1] == u':' && (text[2] == u'\\' || text[2] == u'/') && text[3] == 0;
}

// Leaves the text with exactly one terminator, whatever number was stored, and the count includes
// it: a stored "abc" with two terminators gives a count of 4. A missing or empty value returns
// false.
bool ReadText(IRInfos* infos, InfoId id, CWideCharArray& text) noexcept
{
    text.Clear();
    if (!ReadStringProperty(text, infos, id)) return false;
    while (text.GetCount() != 0 && *text.ItemAt(text.GetCount() - 1) == 0) text.RemoveAt(text.GetCount() - 1, 1);
    const char16_t nul = 0;
    return text.AppendChar(&nul) && text.GetCount() > 1;
}

int32_t FirstComputer(IRInfos* infos) noexcept
{
    CADynArray<uint32_t> computers;
    // -2 differs from the -1 that OwnIndex gives for an unknown index, so an entry without a
    // computer does not match a computer without an index.
    if (!ReadInfoIndexList(infos, DI_COMPUTERS, computers) || computers.Count() == 0) return -2;
    return int32_t(computers[0]);
}

// One mount point during ApplyMountPoints. An item marked paired is in both lists and is left
// alone; done means that an earlier attempt already succeeded with it. The lists hold plain
// pointers, which FreeItems deletes.
struct MountItem {
    CWideCharArray text;  // terminated
    bool paired = false;
    bool done = false;
};

// The items of a multi-string of `length` units (a last empty item dropped).
bool SplitMultiString(const char16_t* text, uint32_t length, CADynArray<MountItem*>& items) noexcept
{
    CADynArray<TextPiece> pieces;
    const char16_t zero = 0;
    // Empty pieces are kept here. "a", 0, "b", 0, 0 splits into "a", "b" and an empty piece, and
    // the next step drops that last one. When false is returned, the items made so far stay in the
    // list for the caller to free.
    if (!SplitText(pieces, text, int32_t(length), &zero, 1, false)) return false;
    if (pieces.Count() != 0 && pieces[pieces.Count() - 1].length == 0) pieces.RemoveItems(pieces.Count() - 1, 1);
    for (const TextPiece& piece : pieces) {
        auto* item = new (std::nothrow) MountItem();
        // An item that could not be appended is not owned by the list yet, so it is deleted here;
        // deleting null does nothing.
        if (item == nullptr || !items.Append(item)) {
            delete item;
            return false;
        }
        if (!item->text.InsertAt(piece.text, 0, piece.length) || !item->text.AppendChar(&zero)) return false;
    }
    return true;
}

void FreeItems(CADynArray<MountItem*>& items) noexcept
{
    for (MountItem* item : items) delete item;
    items.Free();
}

// The device the volume lies on: DI_NT_OBJECT, else DI_OS_OBJ_NAME resolved.
bool VolumeDevice(IRInfos* infos, char16_t* device, uint32_t capacity) noexcept
{
    CWideCharArray text;
    if (ReadText(infos, DI_NT_OBJECT, text) || ReadText(infos, DI_OS_OBJ_NAME, text)) {
        // When the name cannot be resolved, it is used as it stands, provided it fits with its
        // terminator. DI_OS_OBJ_NAME is consulted only if DI_NT_OBJECT is missing or empty, not
        // when resolving it fails.
        if (ResolveNtSymbolicLink(text.ItemAt(0), device, capacity)) return true;
        if (text.GetCount() <= capacity) {
            std::memcpy(device, text.ItemAt(0), text.GetCount() * sizeof(char16_t));
            return true;
        }
    }
    return false;
}

// The volume entry whose DI_NT_OBJECT is the device, or -1.
int32_t FindVolumeOfDevice(IRDriveArray* array, const char16_t* device) noexcept
{
    // ReadText counts the terminator and Units does not, hence the + 1 in the comparison below.
    // Equal lengths are required, so "loop1" is not taken for "loop10". Case matters, and the
    // first match wins.
    const uint32_t units = Units(device);
    CWideCharArray object;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t type = 0;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type == 17 &&
            ReadText(infos.get(), DI_NT_OBJECT, object) && object.GetCount() == units + 1 &&
            std::memcmp(object.ItemAt(0), device, units * sizeof(char16_t)) == 0)
            return int32_t(i);
    }
    return -1;
}

}  // namespace

// ---- CRComputerLocal ----------------------------------------------------------

IRInterface* CRComputerLocal::GetComputerVfs() noexcept { return GetOsVfs(nullptr); }

bool CRComputerLocal::UpdateDrives(int32_t index, uint32_t flags, CADynArray<uint32_t>* changed) noexcept
{
    // One pass over the devices for the whole update: the disks and volumes
    // are listed, and their I/O opened by volume name, as the devices were
    // when it began, each device read once; what changes meanwhile is seen
    // by the next refresh.
    BlockDevicePass pass;
    // The entries and the changed list come from this call, so everything below depends on its
    // success.
    if (!CRComputerGeneric::UpdateDrives(index, flags, changed)) return false;
    if_ptr<IRInfosRW> own(static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW)));
    if (own) {
        CRSystemInfoWin32& system = CRSystemInfoWin32::instance();
        SetInfoWString(own.get(), DI_COMP_HARDW, system.GetHardwareText(), 0);
        SetInfoWString(own.get(), DI_COMP_OS, system.GetOsText(), 0);
    }
    // Partitions are rescanned only when both flags are set, and only for the entries that the
    // update reported as changed.
    if ((flags & (kEnumRefresh | kEnumRescanPartitions)) == (kEnumRefresh | kEnumRescanPartitions) &&
        changed != nullptr && changed->Count() != 0) {
        if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
        for (uint32_t i = 0; array && i < changed->Count(); ++i) {
            const int32_t entry = int32_t((*changed)[i]);
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, entry, IID_IRInfos)));
            if (!infos) continue;
            uint32_t objectFlags = 0, layouts = 0;
            uint64_t scanUid = 0;
            QueryInfoDword(infos.get(), DI_FLAGS, objectFlags);
            QueryInfoQword(infos.get(), DI_PART_SCAN_UID, scanUid);
            const bool hasLayouts = QueryInfoDword(infos.get(), DI_PART_LAYOUTS, layouts);
            // Leaves out constant objects, entries that carry DI_REC_PART_UID, and entries with a
            // nonzero scan UID but no layouts. With a scan UID of 0 the layouts do not matter and
            // the rescan goes ahead; with a scan UID of 7 it needs a layout value other than 0.
            if ((objectFlags & kFlagConstant) != 0 || infos->GetInfoSize(DI_REC_PART_UID) != kInfoSizeAbsent ||
                (scanUid != 0 && (!hasLayouts || layouts == 0)))
                continue;
            if_ptr<IRDriveCtrl> control(static_cast<IRDriveCtrl*>(array->GetObject(nullptr, entry, IID_IRDriveCtrl)));
            if (control) control->RescanPartitions();
        }
    }
    // Makes the VFS member (once; the query path checks the tried mark).
    if (IRInterface* vfs = QueryInterface(IID_IRVfs)) vfs->Release();
    return true;
}

// At this level nothing can be mounted; CRComputerWNT overrides this with the real work.
bool CRComputerLocal::MountVolume(IRDriveArray*, int32_t, bool, const char16_t*) noexcept { return false; }

bool CRComputerLocal::GetMountPoints(IRDriveArray* array, int32_t index, CWideCharArray& out) noexcept
{
    if (array == nullptr) return false;
    if_ptr<IRInfosRW> entry(static_cast<IRInfosRW*>(array->GetObject(nullptr, index, IID_IRInfosRW)));
    if (!entry) return false;
    // The result is not tested: an entry without the item yields just the terminator below, which
    // is an empty list and not a failure.
    ReadStringProperty(out, entry.get(), DI_MOUNTPOINTS);
    const char16_t nul = 0;
    return out.AppendChar(&nul);
}

// ---- CRComputerWNT ------------------------------------------------------------

CRComputerWNT::CRComputerWNT() noexcept = default;

CRComputerWNT::~CRComputerWNT()
{
    // The token belongs to this object, which closes it at the end of its life.
    if (m_logonToken != nullptr) CloseHandle(m_logonToken);
}

void CRComputerWNT::SetMountRetryWaitForTest(uint32_t milliseconds) noexcept { g_mountRetryWait.store(milliseconds); }

// The two extra interfaces live in member parts, not in base classes, so their pointers are taken
// from the members. All other ids go to the base class.
IRInterface* CRComputerWNT::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRComputerMounter:
        return static_cast<IRInterface*>(static_cast<IRComputerMounter*>(&m_mounterPart));
    case IID_IRComputerWNT:
        return static_cast<IRInterface*>(static_cast<IRComputerWNT*>(&m_wntPart));
    default:
        return CRComputerLocal::GetInterface(id);
    }
}

bool CRComputerWNT::EnumerateDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                                    CADynArray<uint32_t>* changed) noexcept
{
    return EnumerateNtDrives(this, array, index, flags, changed);
}

// Reads the position that the array stored in this computer's own infos; -1 when there is none.
int32_t CRComputerWNT::OwnIndex() noexcept
{
    if_ptr<IRInfos> own(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
    uint32_t index = 0;
    if (!own || !QueryInfoDword(own.get(), DI_ARR_IDX, index)) return -1;
    return int32_t(index);
}

// Kind 0 succeeds without doing anything, kind 1 changes only the stored DI_MOUNTPOINTS, kind 2
// really mounts and unmounts, and other kinds fail.
bool CRComputerWNT::Mount(uint32_t kind, int32_t index, const char16_t* mountPoints, uint32_t length) noexcept
{
    if (kind == 0) return true;
    if (kind != 1 && kind != 2) return false;
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
    const int32_t own = OwnIndex();
    if (!array) return false;
    if_ptr<IRInfosRW> entry(static_cast<IRInfosRW*>(array->GetObject(nullptr, index, IID_IRInfosRW)));
    // Only entries whose first computer is this one are accepted; an entry of another computer
    // cannot be mounted here.
    if (!entry || FirstComputer(entry.get()) != own) return false;
    if (kind == 1) {
        // The length counts UTF-16 units and the buffer wants bytes, so 6 units are stored as 12
        // bytes. A null or empty list, or the any-place marker, removes the item instead, and that
        // counts as success.
        if (mountPoints != nullptr && length != 0 && mountPoints[0] != 0 && !IsAnyLetter(mountPoints))
            return entry->SetInfo(DI_MOUNTPOINTS, CBufRef(const_cast<char16_t*>(mountPoints), length * 2), 0, 0);
        entry->DeleteInfo(DI_MOUNTPOINTS, 0, 0);
        return true;
    }
    return ApplyMountPoints(array.get(), index, mountPoints, mountPoints != nullptr ? length : 0);
}

// Turns the present list into the wanted one. With "/a" and "/b" present and "/b" and "/c" wanted,
// "/b" is paired and untouched, "/a" is unmounted and "/c" is mounted. A null list with length 0
// stands for no wanted points.
bool CRComputerWNT::ApplyMountPoints(IRDriveArray* array, int32_t index, const char16_t* wanted,
                                     uint32_t length) noexcept
{
    CWideCharArray present;
    if (!GetMountPoints(array, index, present)) return false;
    CADynArray<MountItem*> presentItems, wantedItems;
    bool ok = SplitMultiString(present.ItemAt(0), present.GetCount(), presentItems) &&
              SplitMultiString(wanted, length, wantedItems);
    for (MountItem* p : presentItems) {
        for (MountItem* w : wantedItems) {
            // Pairing is one to one, so a text given twice pairs once per matching partner. The
            // comparison is exact: a different case or an extra separator makes two points
            // different.
            if (p->paired || w->paired || p->text.GetCount() != w->text.GetCount()) continue;
            if (std::memcmp(p->text.ItemAt(0), w->text.ItemAt(0), p->text.GetCount() * sizeof(char16_t)) == 0)
                p->paired = w->paired = true;
        }
    }
    bool result = false;
    uint32_t wait = g_mountRetryWait.load();
    // A failed split skips the attempts altogether, so nothing is mounted or unmounted from a
    // partial list, but the lists are still freed below.
    for (int attempt = 0; ok && attempt < 3; ++attempt) {
        bool failed = false;
        auto run = [&](CADynArray<MountItem*>& items, bool mount, const char16_t* title) {
            for (MountItem* item : items) {
                if (item->paired) continue;
                // Items that succeeded before are tried again on each attempt. Unmounting a point
                // that is already gone fails, and the done mark keeps that from counting as a new
                // failure. Empty items count as handled.
                if (item->text.ItemAt(0)[0] == 0 || MountVolume(array, index, mount, item->text.ItemAt(0))) {
                    item->done = true;
                } else if (!item->done) {
                    failed = true;
                    WriteDebugDump(array, kDebugDumpToLog, title, kDumpLogKind, nullptr, nullptr);
                }
            }
        };
        run(presentItems, false, u"Unmount failed");
        run(wantedItems, true, u"Mount failed");
        if (!failed) {
            result = true;
            break;
        }
        // Each failed attempt is followed by a wait twice as long as the one before: 1000, 2000,
        // then 4000 milliseconds with the default.
        Sleep(wait);
        wait *= 2;
    }
    FreeItems(presentItems);
    FreeItems(wantedItems);
    // Runs after a failure as well, because some of the points may have changed before another one
    // failed.
    RefreshDrives(OwnIndex(), kEnumRefresh | kEnumVolumesOnly);
    return result;
}

// Mounts or unmounts one place. A named folder can be unmounted, or confirmed when the volume is
// mounted there already; a new mount is made only for the any-place marker.
bool CRComputerWNT::MountVolume(IRDriveArray* array, int32_t index, bool mount, const char16_t* mountPoint) noexcept
{
    if (array == nullptr || mountPoint == nullptr || mountPoint[0] == 0) return false;
    const bool anyPlace = IsAnyLetter(mountPoint);
    if (anyPlace && !mount) return false;
    if (Tracing()) {
        TraceW3(kTraceKind, u"WNT: Begin mount/unmount(%1) of %2 as %3", IntArg(mount ? 1 : 0), IntArg(index),
                TextArg(anyPlace ? u"*" : mountPoint));
    }
    // No drive letters here: a drive root names no place to mount at.
    if (!anyPlace && IsDriveRoot(mountPoint)) {
        if (Tracing()) LogMessageArg1(kTraceKind, u"WNT: Invalid mountpoint specified: %1", TextArg(mountPoint));
        return false;
    }
    // The given entry may be a partition whose volume is a separate, equal entry. That volume is
    // preferred, and the entry itself serves when there is none.
    const int32_t volumeIndex = FindEqualDriveOfType(array, index);
    const int32_t target = volumeIndex != -1 ? volumeIndex : index;
    if_ptr<IRInfos> entry(static_cast<IRInfos*>(array->GetObject(nullptr, target, IID_IRInfos)));
    if (!entry) return false;

    char16_t device[kPathUnits];
    const bool hasDevice = VolumeDevice(entry.get(), device, kPathUnits);
    CWideCharArray present;
    bool listed = false;
    // The present points come from the volume list and are compared exactly, with the length
    // checked before the bytes.
    if (!anyPlace && GetMountPoints(array, target, present)) {
        ForEachMultiStringItem(present, [&](const char16_t* item, uint32_t length) {
            listed = listed ||
                     (length == Units(mountPoint) && std::memcmp(item, mountPoint, length * sizeof(char16_t)) == 0);
        });
    }
    // The volume list keeps no mount points of a volume without a file-system
    // UUID; the kernel's mount table still tells where its device is mounted.
    if (!anyPlace && !listed && hasDevice) listed = IsDeviceMountedAtW(device, mountPoint) != FALSE;
    if (!mount) {
        // Only a mount point of this volume is taken down.
        const bool done = listed && UnmountFolderW(mountPoint);
        // The last error means something only if the unmount was tried. For a point that is not
        // this volume's, ERROR_NOT_FOUND is reported instead.
        if (!done && Tracing())
            TraceW2(kWarningKind, u"Unable to unmount %1 using W2K mount API, w32_err=%2", TextArg(mountPoint),
                    IntArg(int32_t(listed ? GetLastError() : ERROR_NOT_FOUND)));
        return done;
    }
    if (listed) return true;  // mounted there already
    // Receives the folder that was chosen. It is not handed to the caller, who finds it in the
    // mount points of the volume afterwards.
    char16_t folder[kPathUnits];
    // A named folder is never mounted over: volumes are mounted only at new
    // folders of the program's own mount base.
    const bool done = anyPlace && hasDevice && MountBlockDeviceW(device, FALSE, folder, kPathUnits);
    // For a named folder no system call was made that could set the last error, so
    // ERROR_NOT_SUPPORTED is given as the reason.
    if (!done && Tracing())
        TraceW3(kWarningKind, u"Unable to mount %1 to %2 using W2K mount API, w32_err=%3",
                TextArg(hasDevice ? device : u""), TextArg(anyPlace ? u"*" : mountPoint),
                IntArg(int32_t(anyPlace ? GetLastError() : ERROR_NOT_SUPPORTED)));
    return done;
}

bool CRComputerWNT::GetMountPoints(IRDriveArray* array, int32_t index, CWideCharArray& out) noexcept
{
    return GetMountPoints(array, index, out, nullptr);
}

// Asks a newly built volume list and not the stored DI_MOUNTPOINTS. The points are appended to
// whatever is in out. A volume that is not in the list still returns true with only the terminator
// added; false means that the entry is missing, has neither a volume name nor a device, or that
// memory ran out.
bool CRComputerWNT::GetMountPoints(IRDriveArray* array, int32_t index, CWideCharArray& out,
                                   CWideCharArray* foundName) noexcept
{
    if (array == nullptr) return false;
    const int32_t volumeIndex = FindEqualDriveOfType(array, index);
    if_ptr<IRInfos> entry(
        static_cast<IRInfos*>(array->GetObject(nullptr, volumeIndex != -1 ? volumeIndex : index, IID_IRInfos)));
    if (!entry) return false;
    CWideCharArray volumeName, object;
    const bool hasName = ReadText(entry.get(), DI_NT_VOL_NAME, volumeName);
    const bool hasObject = ReadText(entry.get(), DI_NT_OBJECT, object);
    if (!hasName && !hasObject) return false;
    // Zeroed so that an entry without DI_NT_OBJECT leaves an empty name. A name that cannot be
    // resolved is compared in its stored form.
    char16_t resolved[kPathUnits] = {};
    if (hasObject && !ResolveNtSymbolicLink(object.ItemAt(0), resolved, kPathUnits) && object.GetCount() <= kPathUnits)
        std::memcpy(resolved, object.ItemAt(0), object.GetCount() * sizeof(char16_t));
    auto* volumes = new (std::nothrow) CRWNTVolumes(NtVolumeListFlags());
    if (volumes == nullptr) return false;
    // Folds only the letters A to Z, so "SDA1" equals "sda1". Two empty names are not equal;
    // otherwise records without a name would match each other.
    auto same = [](const char16_t* a, const char16_t* b) {
        if (a[0] == 0 || b[0] == 0) return false;
        for (;; ++a, ++b) {
            char16_t x = *a, y = *b;
            if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
            if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
            if (x != y) return false;
            if (x == 0) return true;
        }
    };
    for (uint32_t i = 0; i < volumes->GetCount(); ++i) {
        const CAWNTVolume* record = volumes->GetVolume(i);
        if ((hasName && same(record->volumeName, volumeName.ItemAt(0))) ||
            (hasObject && same(record->ntDeviceName, resolved))) {
            // The points and the name are copied out here, because the records go away with the
            // list below. The first matching record ends the search.
            out.InsertAt(record->mountPoints.ItemAt(0), out.GetCount(), record->mountPoints.GetCount());
            if (foundName != nullptr) {
                foundName->Clear();
                const char16_t nul = 0;
                foundName->InsertAt(record->volumeName, 0, Units(record->volumeName));
                foundName->AppendChar(&nul);
            }
            break;
        }
    }
    delete volumes;
    const char16_t nul = 0;
    return out.AppendChar(&nul);
}

// The buffer carries the device name both ways. Empty on entry, it asks for a loop device and
// receives its name; filled and with cleanUp, it names the device to detach; filled without
// cleanUp, the call only refreshes and looks the volume up again. After these steps the result is
// the index of the volume equal to the entry, or -1.
int32_t CRComputerWNT::MkSysVolume(int32_t index, bool cleanUp, char16_t* buffer, uint32_t bufferSize) noexcept
{
    if (buffer == nullptr || bufferSize < 4) return 0;
    if (Tracing())
        TraceW3(kTraceKind, u"CRComputerWNT::MkSysVolume::In(Idx=%1,CleanUp=%2,TmpBuf=%3)", IntArg(index),
                IntArg(cleanUp ? 1 : 0), TextArg(buffer));
    // Without a device name there is nothing to detach.
    if (cleanUp && buffer[0] == 0) return -1;
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
    if_ptr<IRInfos> own(static_cast<IRInfos*>(QueryInterface(IID_IRInfos)));
    if (!array || !own) return -1;
    if_ptr<IRInfosRW> entry(static_cast<IRInfosRW*>(array->GetObject(nullptr, index, IID_IRInfosRW)));
    if (!entry) return -1;
    if (buffer[0] == 0) {
        // A loop device over the disk shows the partition as a device of
        // its own, which the volume enumeration then finds.
        uint64_t offset = 0, size = 0;
        // The offset is required. The size is taken from DI_PART_SIZE, or from DI_SIZE when the
        // first is absent.
        if (!QueryInfoQword(entry.get(), DI_PART_PAR_OFS, offset) ||
            (!QueryInfoQword(entry.get(), DI_PART_SIZE, size) && !QueryInfoQword(entry.get(), DI_SIZE, size)))
            return -1;
        if_ptr<IRInfos> disk;
        CADynArray<uint32_t> parents;
        // Climbs to the physical disk and adds up the offsets on the way: a partition at 100
        // inside a container at 1000 lies at 1100 on the disk. The climb ends at a physical drive,
        // at a level without an offset, or where there is not exactly one parent. The list is
        // emptied at each level so that the next count covers that level alone.
        for (IRInfos* level = entry.get(); ReadInfoIndexList(level, DI_PARENTS, parents) && parents.Count() == 1;) {
            disk.attach(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parents[0]), IID_IRInfos)));
            parents.RemoveAll();
            uint32_t type = 0;
            if (!disk || (QueryInfoDword(disk.get(), DI_OBJ_TYPE, type) && type == kObjTypePhysicalDrive)) break;
            uint64_t more = 0;
            if (!QueryInfoQword(disk.get(), DI_PART_PAR_OFS, more)) break;
            offset += more;
            level = disk.get();
        }
        CWideCharArray backing;
        if (!disk || !ReadText(disk.get(), DI_OS_OBJ_NAME, backing) ||
            !CreateLoopDeviceW(backing.ItemAt(0), offset, size, FALSE, buffer, bufferSize)) {
            // Emptied on failure, so the caller does not take a leftover text for a device to
            // clean up later.
            buffer[0] = 0;
            return -1;
        }
        // Records the device on the partition's entry; the clean-up branch compares against it
        // before deleting the item.
        SetInfoWString(entry.get(), DI_NT_OBJECT, buffer, kKeyFlags);
    } else if (cleanUp) {
        // The volume's entry holds the device open, which would keep it
        // attached: the entry goes first.
        const int32_t volume = FindVolumeOfDevice(array.get(), buffer);
        if (volume >= 0) array->SetDrive(nullptr, volume, nullptr);
        DetachLoopDeviceW(buffer);
        CWideCharArray object;
        // The item is deleted only if it still names this device. The count includes the
        // terminator, so "loop1" does not match "loop10".
        if (ReadText(entry.get(), DI_NT_OBJECT, object) &&
            std::memcmp(object.ItemAt(0), buffer, object.GetCount() * sizeof(char16_t)) == 0)
            entry->DeleteInfo(DI_NT_OBJECT, 0, 0);
        // An empty buffer tells the caller that the device is gone and keeps the linking step
        // below from running.
        buffer[0] = 0;
    }
    // Lets the enumeration pick up the new device, or drop the detached one, before the lookups
    // below. Only volumes are concerned, so the disks are not listed again.
    RefreshDrives(OwnIndex(), kEnumRefresh | kEnumVolumesOnly);
    if (buffer[0] != 0 && FindEqualDriveOfType(array.get(), index) == -1) {
        // The volume of a loop device lies at offset 0 of its own device,
        // so no key ties it to the partition: the two are made equals.
        const uint32_t volume = uint32_t(FindVolumeOfDevice(array.get(), buffer));
        // The index list takes unsigned numbers, so the index is kept in that form; cast back to
        // signed, a -1 for a volume that was not found is recognised and no link is stored.
        if (int32_t(volume) >= 0) SetInfoIndexList(entry.get(), DI_EQUALS, &volume, 1, 0, 0);
    }
    // Looked up again after the link was stored, so the result can be the volume that was tied to
    // the entry just now.
    const int32_t result = FindEqualDriveOfType(array.get(), index);
    if (Tracing()) {
        TraceW4(kTraceKind, u"CRComputerWNT::MkSysVolume::Out(Idx=%1,CleanUp=%2,TmpBuf=%3)=>%4", IntArg(index),
                IntArg(cleanUp ? 1 : 0), TextArg(buffer), IntArg(result));
    }
    return result;
}

// ---- creation -----------------------------------------------------------------

IRInterface* CreateComputerWNT() noexcept
{
    auto* computer = new (std::nothrow) CRComputerWNT();
    return computer != nullptr ? static_cast<IRObj*>(computer) : nullptr;
}

// The definition is not used; the new computer starts without it.
IRInterface* MakeComputerWNT(IRInfos*) noexcept { return CreateComputerWNT(); }

// Builds the infos that describe the local computer. The caller receives the reference and has to
// release it; null means that an allocation or a store failed.
IRInfosRW* CreateLocalComputerDefinition(const char16_t* account) noexcept
{
    IRInfosRW* infos = CreateObjInfos(kObjTypeComputer, kLocalComputerFlags, GetEngineText(kMsgLocalComputerName));
    if (infos == nullptr) return nullptr;
    const uint32_t type = kComputerTypeLocal;
    bool ok = SetInfoDword(infos, DI_COMPUTER_TYPE, &type);
    if (ok && account != nullptr && account[0] != 0) {
        char16_t kept[kAccountFieldUnits * 2];
        // If the text without the password cannot be made, the definition is still returned, only
        // without DI_COMP_ACCOUNT.
        if (AccountTextWithoutPassword(account, kept, kAccountFieldUnits * 2))
            ok = SetInfoWString(infos, DI_COMP_ACCOUNT, kept, 0);
        // Wiped on both outcomes, so no account text remains on the stack.
        WipeText(kept, kAccountFieldUnits * 2);
    }
    if (!ok) {
        // The half-filled object is released here, since the caller gets null and could not do it.
        infos->Release();
        return nullptr;
    }
    return infos;
}
