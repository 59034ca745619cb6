/*
 * Lists a Windows 9x computer's drives into the drive array, in three passes that share one
 * W9xEnumeration. The I/O supervisor pass runs first because it fills letterMask and unitMask,
 * which the BIOS pass and the letter pass read to avoid listing a drive twice. A found object is
 * built as an infos object, offered to the locator under its key, and inserted when the locator
 * knows no entry for it. While the VxD is not open, the first two passes add nothing and the
 * letter pass finds both masks empty.
 */
#include "engine/drives/computer_w9x.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_array_locator.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/w9x_device_calls.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/objects/object_types.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/volume_api.h"

namespace {

constexpr uint32_t kFlagDelayed = 0x1;
constexpr uint32_t kFlagNameAdjustable = 0x8000;
constexpr uint32_t kFlagHaveVol = 0x40000;
constexpr uint32_t kLogKindNoHdio = 0x402;
constexpr uint8_t kBusScsi = 1;
constexpr uint32_t kFirstBiosDisk = 0x80;
constexpr uint32_t kBiosDiskCount = 64;
constexpr char16_t kHdioFileNameW[] = u"qmd_hdio.vxd";

// Without an engine config every switch reads as off. For disableIdeExt that means the IDE lookup
// stays enabled, while the win9x switches keep their passes disabled.
bool ConfigOn(std::atomic<uint32_t> CRConfig::*field) noexcept
{
    CRConfig* config = GetEngineConfig();
    return config != nullptr && (config->*field).load() != 0;
}

void StoreDword(IRInfosRW* infos, InfoId id, uint32_t value, uint32_t flags = 0) noexcept
{
    SetInfoDword(infos, id, &value, flags, 0);
}

void LogHdioMessage(uint32_t id) noexcept
{
    CAFmtArg name;
    name.SetWStr(kHdioFileNameW, 0, 0, 0);
    LogMessageArg1(kLogKindNoHdio, GetEngineText(id), name);
}

// Common infos of every found object.
void SetCommonInfos(IRInfosRW* infos, int32_t computerIndex, bool physical) noexcept
{
    StoreDword(infos, DI_ACCESS_MODE, 1);
    const uint32_t computers[1] = {uint32_t(computerIndex)};
    SetInfoIndexList(infos, DI_COMPUTERS, computers, 1, 0, 0);
    if (physical)
        SetPhysicalDriveRelRules(infos);
    else
        SetVolumeRelRules(infos);
}

// Keeps the list free of duplicates by a linear search. A missing list or a negative index is
// ignored, so callers need not test either.
void AppendChanged(CADynArray<uint32_t>* changed, int32_t index) noexcept
{
    if (changed == nullptr || index < 0) return;
    for (uint32_t c : *changed)
        if (c == uint32_t(index)) return;
    changed->Append(uint32_t(index));
}

// The letter counts from zero: 2 gives the name "C:" and the root "C:\", both terminated.
void LetterTexts(uint32_t letter, char16_t name[3], char16_t root[4]) noexcept
{
    name[0] = root[0] = char16_t(u'A' + letter);
    name[1] = root[1] = u':';
    name[2] = 0;
    root[2] = u'\\';
    root[3] = 0;
}

}  // namespace

// Goes from the device node to its parent through the dynamic registry keys. The parent's first
// I/O port decides the channel, and the IDEMaster value under the device's hardware key decides
// the position. Both outputs are written only on success.
bool FindIdeAddress(uint32_t devNode, uint16_t* channel, uint16_t* position) noexcept
{
    char path[64];
    // The node number is the key name in upper-case hex without leading zeros: 0xC1A2 opens
    // "Config Manager\Enum\C1A2".
    std::snprintf(path, sizeof path, "Config Manager\\Enum\\%X", unsigned(devNode));
    HKEY node = nullptr;
    if (RegOpenKeyExA(HKEY_DYN_DATA, path, 0, KEY_QUERY_VALUE, &node) != ERROR_SUCCESS) return false;
    DWORD parent = 0, size = sizeof parent, type = 0;
    char hardwareKey[256] = {};
    // One byte is held back from the zeroed buffer, so the text stays terminated even when the
    // registry value carries no terminator.
    DWORD keySize = sizeof hardwareKey - 1;
    const bool read =
        RegQueryValueExA(node, "Parent", nullptr, &type, reinterpret_cast<BYTE*>(&parent), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && parent != 0 &&
        RegQueryValueExA(node, "HardWareKey", nullptr, &type, reinterpret_cast<BYTE*>(hardwareKey), &keySize) ==
            ERROR_SUCCESS &&
        type == REG_SZ;
    // Closed before the result is looked at, so the failing path releases the key too.
    RegCloseKey(node);
    if (!read) return false;
    char enumPath[300];
    std::snprintf(enumPath, sizeof enumPath, "Enum\\%s", hardwareKey);
    HKEY hardware = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, enumPath, 0, KEY_QUERY_VALUE, &hardware) != ERROR_SUCCESS) return false;
    uint8_t bytes[kDevNodeConfigSize];
    DevNodeConfig config;
    int32_t found = -1;
    if (HdioGetDevNodeConfig(parent, bytes, kDevNodeConfigSize) &&
        ParseDevNodeConfig(bytes, kDevNodeConfigSize, &config) && config.portCount != 0 && config.irqCount != 0)
        found = IdeChannelOfPort(config.firstPort);
    DWORD master = 0;
    // The earlier query wrote the size it returned into this variable, so it is set again. A
    // missing, non-DWORD or zero IDEMaster gives position 1.
    size = sizeof master;
    const bool isMaster = RegQueryValueExA(hardware, "IDEMaster", nullptr, &type, reinterpret_cast<BYTE*>(&master),
                                           &size) == ERROR_SUCCESS &&
                          type == REG_DWORD && master != 0;
    RegCloseKey(hardware);
    // The channel is tested after the hardware key is closed, and a port that belongs to no known
    // channel fails the whole lookup.
    if (found < 0) return false;
    *channel = uint16_t(found);
    *position = isMaster ? 0 : 1;
    return true;
}

void FillIosDeviceInfos(const IosDeviceRecord& record, IRInfosRW* infos) noexcept
{
    const uint32_t kind = IosDriveKind(record);
    if (kind == kW9xDriveNone) return;
    StoreDword(infos, DI_OBJ_TYPE, record.physical ? kObjTypePhysicalDrive : kObjTypeVolume);
    StoreDword(infos, DI_OS_DRIVE_TYPE, kind);
    if (record.physical) {
        // 255 stands for a disk without a BIOS unit, which then gets no DI_INT13_DEV_NUM.
        if (record.biosUnit != 255) StoreDword(infos, DI_INT13_DEV_NUM, record.biosUnit, 4);
        // The top bit of the bus number is masked off: 0x81 & 0x7F is 1, so a 0x81 device gets a
        // SCSI address here and is also tried for an IDE address below.
        if ((record.bus & 0x7F) == kBusScsi) {
            uint8_t address[4] = {record.hostAdapter, 0, record.targetId, record.lun};
            infos->SetInfo(DI_SCSI_ADDR, CBufRef(address, 4), 4, 0);
        }
        // The identity is built only when a vendor text exists. The structure is zeroed first so
        // that no stack bytes reach the stored item.
        if (record.vendor[0] != 0) {
            DriveIdentity identity;
            std::memset(&identity, 0, sizeof identity);
            SetIdentityField(identity.vendor, kIdentityVendorWidth, record.vendor, 8);
            SetIdentityField(identity.product, kIdentityProductWidth, record.product, 16);
            SetIdentityField(identity.revision, kIdentityRevisionWidth, record.revision, 4);
            StoreDriveIdentity(infos, DI_IDENTIFY_OS, identity);
            MergeDriveIdentity(infos, nullptr);
        }
        uint16_t channel = 0, position = 0;
        // The registry walk stands last in the condition, so it runs just for bus 0 or 0x81 and
        // while the extension is not disabled.
        if ((record.bus == 0 || record.bus == 0x81) && !ConfigOn(&CRConfig::disableIdeExt) &&
            FindIdeAddress(record.devNode, &channel, &position)) {
            // Two 16-bit numbers, low byte first: channel 1 with position 1 is stored as 1, 0, 1,
            // 0.
            uint8_t address[4] = {uint8_t(channel), uint8_t(channel >> 8), uint8_t(position), uint8_t(position >> 8)};
            infos->SetInfo(DI_IDE_ADDR, CBufRef(address, 4), 4, 0);
        }
    } else {
        char16_t name[3], root[4];
        LetterTexts(record.letter, name, root);
        SetInfoWString(infos, DI_NAME, name, 0);
        StoreDword(infos, DI_W9X_LOG_NUM, record.letter, 4);
        StoreDword(infos, DI_PART_BASIC_SYSCODE, record.partitionType, 0);
        SetInfoWString(infos, DI_MOUNTPOINTS, root, 0);
    }
    StoreDword(infos, DI_W9X_THIS_DCB, record.thisDcb, 4);
    StoreDword(infos, DI_W9X_PHYS_DCB, record.physDcb, record.physical ? 4 : 2);
    SetDriveBusType(infos, IosBusToEngineBus(record.bus));
}

void EnumerateIosDevices(W9xEnumeration& e, bool logicalOnly) noexcept
{
    // A switched-off setting and an absent VxD end in the same message; both leave the work to the
    // later passes.
    if (!ConfigOn(&CRConfig::win9xIos) || !HdioIsOpen()) {
        LogHdioMessage(kMsgNoHdio);
        return;
    }
    uint8_t caps[kHdioCapabilitiesSize];
    if (!HdioGetCapabilities(caps)) {
        LogHdioMessage(kMsgNoHdio);
        return;
    }
    const uint32_t count = HdioIosDeviceCount();
    if ((caps[kHdioCapFlags] & kHdioCapIos) == 0) {
        LogHdioMessage(kMsgHdioWithoutIos);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t bytes[kIosDeviceRecordSize];
        IosDeviceRecord record;
        // A record that cannot be read or parsed is passed over, and the ones after it keep their
        // own number i, which serves as their key.
        if (!HdioGetIosDeviceRecord(i, bytes, kIosDeviceRecordSize) ||
            !ParseIosDeviceRecord(bytes, kIosDeviceRecordSize, &record))
            continue;
        // Devices dropped by these two switches have not been marked in the masks yet, so a later
        // pass may still list them.
        if (record.bus == kBusScsi && !ConfigOn(&CRConfig::win9xIosScsi)) continue;
        if (record.extWord == 0 && !ConfigOn(&CRConfig::win9xIosZeroExt)) continue;
        // Marked before the volumes-only and kind tests below, so a device skipped there still
        // counts as covered. Letter 2 sets bit 2 (0x4), unit 0x81 sets bit 1. The range tests keep
        // the shifts within the width of the masks.
        if (!record.physical && record.letter < 26) e.letterMask |= 1u << record.letter;
        if (record.physical && record.biosUnit >= kFirstBiosDisk && record.biosUnit < kFirstBiosDisk + kBiosDiskCount)
            e.unitMask |= uint64_t(1) << (record.biosUnit - kFirstBiosDisk);
        if (record.physical && logicalOnly) continue;
        const uint32_t kind = IosDriveKind(record);
        if (kind == kW9xDriveNone) continue;
        const uint32_t flags =
            (kind == kW9xDriveFloppy ? kFlagDelayed : 0) | (record.physical ? kFlagNameAdjustable : kFlagHaveVol);
        if_ptr<IRInfosRW> infos(
            CreateObjInfos(record.physical ? kObjTypePhysicalDrive : kObjTypeVolume, flags, nullptr));
        if (!infos) break;
        SetCommonInfos(infos.get(), e.computerIndex, record.physical);
        StoreDword(infos.get(), DI_PART_LAYOUT_DETECT, record.physical ? 0xFFFFFFFFu : 0);
        StoreDword(infos.get(), DI_W9X_HBW9_NUM, i, 4);
        // The match needs just the key and the common infos. The costlier details, such as
        // identity and addresses, are filled in only when -1 says that the entry is new.
        const int32_t index = e.locator->UpdateExisting(infos.get(), DI_W9X_HBW9_NUM, nullptr, nullptr);
        if (index == -1) {
            FillIosDeviceInfos(record, infos.get());
            e.locator->InsertNew(infos.get());
        } else if (record.physical) {
            // Only disks that were already listed are reported as changed; an updated volume is
            // not.
            AppendChanged(e.changed, index);
        }
    }
}

void EnumerateInt13Drives(W9xEnumeration& e) noexcept
{
    if (!ConfigOn(&CRConfig::win9xI13) || !HdioIsOpen()) return;
    for (uint32_t n = 0; n < kBiosDiskCount; ++n) {
        if ((e.unitMask & (uint64_t(1) << n)) != 0) continue;
        const uint32_t unit = kFirstBiosDisk + n;
        uint8_t params[kInt13DriveParamsSize];
        // The first unit that does not answer ends the pass, as BIOS disk units are numbered
        // without gaps. Units covered by IOS are skipped above without being asked, so they cannot
        // end it.
        if (!HdioGetInt13Params(uint8_t(unit), params)) break;
        if_ptr<IRInfosRW> infos(CreateObjInfos(kObjTypePhysicalDrive, kFlagNameAdjustable | kFlagHaveVol, nullptr));
        if (!infos) break;
        StoreDword(infos.get(), DI_ACCESS_MODE, 1);
        StoreDword(infos.get(), DI_PART_LAYOUT_DETECT, 0xFFFFFFFFu);
        StoreDword(infos.get(), DI_OS_DRIVE_TYPE, kW9xDriveDisk);
        SetCommonInfos(infos.get(), e.computerIndex, true);
        StoreDword(infos.get(), DI_INT13_DEV_NUM, unit, 4);
        const int32_t index = e.locator->UpdateExisting(infos.get(), DI_INT13_DEV_NUM, nullptr, nullptr);
        if (index == -1)
            e.locator->InsertNew(infos.get());
        else
            AppendChanged(e.changed, index);
    }
}

void EnumerateLogicalDrives(W9xEnumeration& e) noexcept
{
    const DWORD drives = GetLogicalDrives();
    for (uint32_t letter = 0; letter < 26; ++letter) {
        // Bit 0 is "A:". With drives 0xC and letterMask 0x4, "C:" is skipped as covered and "D:"
        // is taken.
        if ((drives & (1u << letter)) == 0 || (e.letterMask & (1u << letter)) != 0) continue;
        const uint32_t kind = LogicalDriveKind(letter);
        // With enumAllLogDrives on, a letter of no known kind is listed too, and its
        // DI_OS_DRIVE_TYPE then holds kW9xDriveNone.
        if (kind == kW9xDriveNone && !ConfigOn(&CRConfig::enumAllLogDrives)) continue;
        char16_t name[3], root[4];
        LetterTexts(letter, name, root);
        if_ptr<IRInfosRW> infos(
            CreateObjInfos(kObjTypeVolume, (kind == kW9xDriveFloppy ? kFlagDelayed : 0) | kFlagHaveVol, name));
        if (!infos) break;
        StoreDword(infos.get(), DI_ACCESS_MODE, 1);
        StoreDword(infos.get(), DI_OS_DRIVE_TYPE, kind);
        SetCommonInfos(infos.get(), e.computerIndex, false);
        StoreDword(infos.get(), DI_W9X_LOG_NUM, letter, 4);
        SetInfoWString(infos.get(), DI_MOUNTPOINTS, root, 0);
        if (e.locator->UpdateExisting(infos.get(), DI_W9X_LOG_NUM, nullptr, nullptr) == -1)
            e.locator->InsertNew(infos.get());
    }
}

bool CRComputerW9X::EnumerateDrives(IRDriveArray* array, int32_t index, uint32_t flags,
                                    CADynArray<uint32_t>* changed) noexcept
{
    if (array == nullptr) return false;
    const bool logicalOnly = (flags & kEnumVolumesOnly) != 0;
    CRDriveArrayLocator locator(kLocatorDirect, array, index, nullptr);
    // The collected entries are the ones a refresh may remove when no pass finds them again. A
    // volumes-only run does not offer disks, so the two other keys are left out; otherwise entries
    // it never looked for would count as vanished.
    if ((flags & kEnumRefresh) != 0) {
        locator.CollectCandidates(DI_W9X_LOG_NUM);
        if (!logicalOnly) {
            locator.CollectCandidates(DI_W9X_HBW9_NUM);
            locator.CollectCandidates(DI_INT13_DEV_NUM);
        }
    }
    W9xEnumeration e{&locator, index, changed};
    EnumerateIosDevices(e, logicalOnly);
    if (!logicalOnly) EnumerateInt13Drives(e);
    EnumerateLogicalDrives(e);
    // Has to follow the last pass, since until then a collected entry may still be found.
    locator.Finish();
    return true;
}

IRInterface* CreateComputerW9X() noexcept
{
    auto* computer = new (std::nothrow) CRComputerW9X();
    // The cast names IRObj to select that base's IRInterface; a failed allocation gives null.
    return computer != nullptr ? static_cast<IRObj*>(computer) : nullptr;
}

IRInterface* MakeComputerW9X(IRInfos*) noexcept { return CreateComputerW9X(); }
