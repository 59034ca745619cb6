#include "engine/io/system_summary.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/io/io_hook.h"
#include "engine/io/vfs_os_mountpoints.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"

namespace {

constexpr uint32_t kFormatStackUnits = 256;
constexpr uint32_t kDeviceNameUnits = 256;
constexpr uint32_t kRemoteComputer = 2;

std::atomic<MemoryLogTextRoutine> g_memoryLogText{nullptr};

const InfoId kSummaryIds[] = {DI_SYS_STARTUP_LOG, DI_SYS_EXEC_LOG, DI_SYS_HARDWARE, DI_SYS_OS_DEVS, DI_SYS_VFS_DEVS};

CAFmtArg Unsigned(uint64_t value) noexcept
{
    CAFmtArg arg;
    arg.SetInt64(int64_t(value), 0, kFmtUnsigned);
    return arg;
}

CAFmtArg Signed(int64_t value) noexcept
{
    CAFmtArg arg;
    arg.SetInt64(value, 0, kFmtSigned);
    return arg;
}

CAFmtArg Hex(uint32_t value) noexcept
{
    CAFmtArg arg;
    arg.SetInt(int32_t(value), 0, kFmtHexLower | kFmtUnsigned);
    return arg;
}

CAFmtArg Text(const char16_t* text) noexcept
{
    CAFmtArg arg;
    arg.SetWStr(text != nullptr ? text : u"", 0, 0, 0);
    return arg;
}

CAFmtArg NarrowText(const char* text) noexcept
{
    CAFmtArg arg;
    arg.SetStr(text != nullptr ? text : "", 0, 0, int32_t(kCodePageAnsi));
    return arg;
}

// Bounded copy of a fixed text field (it need not be terminated).
template <size_t N>
void CopyField(char16_t (&out)[N + 1], const char16_t (&field)[N]) noexcept
{
    size_t i = 0;
    for (; i < N && field[i] != 0; ++i) out[i] = field[i];
    out[i] = 0;
}

template <size_t N>
void CopyField(char (&out)[N + 1], const char (&field)[N]) noexcept
{
    size_t i = 0;
    for (; i < N && field[i] != 0; ++i) out[i] = field[i];
    out[i] = 0;
}

}  // namespace

uint32_t CRFmtIoHexDumpCallbackOLibArray::Read(void* buffer, uint64_t offset, uint32_t length) noexcept
{
    if (m_object == nullptr) return 0;
    if (!m_io) {
        m_io.attach(static_cast<IRIO*>(m_object->QueryInterface(IID_IRIO)));
        if (!m_io) return 0;
    }
    CRIoStatus status;
    status.hook = &StrictIoHook;
    return m_io->Read(buffer, int64_t(offset), length, &status);
}

MemoryLogTextRoutine SetMemoryLogTextSource(MemoryLogTextRoutine source) noexcept
{
    return g_memoryLogText.exchange(source);
}

bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg* const* args,
                         int32_t count) noexcept
{
    if (templ == nullptr) return false;
    char16_t wideTemplate[kFormatStackUnits];
    char16_t* wide = wideTemplate;
    char16_t* heapTemplate = nullptr;
    const int32_t templLength = int32_t(std::strlen(templ));
    if (templLength >= int32_t(kFormatStackUnits)) {
        heapTemplate = NarrowToNewWide(templ, templLength, kCodePageAnsi);
        if (heapTemplate == nullptr) return false;
        wide = heapTemplate;
    } else {
        const int32_t units = NarrowToWide(templ, templLength, wideTemplate, int32_t(kFormatStackUnits), kCodePageAnsi);
        wideTemplate[units > 0 ? units : 0] = 0;
    }
    // A buffer of 256 characters that grows on the heap when needed.
    char16_t start[kFormatStackUnits];
    CAFmtBuffer buffer;
    buffer.Start(start, int32_t(kFormatStackUnits), 0, kFmtBufGrowable | kFmtBufExternal);
    const int result = FormatPositional(&buffer, wide, args, count);
    std::free(heapTemplate);
    if (result != kFmtDone || buffer.count == 0) return false;
    while (text.GetCount() != 0 && *text.ItemAt(text.GetCount() - 1) == 0) text.RemoveAt(text.GetCount() - 1, 1);
    const char16_t lineFeed = u'\n';
    const char16_t terminator = 0;
    if (newLine && text.GetCount() != 0 && !text.AppendChar(&lineFeed)) return false;
    return text.InsertAt(buffer.chars, text.GetCount(), uint32_t(buffer.count)) && text.AppendChar(&terminator);
}

bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg& a1) noexcept
{
    const CAFmtArg* args[] = {&a1};
    return AppendFormattedLine(text, newLine, templ, args, 1);
}

bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg& a1,
                         const CAFmtArg& a2) noexcept
{
    const CAFmtArg* args[] = {&a1, &a2};
    return AppendFormattedLine(text, newLine, templ, args, 2);
}

bool AppendFormattedLine(CWideCharArray& text, bool newLine, const char* templ, const CAFmtArg& a1, const CAFmtArg& a2,
                         const CAFmtArg& a3) noexcept
{
    const CAFmtArg* args[] = {&a1, &a2, &a3};
    return AppendFormattedLine(text, newLine, templ, args, 3);
}

void DumpVfsFileInfo(CWideCharArray& text, const VfsItemInfo& item) noexcept
{
    const uint32_t mask = item.mask;
    if ((mask & kVfsItemAttributes) != 0) {
        AppendFormattedLine(text, true, "file_attr = 0x%1", Hex(item.attributes));
        const bool owner =
            mask == 0xFFFFFFFF ? (item.attributes & kVfsItemAttrOwnerValid) != 0 : (mask & kVfsItemOwner) != 0;
        if (owner) AppendFormattedLine(text, true, "uid=%1, gid=%2", Unsigned(item.ownerId), Unsigned(item.groupId));
    }
    if ((mask & kVfsItemSize) != 0) AppendFormattedLine(text, true, "os_size = %1", Signed(item.size));
    if ((mask & kVfsItemTimes) != 0)
        AppendFormattedLine(text, true, "times: create=%1, modify=%2, access=%3", Signed(item.creationTime),
                            Signed(item.lastWriteTime), Signed(item.lastAccessTime));
    if ((mask & kVfsItemVolumeRoot) != 0)
        AppendFormattedLine(text, true, "is_volume = %1", Unsigned(item.isVolumeRoot));
    if ((mask & kVfsItemReparse) != 0) {
        char16_t target[kVfsReparseTargetUnits + 1];
        CopyField(target, item.reparseTarget);
        AppendFormattedLine(text, true, "symlink type = %1, target = %2", Unsigned(item.reparseKind), Text(target));
    }
    if ((mask & kVfsItemHasMatches) != 0)
        AppendFormattedLine(text, true, "has_matched_children = %1", Unsigned(item.hasMatchingChildren));
}

void DumpVfsVolumeInfo(CWideCharArray& text, const VfsVolumeInfoRecord& volume) noexcept
{
    const uint32_t mask = volume.mask;
    const struct {
        uint32_t bit;
        const char* templ;
        uint64_t value;
    } flagsLines[] = {
        {kVfsVolReadOnly, "read_only = %1", volume.readOnly},
        {kVfsVolRemovable, "removable = %1", volume.removable},
        {kVfsVolTrulyRemovable, "true_removable = %1", volume.trulyRemovable},
        {kVfsVolNetwork, "network = %1", volume.network},
        {kVfsVolFloppy, "floppy = %1", volume.floppy},
        {kVfsVolCd, "cd = %1", volume.cd},
        {kVfsVolSubstituted, "subst = %1", volume.substituted},
        {kVfsVolNameChars, "name_chars = %1", volume.maxNameChars},
        {kVfsVolPathChars, "path_chars = %1", volume.maxPathChars},
        {kVfsVolMaxFileSize, "max_file_size = %1", volume.maxFileSize},
    };
    if ((mask & kVfsVolFsType) != 0) AppendFormattedLine(text, true, "fs_type = %1", Signed(volume.fsType));
    for (const auto& line : flagsLines) {
        if ((mask & line.bit) != 0) AppendFormattedLine(text, true, line.templ, Unsigned(line.value));
    }
    char16_t wide[kVfsVolumeTextUnits + 1];
    if ((mask & kVfsVolRootFolder) != 0) {
        CopyField(wide, volume.rootFolder);
        AppendFormattedLine(text, true, "root_dir = %1", Text(wide));
    }
    if ((mask & kVfsVolDeviceName) != 0) {
        CopyField(wide, volume.deviceName);
        AppendFormattedLine(text, true, "dev_name = %1", Text(wide));
    }
    if ((mask & kVfsVolSizes) != 0)
        AppendFormattedLine(text, true, "total=%1MB, sys_free=%2MB, user_free=%3MB",
                            Signed(volume.totalBytes / 1048576), Signed(volume.systemFreeBytes / 1048576),
                            Signed(volume.userFreeBytes / 1048576));
    if ((mask & kVfsVolLabel) != 0) {
        CopyField(wide, volume.label);
        AppendFormattedLine(text, true, "label = %1", Text(wide));
    }
    if ((mask & kVfsVolOsFsName) != 0) {
        CopyField(wide, volume.osFsName);
        AppendFormattedLine(text, true, "os_fs_name = %1", Text(wide));
    }
    if ((mask & kVfsVolFlags) != 0) {
        char16_t names[64] = {};
        const struct {
            uint32_t bit;
            const char16_t* name;
        } flagNames[] = {{kVfsVolFlagReadOnly, u"readonly,"},
                         {kVfsVolFlagNetworkShare, u"smb,"},
                         {kVfsVolFlagRemounted, u"remount,"},
                         {kVfsVolFlagMounted, u"mounted,"}};
        for (const auto& flag : flagNames) {
            if ((volume.volumeFlags & flag.bit) != 0) StrCatNW(names, flag.name, 64);
        }
        const uint32_t length = SafeWideLength(names);
        if (length != 0) names[length - 1] = 0;
        AppendFormattedLine(text, true, "flags = %1 (0x%2)", Text(names), Hex(volume.volumeFlags));
    }
    if ((mask & kVfsVolCodePage) != 0) AppendFormattedLine(text, true, "code_page = %1", Unsigned(volume.codePage));
    char16_t shortWide[kVfsVolumeShortUnits + 1];
    char narrow[kVfsVolumeShortUnits + 1];
    if ((mask & kVfsVolMappedName) != 0) {
        CopyField(shortWide, volume.mappedName);
        AppendFormattedLine(text, true, "abs_fs_name = %1", Text(shortWide));
    }
    if ((mask & kVfsVolPhysDevice) != 0) {
        CopyField(narrow, volume.physDeviceName);
        AppendFormattedLine(text, true, "phys_dev_name = %1", NarrowText(narrow));
    }
    if ((mask & kVfsVolLocation) != 0) {
        CopyField(narrow, volume.locationText);
        AppendFormattedLine(text, true, "obj_location = %1 (disk=%2,part=%3)", NarrowText(narrow),
                            Unsigned(volume.diskNumber), Unsigned(volume.partitionNumber));
    }
    if ((mask & kVfsVolReadOnlyReason) != 0) {
        CopyField(narrow, volume.readOnlyReasonText);
        AppendFormattedLine(text, true, "ro_reason = %1 (type=%2)", NarrowText(narrow),
                            Unsigned(volume.readOnlyReasonType));
    }
    if ((mask & kVfsVolCaseSensitivity) != 0) {
        const char16_t* name = u"unknown";
        switch (volume.caseSensitivity) {
        case 0:
            name = u"default";
            break;
        case 1:
            name = u"case insensitive";
            break;
        case 2:
            name = u"case sensitive";
            break;
        case 3:
        case 4:
            name = u"n/a";
            break;
        case 5:
            name = u"case insensitive (emulated)";
            break;
        case 6:
            name = u"case sensitive (emulated)";
            break;
        default:
            break;
        }
        AppendFormattedLine(text, true, "case_sensitive = %1", Text(name));
    }
}

IRInfosRW* BuildSystemSummaryInfo(IRInfosRW** out, bool withLogs, bool withDevices) noexcept
{
    if (out != nullptr) *out = nullptr;
    IRInfosRW* infos = CreateObjInfos(kSystemSummaryObjectType, 0, u"System summary info");
    if (infos == nullptr) return nullptr;
    if (withLogs) {
        const InfoId logIds[] = {DI_SYS_STARTUP_LOG, DI_SYS_EXEC_LOG, DI_SYS_HARDWARE, DI_SYS_OS_DEVS};
        const MemoryLogTextRoutine source = g_memoryLogText.load();
        for (uint32_t n = 1; source != nullptr && n <= 4; ++n) {
            char* text = nullptr;
            uint32_t length = 0;
            if (source(n, &text, &length) && text != nullptr && length != 0)
                infos->SetInfo(logIds[n - 1], CBufRef(text, length), 0, 0);
            std::free(text);
        }
    }
    if (withDevices) {
        if_ptr<IRVfs> vfs(GetOsVfs(nullptr));
        uint32_t error = 0;
        if_ptr<IRVfsDirEnum> listing(vfs ? vfs->OpenDirEnum(nullptr, kVfsListingPrefix, kSummaryFileMask,
                                                            kVfsVolAllFields, nullptr, nullptr, &error)
                                         : nullptr);
        if (listing) {
            CWideCharArray devices;
            char16_t name[kDeviceNameUnits];
            VfsItemInfo* item = new (std::nothrow) VfsItemInfo();
            VfsVolumeInfoRecord* volume = new (std::nothrow) VfsVolumeInfoRecord();
            bool first = true;
            while (item != nullptr && volume != nullptr) {
                item->mask = kSummaryFileMask;
                volume->mask = kVfsVolAllFields;
                if (!listing->Next(name, kDeviceNameUnits, item, volume)) break;
                if (!first) {
                    while (devices.GetCount() != 0 && *devices.ItemAt(devices.GetCount() - 1) == 0)
                        devices.RemoveAt(devices.GetCount() - 1, 1);
                    devices.InsertAt(u"\n\n", devices.GetCount(), 2);
                }
                AppendFormattedLine(devices, false, "[%1]", Text(name));
                DumpVfsFileInfo(devices, *item);
                DumpVfsVolumeInfo(devices, *volume);
                first = false;
            }
            delete item;
            delete volume;
            if (devices.GetCount() != 0) {
                const char16_t terminator = 0;
                if (*devices.ItemAt(devices.GetCount() - 1) != 0) devices.AppendChar(&terminator);
                infos->SetInfo(DI_SYS_VFS_DEVS, CBufRef(devices.ItemAt(0), devices.GetCount() * 2), 0, 0);
            }
        }
    }
    if (out != nullptr) *out = infos;
    return infos;
}

uint32_t RefreshRemoteSystemInfo(IRIfsContainer* container, uint32_t counterpartIndex) noexcept
{
    if (container == nullptr) return 0;
    uint32_t refreshed = 0;
    const uint32_t count = container->GetCount();
    for (uint32_t i = 0; i == 0 || i < count; ++i) {
        if_ptr<IRInterface> part(container->GetObject(nullptr, int32_t(i), IID_IRInfosRW));
        auto* infos = static_cast<IRInfosRW*>(part.get());
        uint32_t type = 0;
        if (infos == nullptr || !QueryInfoDword(infos, DI_COMPUTER_TYPE, type) || type != kRemoteComputer) continue;
        for (InfoId id : kSummaryIds) infos->DeleteInfo(id, 0, 0);
        if_ptr<IRInterface> listPart(container->GetObject(nullptr, int32_t(i), IID_IRRemoteCounterpartList));
        auto* list = static_cast<IRRemoteCounterpartList*>(listPart.get());
        if (list == nullptr) continue;
        if_ptr<IRInfos> counterpart(list->GetCounterpart(nullptr, counterpartIndex));
        if (!counterpart) continue;
        for (InfoId id : kSummaryIds) {
            const uint32_t size = counterpart->GetInfoSize(id);
            if (size == kInfoSizeAbsent) continue;
            void* bytes = std::malloc(size != 0 ? size : 1);
            if (bytes != nullptr && counterpart->GetInfo(id, CBufRef(bytes, size)))
                infos->SetInfo(id, CBufRef(bytes, size), 0, 0);
            std::free(bytes);
        }
        ++refreshed;
    }
    return refreshed;
}
