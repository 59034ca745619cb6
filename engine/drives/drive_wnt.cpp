#include "engine/drives/drive_wnt.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "engine/drives/ata_identify.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/nt_api_holders.h"
#include "engine/drives/volume_locator.h"
#include "engine/io/abs_os_api.h"
#include "engine/io/io_hook.h"
#include "engine/io/os_file.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/os_info.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/trace_flags.h"
#include "engine/runtime/typed_array.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/runtime/win32_helpers.h"
#include "platform/win32/device_io_control_api.h"
#include "platform/win32/disk_query_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kObjPhysical = 16;
constexpr uint32_t kObjVolume = 17;
constexpr uint32_t kOsDriveCd = 3;
constexpr uint32_t kOsDriveChangerKind = 5;
constexpr uint32_t kOsDriveFloppy = 6;

constexpr uint32_t kAccessRead = 0x1;
constexpr uint32_t kAccessWrite = 0x2;
constexpr uint32_t kAccessControl = 0x4;

constexpr uint32_t kInfoFlagsPhysical = 4;
constexpr uint32_t kInfoFlagsVolume = 2;

constexpr uint32_t kGeometrySize = 20;
constexpr uint32_t kControlSize = 16;
constexpr uint32_t kMaxTransferShift = 18;
constexpr uint32_t kMaxAlignShift = 12;
constexpr uint32_t kLayoutBufferSize = 16424;
constexpr uint32_t kLayoutEntrySize = 32;
constexpr uint32_t kStorageAnswerSize = 511;
constexpr uint32_t kDescriptorMinimum = 40;
constexpr uint32_t kNtNameChars = 256;

constexpr uint8_t kTraceFlagSimulateBadSectors = 0x8;

// Log kinds and texts of the resets.
constexpr uint32_t kLogKindReset = 0x120;
constexpr uint32_t kLogKindResetFailed = 0x402;
constexpr uint32_t kMsgResetUnsupported = 45833;  // "Disk %1 controller don't support reset command"

uint32_t DwordOr(IRInfos* infos, InfoId id, uint32_t value) noexcept
{
    QueryInfoDword(infos, id, value);
    return value;
}

// A fresh zeroed array of n bytes.
bool Resize(CTypedArray<>& bytes, uint32_t n) noexcept
{
    bytes.Remove(0, bytes.Count());
    if (n == 0)
        return true;
    if (!bytes.InsertSpace(0, n))
        return false;
    std::memset(bytes.Data(), 0, n);
    return true;
}

bool Has(IRInfos* infos, InfoId id) noexcept
{
    return infos != nullptr && infos->GetInfo(id, CBufRef());
}

uint32_t CeilLog2(uint64_t n) noexcept
{
    uint32_t shift = 0;
    while (shift < 63 && (uint64_t(1) << shift) < n)
        ++shift;
    return shift;
}

bool IsOptical(uint32_t osDriveType) noexcept
{
    return osDriveType == kOsDriveCd || osDriveType == kOsDriveChangerKind;
}

uint32_t DefaultSectorSize(uint32_t osDriveType) noexcept
{
    return IsOptical(osDriveType) ? 2048 : 512;
}

struct Geometry {
    int64_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;

    bool Valid() const noexcept { return cylinders > 0 && heads != 0 && sectorsPerTrack != 0 && bytesPerSector != 0; }
    uint64_t Size() const noexcept
    {
        uint64_t size = uint64_t(cylinders);
        if (__builtin_mul_overflow(size, uint64_t(heads), &size) ||
            __builtin_mul_overflow(size, uint64_t(sectorsPerTrack), &size) ||
            __builtin_mul_overflow(size, uint64_t(bytesPerSector), &size))
            return 0;
        return size;
    }
};

void StoreGeometry(IRInfosRW* infos, InfoId id, const Geometry& g, uint32_t flags) noexcept
{
    uint8_t bytes[kGeometrySize];
    ByteWriter writer;
    writer.WriteI64(g.cylinders);
    writer.WriteU32(g.heads);
    writer.WriteU32(g.sectorsPerTrack);
    writer.WriteU32(g.bytesPerSector);
    if (!writer.Ok() || writer.Size() != kGeometrySize)
        return;
    std::memcpy(bytes, writer.Data(), kGeometrySize);
    infos->SetInfo(id, CBufRef(bytes, kGeometrySize), flags, 0);
}

bool ReadGeometry(IRInfos* infos, InfoId id, Geometry* g) noexcept
{
    CInfoBytes bytes(infos, id);
    if (bytes.Count() < kGeometrySize)
        return false;
    ByteReader reader(bytes.Data(), bytes.Count());
    g->cylinders = reader.ReadI64();
    g->heads = reader.ReadU32();
    g->sectorsPerTrack = reader.ReadU32();
    g->bytesPerSector = reader.ReadU32();
    return reader.Ok();
}

struct ControlRecord {
    uint32_t transferShift = 15;
    uint32_t limit = 15;
    uint32_t alignShift = 12;
    uint32_t sectorShift = 0;
};

bool ReadControl(const void* data, uint32_t size, ControlRecord* control) noexcept
{
    if (data == nullptr || size < kControlSize)
        return false;
    ByteReader reader(data, size);
    control->transferShift = reader.ReadU32();
    control->limit = reader.ReadU32();
    control->alignShift = reader.ReadU32();
    control->sectorShift = reader.ReadU32();
    return reader.Ok();
}

void StoreControl(IRInfosRW* infos, const ControlRecord& control) noexcept
{
    const uint32_t words[4] = {control.transferShift, control.limit, control.alignShift, control.sectorShift};
    infos->SetInfo(DI_CONTROL, CBufRef(const_cast<uint32_t*>(words), kControlSize), 0, IID_IRIO);
}

bool StoreText(IRInfosRW* infos, InfoId id, const char16_t* text, uint32_t flags) noexcept
{
    uint32_t units = 0;
    while (text[units] != 0)
        ++units;
    return infos->SetInfo(id, CBufRef(const_cast<char16_t*>(text), (units + 1) * 2), flags, 0);
}

void SetQword(IRInfosRW* infos, InfoId id, uint64_t value, uint32_t flags) noexcept
{
    SetInfoQword(infos, id, &value, flags, 0);
}

void SetDword(IRInfosRW* infos, InfoId id, uint32_t value, uint32_t flags) noexcept
{
    SetInfoDword(infos, id, &value, flags, 0);
}

// GetDiskFreeSpaceExW, looked up in kernel32 when first needed.
using FreeSpaceRoutine = BOOL (*)(LPCWSTR, ULONGLONG*, ULONGLONG*, ULONGLONG*) noexcept;
FreeSpaceRoutine FreeSpaceEntry() noexcept
{
    static const FreeSpaceRoutine entry = []() noexcept {
        const UINT previous = SetErrorMode(SEM_NOOPENFILEERRORBOX);
        HMODULE module = LoadLibraryA("kernel32.dll");
        SetErrorMode(previous);
        return module != nullptr ? reinterpret_cast<FreeSpaceRoutine>(GetProcAddress(module, "GetDiskFreeSpaceExW"))
                                 : nullptr;
    }();
    return entry;
}

// A text of the storage descriptor: the string at `offset` (none below 40),
// at most n - 1 characters, n the smallest of the distance to `next` (when
// that lies beyond), the bytes left and the field's width.
void DescriptorString(const uint8_t* answer, uint32_t size, uint32_t offset, uint32_t next, char* field,
                      uint32_t width) noexcept
{
    std::memset(field, 0, width);
    if (offset < kDescriptorMinimum || offset >= size)
        return;
    uint32_t n = size - offset;
    if (next >= offset && next != 0 && next - offset < n)
        n = next - offset;
    if (width < n)
        n = width;
    uint32_t length = 0;
    while (length + 1 < n && answer[offset + length] != 0)
        ++length;
    std::memcpy(field, answer + offset, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// CRDriveWNT

class CRDriveWNT : public CROSFile, public IRDriveWNT, public IRVolumeLock, public IRSystemPartitionMapper {
public:
    CRDriveWNT(IRInfos* infos, bool* ok) noexcept;
    ~CRDriveWNT() override;

    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override;

    bool ProvidesDynInfo(InfoId id) noexcept override { return id == DI_SIZE; }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    void MapOsError(CRIoStatus* status, bool write) noexcept override;

    int32_t DeviceControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                          uint32_t* osError) noexcept override;
    int32_t DeviceControlOut(uint32_t code, void* out, uint32_t outSize, uint32_t* osError) noexcept override
    {
        return DeviceControl(code, nullptr, 0, out, outSize, osError);
    }

    bool Lock() noexcept override;
    bool Unlock() noexcept override;

    void ResetLayout() noexcept override;
    int32_t GetMaxPartitionNumber() noexcept override;
    bool MapPartition(IRInfos* partition, IRInfosRW* target) noexcept override;

protected:
    uint32_t DriveRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    uint32_t DriveWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    // For volumes, after a status of the removed-medium class.
    bool BringOnline(uint32_t statusCode) noexcept;
    // Raises the handle to read-write for a flush or to bring a volume
    // online; the access mode is recorded in the infos later.
    bool RaiseToWrite() noexcept;

    // The object's infos with a reference: its entry's, or during set-up
    // the ones it was made for.
    IRInfosRW* OwnInfos() noexcept;
    // Inside a transfer of this object on the calling thread.
    bool InTransferHere() const noexcept
    {
        return m_transferThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    // Stores what transfers changed, once no transfer of this thread runs.
    void PublishDeferred() noexcept;

    uint32_t ObjType() const noexcept { return m_objType; }
    uint32_t OsDriveType() const noexcept { return m_osDriveType; }
    bool IsPhysical() const noexcept { return m_objType == kObjPhysical; }
    bool IsVolume() const noexcept { return m_objType == kObjVolume; }

    IRInfosRW* m_setupInfos = nullptr;  // only while the object is built
    const uint8_t* ScsiAddress() const noexcept { return m_haveScsiAddress ? m_scsiAddress : nullptr; }
    CRScsiDeviceNTQuery m_scsi{INVALID_HANDLE_VALUE};
    uint8_t m_pathId = 255;
    std::atomic<std::thread::id> m_transferThread{};
    std::atomic<int64_t> m_usableLimit{-1};

private:
    void Probe(IRInfos* infos) noexcept;
    void RefineUsableLimit(IRInfos* infos) noexcept;
    bool LoadLayout() noexcept;
    bool LockForWrite(int64_t offset, uint32_t length, CRMultipleVolumeLocker** locker, bool* ownDevice,
                      bool* selfLocked) noexcept;

    uint32_t m_objType = 0;
    uint32_t m_osDriveType = 0;
    bool m_lockBeforeWrite = false;
    bool m_haveScsiAddress = false;
    uint8_t m_scsiAddress[4] = {};
    uint32_t m_deviceError = 0;

    CriticalSection m_lockSection;
    int32_t m_lockCount = 0;
    CriticalSection m_layoutSection;
    CTypedArray<> m_layout;

    SpinLockWord m_locatorLock{0};
    CRArrObjVolumeLocator* m_locator = nullptr;

    // Info changes made inside transfers, stored after them.
    SpinLockWord m_deferredLock{0};
    bool m_deferAccessRaise = false;
    int m_deferVolumeLocked = 0;  // 1 set, -1 delete
};

CRDriveWNT::CRDriveWNT(IRInfos* infos, bool* ok) noexcept : CROSFile(infos, ok)
{
    if (infos != nullptr)
        m_setupInfos = static_cast<IRInfosRW*>(infos->QueryInterface(IID_IRInfosRW));
    if (ok == nullptr || !*ok)
        return;
    m_objType = DwordOr(infos, DI_OBJ_TYPE, 0);
    m_osDriveType = DwordOr(infos, DI_OS_DRIVE_TYPE, 0);
    m_lockBeforeWrite = GetOsInfo().kindNT > kOsNt2003;
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        COsHandle* handle = CurrentHandle();
        m_scsi.SetHandle(handle != nullptr ? handle->file.Handle() : INVALID_HANDLE_VALUE);
    }
    if (m_setupInfos != nullptr)
        Probe(infos);
}

CRDriveWNT::~CRDriveWNT()
{
    DestroyBase();
    delete m_locator;
    if (m_setupInfos != nullptr)
        m_setupInfos->Release();
}

IRInterface* CRDriveWNT::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRDriveWNT:
        return static_cast<IRDriveWNT*>(this);
    case IID_IRVolumeLock:
        return IsVolume() ? static_cast<IRVolumeLock*>(this) : nullptr;
    case IID_IRSystemPartitionMapper:
        return IsPhysical() ? static_cast<IRSystemPartitionMapper*>(this) : nullptr;
    default:
        return CROSFile::GetInterface(id);
    }
}

IRInfosRW* CRDriveWNT::OwnInfos() noexcept
{
    if (auto* infos = static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW)))
        return infos;
    if (m_setupInfos != nullptr)
        m_setupInfos->AddRefInterface(m_setupInfos);
    return m_setupInfos;
}

int32_t CRDriveWNT::DeviceControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                  uint32_t* osError) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    int32_t answer = -1;
    uint32_t error = ERROR_INVALID_HANDLE;
    if (handle != nullptr && handle->file.IsOpen()) {
        answer = handle->file.IoControl(code, in, inSize, out, outSize);
        error = answer < 0 ? handle->file.GetError() : 0;
    }
    m_deviceError = error;
    if (osError != nullptr)
        *osError = error;
    return answer;
}

void CRDriveWNT::Probe(IRInfos* infos) noexcept
{
    IRInfosRW* rw = m_setupInfos;
    const uint32_t ownFlags = IsPhysical() ? kInfoFlagsPhysical : kInfoFlagsVolume;
    uint32_t probes = 0, absent = 0;
    auto count = [&](int32_t answer, uint32_t error) noexcept {
        ++probes;
        if (answer < 0 && error == ERROR_FILE_NOT_FOUND)
            ++absent;
    };

    const char16_t* driver = Has(infos, DI_NATIVE_NAME) ? (IsPhysical() ? u"WinNT\\Native\\Physical" : u"WinNT\\Native\\Logical")
                                                        : (IsPhysical() ? u"WinNT\\Handle\\Physical" : u"WinNT\\Handle\\Logical");
    StoreText(rw, DI_DRIVER_NAME, driver, 0);

    uint32_t error = 0;
    if (!Has(infos, DI_CONTROL)) {
        uint8_t caps[kIoScsiCapabilitiesSize] = {};
        const int32_t got = DeviceControlOut(IOCTL_SCSI_GET_CAPABILITIES, caps, sizeof caps, &error);
        count(got, error);
        if (got >= int32_t(kIoScsiCapabilitiesSize)) {
            ByteReader reader(caps, sizeof caps);
            reader.Seek(4);
            const uint64_t maxTransfer = reader.ReadU32();
            const uint64_t pages = uint64_t(reader.ReadU32()) * 4096;
            reader.Seek(16);
            const uint64_t alignMask = reader.ReadU32();
            const uint64_t n = maxTransfer < pages ? maxTransfer : pages;
            if (n >= 512) {
                ControlRecord control{CeilLog2(n), CeilLog2(n), CeilLog2(alignMask + 1), 0};
                StoreControl(rw, control);
            }
        }
    }

    uint8_t address[4];
    if (m_scsi.GetAddress(address)) {
        std::memcpy(m_scsiAddress, address, 4);
        m_haveScsiAddress = true;
        m_pathId = address[1];
        rw->SetInfo(DI_SCSI_ADDR, CBufRef(address, 4), ownFlags, 0);
    }

    const bool hadGeometry = Has(infos, DI_GEOMETRY_OS);
    CTypedArray<> answerBuffer;
    int32_t geometryBytes = -1;
    uint64_t diskSize = 0;
    if (Resize(answerBuffer, 65536)) {
        uint8_t* answer = answerBuffer.Data();
        std::memset(answer, 0, 65536);
        if (!IsOptical(m_osDriveType)) {
            geometryBytes = DeviceControlOut(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, answer, 65536, &error);
            count(geometryBytes, error);
        }
        if (!hadGeometry && geometryBytes < int32_t(kDiskGeometrySize)) {
            const uint32_t code = IsOptical(m_osDriveType) ? IOCTL_CDROM_GET_DRIVE_GEOMETRY : IOCTL_DISK_GET_DRIVE_GEOMETRY;
            geometryBytes = DeviceControlOut(code, answer, 65536, &error);
            count(geometryBytes, error);
        }
        if (geometryBytes >= int32_t(kDiskGeometrySize)) {
            ByteReader reader(answer, uint32_t(geometryBytes));
            Geometry g;
            g.cylinders = reader.ReadI64();
            reader.ReadU32();  // media type
            g.heads = reader.ReadU32();
            g.sectorsPerTrack = reader.ReadU32();
            g.bytesPerSector = reader.ReadU32();
            if (!hadGeometry)
                StoreGeometry(rw, DI_GEOMETRY_OS, g, ownFlags);
            if (IsPhysical() && geometryBytes >= int32_t(kDiskGeometryExSize)) {
                diskSize = reader.ReadU64();
                // The BIOS detection data after the partition-info block.
                if (!Has(infos, DI_GEOMETRY_BIOS) && geometryBytes > 35) {
                    ByteReader info(answer, uint32_t(geometryBytes));
                    info.Seek(32);
                    const uint32_t s = info.ReadU32();
                    const uint64_t total = uint64_t(geometryBytes);
                    if (info.Ok() && s != 0 && uint64_t(s) + 40 <= total) {
                        ByteReader detection(answer, uint32_t(geometryBytes));
                        detection.Seek(32 + size_t(s));
                        const uint32_t detectionSize = detection.ReadU32();
                        const uint32_t detectionType = detection.ReadU32();
                        if (detection.Ok() && detectionSize > 0 && uint64_t(detectionSize) + 32 + s <= total &&
                            detectionType == 1 && uint64_t(s) + 56 <= total) {
                            const uint16_t driveSelect = detection.ReadU16();
                            detection.ReadU16();
                            const uint32_t maxCylinders = detection.ReadU32();
                            const uint16_t sectorsPerTrack = detection.ReadU16();
                            const uint16_t maxHeads = detection.ReadU16();
                            Geometry bios{int64_t(maxCylinders), uint32_t(maxHeads) + 1, sectorsPerTrack, g.bytesPerSector};
                            if (detection.Ok() && sectorsPerTrack <= 63 && maxHeads <= 254) {
                                if (maxCylinders == 0 && sectorsPerTrack != 0 && g.bytesPerSector != 0) {
                                    const uint64_t perCylinder = uint64_t(sectorsPerTrack) * (uint64_t(maxHeads) + 1);
                                    uint64_t cylinders = diskSize / g.bytesPerSector / perCylinder;
                                    bios.cylinders = int64_t(cylinders < 1024 ? cylinders : 1024);
                                }
                                StoreGeometry(rw, DI_GEOMETRY_BIOS, bios, 0);
                            }
                            if (detection.Ok() && driveSelect > 127)
                                SetDword(rw, DI_INT13_DEV_NUM, driveSelect, 0);
                        }
                    }
                }
            }
        }
    }

    uint8_t lengthBytes[8] = {};
    int64_t osLength = -1;
    if (DeviceControlOut(IOCTL_DISK_GET_LENGTH_INFO, lengthBytes, 8, &error) >= 8) {
        ByteReader reader(lengthBytes, 8);
        osLength = reader.ReadI64();
    }

    if (IsVolume() && !IsOptical(m_osDriveType) && m_osDriveType != kOsDriveFloppy) {
        // The free-space query of the volume's file system: on this system a
        // block device answers for the file system mounted from it.
        CWideCharArray name;
        FreeSpaceRoutine freeSpace = FreeSpaceEntry();
        if (freeSpace != nullptr && ReadStringProperty(name, infos, DI_OS_OBJ_NAME) && name.GetCount() > 0) {
            const char16_t nul = 0;
            name.AppendChar(&nul);
            ULONGLONG available = 0, total = 0, totalFree = 0;
            if (freeSpace(name.ItemAt(0), &available, &total, &totalFree)) {
                m_usableLimit.store(int64_t(total));
                if (total > 0)
                    SetQword(rw, DI_OS_OBJ_SIZE, total, 0);
            }
        }
        RefineUsableLimit(infos);
    }

    uint8_t partition[kPartitionInformationExSize] = {};
    bool havePartition = false;
    if (!IsOptical(m_osDriveType)) {
        const int32_t got = DeviceControlOut(IOCTL_DISK_GET_PARTITION_INFO_EX, partition, sizeof partition, &error);
        count(got, error);
        havePartition = got >= int32_t(kPartitionInformationExSize);
    }
    ByteReader part(partition, sizeof partition);
    const uint32_t style = part.ReadU32();
    part.Seek(8);
    const int64_t partitionStart = part.ReadI64();
    const int64_t partitionLength = part.ReadI64();
    const uint32_t partitionNumber = part.ReadU32();

    int64_t length = osLength;
    if (IsPhysical() && int64_t(diskSize) > length)
        length = int64_t(diskSize);
    if (havePartition && partitionLength > length)
        length = partitionLength;
    if (length > 0)
        SetQword(rw, DI_PART_SIZE, uint64_t(length), kInfoFlagsPhysical);

    if (IsVolume() && havePartition) {
        SetQword(rw, DI_PART_PAR_OFS, uint64_t(partitionStart), kInfoFlagsPhysical);
        SetDword(rw, DI_PART_PAR_NUM_SYS, partitionNumber, kInfoFlagsPhysical);
        if (style == PARTITION_STYLE_MBR) {
            if (partition[34] != 0)
                SetDword(rw, DI_PART_BASIC_SYSCODE, partition[32], kInfoFlagsPhysical);
        } else if (style == PARTITION_STYLE_GPT) {
            rw->SetInfo(DI_PART_GPT_TYPE_GUID, CBufRef(partition + 32, 16), kInfoFlagsPhysical, 0);
            rw->SetInfo(DI_PART_GPT_GUID, CBufRef(partition + 48, 16), kInfoFlagsPhysical, 0);
            rw->SetInfo(DI_PART_GPT_ATTRS, CBufRef(partition + 64, 8), 0, 0);
            char16_t gptName[37] = {};
            ByteReader nameReader(partition + 72, 72);
            uint32_t units = 0;
            while (units < 36) {
                const uint16_t unit = nameReader.ReadU16();
                if (unit == 0)
                    break;
                gptName[units++] = unit;
            }
            if (units > 0 && Has(infos, DI_NATIVE_NAME))
                StoreText(rw, DI_NAME, gptName, 0);
        }
    }

    uint8_t number[kStorageDeviceNumberSize] = {};
    if (DeviceControlOut(IOCTL_STORAGE_GET_DEVICE_NUMBER, number, sizeof number, &error) >= int32_t(sizeof number)) {
        rw->SetInfo(DI_NT_DISK_NUM, CBufRef(number, 8), ownFlags, 0);
        ByteReader reader(number + 8, 4);
        const uint32_t volumePartition = reader.ReadU32();
        if (IsVolume() && volumePartition != 0xFFFFFFFFu)
            SetDword(rw, DI_PART_PAR_NUM_SYS, volumePartition, kInfoFlagsPhysical);
    }

    uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
    uint8_t descriptor[kStorageAnswerSize] = {};
    const int32_t got = DeviceControl(IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, descriptor, sizeof descriptor,
                                      &error);
    if (got >= int32_t(kDescriptorMinimum)) {
        ByteReader reader(descriptor, uint32_t(got));
        reader.Seek(4);
        uint32_t size = reader.ReadU32();
        if (size > uint32_t(got))
            size = uint32_t(got);
        reader.Seek(12);
        const uint32_t vendorOffset = reader.ReadU32();
        const uint32_t productOffset = reader.ReadU32();
        const uint32_t revisionOffset = reader.ReadU32();
        const uint32_t serialOffset = reader.ReadU32();
        const uint32_t storageBus = reader.ReadU32();
        const uint32_t bus = MapStorageBusType(storageBus);
        SetDriveBusType(rw, bus);
        if (IsPhysical()) {
            DriveIdentity identity{};
            DescriptorString(descriptor, size, vendorOffset, productOffset, identity.vendor, kIdentityVendorWidth);
            DescriptorString(descriptor, size, productOffset, revisionOffset, identity.product, kIdentityProductWidth);
            DescriptorString(descriptor, size, revisionOffset, serialOffset, identity.revision, kIdentityRevisionWidth);
            if (storageBus != 2 && storageBus != 3 && storageBus != 11)
                DescriptorString(descriptor, size, serialOffset, 0, identity.serial, kIdentitySerialWidth);
            if (storageBus == 7 && int8_t(identity.serial[0]) < 0x20 && identity.serial[1] == 0)
                std::memset(identity.serial, 0, sizeof identity.serial);
            DriveIdentity old{};
            if (ReadDriveIdentity(infos, DI_IDENTIFY_OS, &old) && std::memcmp(&old, &identity, 112) == 0 &&
                old.serial[0] != 0 && identity.serial[0] == 0)
                std::memcpy(identity.serial, old.serial, sizeof identity.serial);
            // A descriptor without any text (a loop device, an image) tells
            // nothing of the drive: an empty record would only become an
            // empty name.
            if (identity.vendor[0] != 0 || identity.product[0] != 0 || identity.revision[0] != 0 ||
                identity.serial[0] != 0) {
                StoreDriveIdentity(rw, DI_IDENTIFY_OS, identity);
                MergeDriveIdentity(rw, nullptr);
            }
        }
    }

    if (IsVolume() && probes > 0 && absent == probes)
        rw->SetInfo(DI_DEVICE_ABSENT, CBufRef(), 0, 0);
}

void CRDriveWNT::RefineUsableLimit(IRInfos* infos) noexcept
{
    uint64_t size = 0;
    if (!QueryInfoQword(infos, DI_VOLUME_SIZE, size) || int64_t(size) <= 0)
        return;
    uint64_t zero = 0;
    QueryInfoQword(infos, DI_ZERO_CLUSTER_OFS, zero);
    const uint32_t cluster = DwordOr(infos, DI_CLUSTER_SIZE, 0);
    if (zero < size && cluster != 0)
        size = zero + uint64_t(cluster) * ((size - zero) / cluster);
    const int64_t limit = m_usableLimit.load();
    if (limit <= 0 || int64_t(size) < limit)
        m_usableLimit.store(int64_t(size));
}

MessageAnswer CRDriveWNT::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgInfoAfterSet && record.data != nullptr && record.size == sizeof(SRInfoAfterSetNotice) &&
        IsValid()) {
        const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
        if ((notice->id == DI_CLUSTER_SIZE || notice->id == DI_VOLUME_SIZE || notice->id == DI_ZERO_CLUSTER_OFS) &&
            notice->source != IID_IRIO && (notice->flags & kInfoWriteDelete) == 0 && IsVolume()) {
            if_ptr<IRInfosRW> infos(OwnInfos());
            if (infos)
                RefineUsableLimit(infos.get());
        }
    }
    return CROSFile::HandleMessage(type, record);
}

void CRDriveWNT::MapOsError(CRIoStatus* status, bool write) noexcept
{
    if (status == nullptr || status->statusCode == kStatusCancelled)
        return;
    uint32_t error;
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        error = LastOsError();
    }
    switch (error) {
    case 0:
        status->statusCode = 0;
        return;
    case ERROR_WRITE_PROTECT:
        status->statusCode = kStatusWriteProtected;
        break;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case 1006:  // ERROR_FILE_INVALID: the volume changed
        status->statusCode = kStatusMediaRemoved;
        break;
    default:
        status->statusCode = write ? kStatusWriteFailed : kStatusReadFailed;
        break;
    }
    if (!GetWin32ErrorText(status->statusText, kIoStatusTextChars, error))
        status->statusText[0] = 0;
}

bool CRDriveWNT::RaiseToWrite() noexcept
{
    uint32_t mode = 0;
    {
        if_ptr<IRInfosRW> infos(OwnInfos());
        if (!infos)
            return false;
        QueryInfoDword(infos.get(), DI_ACCESS_MODE, mode);
        if ((mode & (kAccessWrite | kAccessControl)) != 0)
            return false;
        // The handle is reopened here, under the section this transfer
        // holds; the new mode reaches the infos after the transfer.
        if (!OpenFromInfos(infos.get(), kAccessRead | kAccessWrite))
            return false;
    }
    SetOpenAccessBits(kAccessRead | kAccessWrite);
    ScopedSpinLock lock(&m_deferredLock);
    m_deferAccessRaise = true;
    return true;
}

bool CRDriveWNT::BringOnline(uint32_t statusCode) noexcept
{
    if (!IsVolume() || (statusCode >> 16) != (kStatusMediaRemoved >> 16))
        return false;
    uint32_t error = 0;
    if (DeviceControl(IOCTL_VOLUME_IS_OFFLINE, nullptr, 0, nullptr, 0, &error) < 0)
        return false;
    if ((OpenAccessBits() & kAccessWrite) == 0 && !RaiseToWrite())
        return false;
    return DeviceControl(IOCTL_VOLUME_ONLINE, nullptr, 0, nullptr, 0, &error) >= 0;
}

uint32_t CRDriveWNT::DriveRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    // The last bytes of a volume whose usable size is not known are not
    // reliable, but a failure there is a failure like any other: the error
    // callback hears of it and decides (fill or fail), it is never counted
    // as read.
    uint32_t got = CROSFile::ReadImpl(buffer, offset, length, status);
    if (got < length && status != nullptr && BringOnline(status->statusCode))
        got = CROSFile::ReadImpl(buffer, offset, length, status);
    return got;
}

bool CRDriveWNT::LockForWrite(int64_t offset, uint32_t length, CRMultipleVolumeLocker** locker, bool* ownDevice,
                              bool* selfLocked) noexcept
{
    if (IsVolume()) {
        *selfLocked = LockVolumeWithTimeout(this, kWriteLockTimeoutMs);
        return *selfLocked;
    }
    if_ptr<IRInfosRW> infos(OwnInfos());
    uint32_t index = 0xFFFFFFFFu;
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(QueryInterface(IID_IRDriveArray)));
    bool listed = false;
    CADynArray<uint32_t> volumes;
    if (infos && array && QueryInfoDword(infos.get(), DI_ARR_IDX, index) && int32_t(index) >= 0) {
        {
            ScopedSpinLock lock(&m_locatorLock);
            if (m_locator == nullptr)
                m_locator = CreateArrObjVolumeLocator(array.get(), int32_t(index));
        }
        VolumeRange range{offset, int64_t(length)};
        listed = m_locator != nullptr && m_locator->LocateVolumes(array.get(), &range, &volumes);
    }
    if (!listed) {
        // The volumes cannot be listed: the disk's own device is held
        // exclusively, which the kernel refuses while any file system of
        // the disk is mounted.
        uint32_t error = 0;
        *ownDevice = DeviceControl(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &error) >= 0;
        return *ownDevice || error == ERROR_INVALID_FUNCTION;  // an image file: no volumes to keep out
    }
    if (volumes.Count() == 0)
        return true;
    *locker = CreateMultipleVolumeLocker(array.get(), nullptr, nullptr, kWriteLockTimeoutMs);
    if (*locker == nullptr)
        return false;
    for (uint32_t volume : volumes)
        if ((*locker)->LockObject(int32_t(volume)) != 0)
            return false;
    return true;
}

uint32_t CRDriveWNT::DriveWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    const uint32_t switches = GetEngineConfig() != nullptr ? GetEngineConfig()->volumeLockSwitches.load() : 0;
    const bool switchedOff = (IsVolume() && (switches & 1) != 0) || (IsPhysical() && (switches & 2) != 0);
    const bool wanted = m_lockBeforeWrite && !switchedOff;
    CRMultipleVolumeLocker* locker = nullptr;
    bool ownDevice = false, selfLocked = false, locked = false;
    auto release = [&]() noexcept {
        delete locker;
        if (ownDevice) {
            uint32_t error = 0;
            DeviceControl(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &error);
        }
        if (selfLocked)
            Unlock();
    };
    if (wanted) {
        locked = LockForWrite(offset, length, &locker, &ownDevice, &selfLocked);
        if (!locked) {
            // Nothing is written under a volume that could not be locked.
            release();
            return CRIoStatus::SetError(status, 0u, kStatusLockFailed);
        }
    }
    uint32_t written = CROSFile::WriteImpl(buffer, offset, length, status);
    if (written < length && status != nullptr && BringOnline(status->statusCode))
        written = CROSFile::WriteImpl(buffer, offset, length, status);
    if (m_lockBeforeWrite && !locked && written < length && status != nullptr &&
        (status->statusCode >> 16) == (kStatusWriteFailed >> 16))
        CRIoStatus::StoreError(status, kStatusLockFailed);
    release();
    return written;
}

bool CRDriveWNT::Lock() noexcept
{
    if (!IsVolume())
        return false;
    bool locked = false;
    {
        // The object's section first, as a transfer holds it when its write
        // locks the volume.
        ScopedCriticalSectionLock section(*CRFileObj::Section());
        ScopedCriticalSectionLock lock(m_lockSection);
        if (m_lockCount >= 1) {
            ++m_lockCount;
            return true;
        }
        m_lockCount = 0;
        {
            if_ptr<IRInfosRW> infos(OwnInfos());
            if (!Has(infos.get(), DI_BOOT_SEC_BIN_VOL))
                BringOnline(kStatusMediaRemoved);
        }
        uint32_t error = 0;
        // An image file holds no OS volume: nothing to lock there.
        if (DeviceControl(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &error) >= 0 || error == ERROR_INVALID_FUNCTION) {
            ++m_lockCount;
            locked = true;
            ScopedSpinLock deferred(&m_deferredLock);
            m_deferVolumeLocked = 1;
        }
    }
    if (!InTransferHere())
        PublishDeferred();
    return locked;
}

bool CRDriveWNT::Unlock() noexcept
{
    if (!IsVolume())
        return false;
    bool unlocked = false;
    {
        ScopedCriticalSectionLock section(*CRFileObj::Section());
        ScopedCriticalSectionLock lock(m_lockSection);
        if (m_lockCount > 1) {
            --m_lockCount;
            return true;
        }
        // Nothing is dismounted on this system: the exclusive open ends and
        // the handle in use stays valid, so it is not reopened.
        uint32_t error = 0;
        DeviceControl(FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &error);
        unlocked = DeviceControl(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &error) >= 0 ||
                   error == ERROR_INVALID_FUNCTION;
        if (unlocked) {
            if (m_lockCount > 0)
                --m_lockCount;
            ScopedSpinLock deferred(&m_deferredLock);
            m_deferVolumeLocked = -1;
        }
    }
    if (!InTransferHere())
        PublishDeferred();
    return unlocked;
}

void CRDriveWNT::PublishDeferred() noexcept
{
    bool raise;
    int locked;
    {
        ScopedSpinLock lock(&m_deferredLock);
        raise = m_deferAccessRaise;
        locked = m_deferVolumeLocked;
        m_deferAccessRaise = false;
        m_deferVolumeLocked = 0;
    }
    if (!raise && locked == 0)
        return;
    if_ptr<IRInfosRW> infos(OwnInfos());
    if (!infos)
        return;
    if (raise) {
        uint32_t mode = 0;
        QueryInfoDword(infos.get(), DI_ACCESS_MODE, mode);
        mode |= kAccessControl;
        // As the I/O part: the handle is already open for it.
        SetInfoDword(infos.get(), DI_ACCESS_MODE, &mode, 0, IID_IRIO);
    }
    if (locked > 0)
        infos->SetInfo(DI_VOLUME_LOCKED, CBufRef(), 0, IID_IRIO);
    else if (locked < 0)
        infos->DeleteInfo(DI_VOLUME_LOCKED, 0, IID_IRIO);
}

bool CRDriveWNT::LoadLayout() noexcept
{
    if (m_layout.Count() != 0)
        return true;
    CTypedArray<> buffer;
    if (!Resize(buffer, kLayoutBufferSize))
        return false;
    uint32_t error = 0;
    const int32_t got = DeviceControlOut(IOCTL_DISK_GET_DRIVE_LAYOUT, buffer.Data(), kLayoutBufferSize, &error);
    if (got < int32_t(kDriveLayoutHeaderSize) || error != 0)
        return false;
    ByteReader reader(buffer.Data(), uint32_t(got));
    uint32_t entries = reader.ReadU32();
    const uint32_t room = (uint32_t(got) - kDriveLayoutHeaderSize) / kLayoutEntrySize;
    if (entries > room)
        entries = room;
    if (entries == 0)
        return false;
    const uint32_t bytes = kDriveLayoutHeaderSize + entries * kLayoutEntrySize;
    if (!Resize(m_layout, bytes))
        return false;
    std::memcpy(m_layout.Data(), buffer.Data(), bytes);
    return true;
}

void CRDriveWNT::ResetLayout() noexcept
{
    ScopedCriticalSectionLock lock(m_layoutSection);
    Resize(m_layout, 0);
}

int32_t CRDriveWNT::GetMaxPartitionNumber() noexcept
{
    ScopedCriticalSectionLock lock(m_layoutSection);
    if (!LoadLayout())
        return -1;
    int32_t highest = -1;
    const uint32_t entries = (m_layout.Count() - kDriveLayoutHeaderSize) / kLayoutEntrySize;
    for (uint32_t i = 0; i < entries; ++i) {
        ByteReader reader(m_layout.Data() + kDriveLayoutHeaderSize + i * kLayoutEntrySize, kLayoutEntrySize);
        reader.Seek(20);
        const int32_t number = reader.ReadI32();
        if (number > highest)
            highest = number;
    }
    return highest;
}

bool CRDriveWNT::MapPartition(IRInfos* partitionInfos, IRInfosRW* target) noexcept
{
    if (partitionInfos == nullptr || target == nullptr)
        return false;
    uint32_t wantedNumber = 0xFFFFFFFFu;
    const bool byNumber = QueryInfoDword(partitionInfos, DI_PART_PAR_NUM_SYS, wantedNumber);
    uint64_t start = 0, size = 0;
    const bool byPosition =
        QueryInfoQword(partitionInfos, DI_PART_PAR_OFS, start) && QueryInfoQword(partitionInfos, DI_PART_SIZE, size);
    if (!byNumber && !byPosition)
        return false;
    ScopedCriticalSectionLock lock(m_layoutSection);
    if (!LoadLayout())
        return false;
    const uint32_t entries = (m_layout.Count() - kDriveLayoutHeaderSize) / kLayoutEntrySize;
    for (uint32_t i = 0; i < entries; ++i) {
        ByteReader reader(m_layout.Data() + kDriveLayoutHeaderSize + i * kLayoutEntrySize, kLayoutEntrySize);
        const uint64_t entryStart = reader.ReadU64();
        const uint64_t entryLength = reader.ReadU64();
        reader.ReadU32();  // hidden sectors
        const uint32_t number = reader.ReadU32();
        const uint8_t type = reader.ReadU8();
        if (byNumber) {
            if (type == 0x00 || type == 0x05 || type == 0x0F || type == 0x85 || number != wantedNumber)
                continue;
        }
        if (byPosition && (entryStart != start || entryLength != size))
            continue;
        SetDword(target, DI_PART_PAR_NUM_SYS, number, kInfoFlagsPhysical);
        if_ptr<IRInfosRW> own(OwnInfos());
        CWideCharArray ntName;
        if (own && ReadStringProperty(ntName, own.get(), DI_NT_OBJECT) && ntName.GetCount() > 0 &&
            ntName.GetCount() <= kNtNameChars) {
            const char16_t nul = 0;
            ntName.AppendChar(&nul);
            char16_t partitionName[kNtNameChars + 32];
            if (SnprintfW(partitionName, kNtNameChars + 32, u"%sPartition%d", ntName.ItemAt(0), int(number)) > 0) {
                StoreText(target, DI_NT_PART_OBJ, partitionName, 0);
                char16_t resolved[kNtNameChars + 32];
                if (!ResolveNtSymbolicLink(partitionName, resolved, kNtNameChars + 32))
                    std::memcpy(resolved, partitionName, sizeof resolved);
                StoreText(target, DI_NT_OBJECT, resolved, kInfoFlagsPhysical);
            }
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// CTDrive<CRDriveWNT>

template <class Drive>
class CTDrive final : public Drive, public IRDriveExtension {
public:
    CTDrive(IRInfos* infos, bool* ok) noexcept;

    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRDriveExtension)
            return static_cast<IRDriveExtension*>(this);
        return Drive::GetInterface(id);
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    // IRIO
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        const uint32_t done = CRIOStd::Read(buffer, offset, length, status);
        if (!this->InTransferHere())
            this->PublishDeferred();
        return done;
    }
    uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        const uint32_t done = CRIOStd::Write(buffer, offset, length, status);
        if (!this->InTransferHere())
            this->PublishDeferred();
        return done;
    }
    int64_t GetSize() noexcept override { return m_size.load(std::memory_order_acquire); }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Split(false, static_cast<uint8_t*>(buffer), offset, length, status);
    }
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Split(true, static_cast<uint8_t*>(const_cast<void*>(buffer)), offset, length, status);
    }

    // IRDriveExtension
    bool Flush() noexcept override;
    bool Reset() noexcept override;
    uint32_t AtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept override;
    uint8_t ScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept override;

private:
    static uint32_t AtaRoutine(void* context, uint8_t command, uint8_t features, void* buffer,
                               uint32_t length) noexcept
    {
        return static_cast<CTDrive*>(context)->AtaCommand(command, features, buffer, length);
    }

    void SetUp(IRInfos* infos, bool* ok) noexcept;
    // The control record bounded as set-up bounds it; false when the
    // bounce buffer for it cannot be had.
    bool ApplyControl(const ControlRecord& control) noexcept;
    void TakePendingSettings() noexcept;
    uint32_t Split(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    uint32_t PieceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    uint32_t Attempt(bool write, uint8_t* buffer, int64_t offset, uint32_t length, bool retry, CRIoStatus* status,
                     bool* retryRequested) noexcept;
    uint32_t RangeTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    uint32_t Tries() const noexcept;
    void StoreFirstSector(IRInfosRW* infos) noexcept;

    std::atomic<uint32_t> m_flags{0};
    ControlRecord m_control;      // under the section
    std::atomic<int64_t> m_size{-1};
    bool m_sizeForced = false;
    uint64_t m_identifySize = 0;
    uint32_t m_sectorSize = 0;
    bool m_sectorSizeKnown = false;
    uint8_t* m_bounce = nullptr;  // the OS transfer's buffer, under the section
    uint32_t m_transferSize = 0;
    std::atomic<uint32_t> m_tries{0};

    // DI_CONTROL changes wait here for the next transfer: the change
    // arrives under the infos' lock and must not wait for the section.
    SpinLockWord m_pendingLock{0};
    bool m_controlPending = false;
    ControlRecord m_pendingControl;
};

template <class Drive>
CTDrive<Drive>::CTDrive(IRInfos* infos, bool* ok) noexcept : Drive(infos, ok)
{
    if (ok != nullptr && *ok)
        SetUp(infos, ok);
}

template <class Drive>
bool CTDrive<Drive>::ApplyControl(const ControlRecord& wanted) noexcept
{
    ControlRecord c = wanted;
    const uint32_t n = CeilLog2(m_sectorSize);
    if (c.sectorShift < n)
        c.sectorShift = n;
    if (c.transferShift < c.sectorShift)
        c.transferShift = c.sectorShift;
    if (c.limit < c.transferShift || c.limit > kMaxTransferShift)
        c.limit = kMaxTransferShift;
    if (c.transferShift > c.limit)
        c.transferShift = c.limit;
    if (c.alignShift == 0)
        c.alignShift = 1;
    if (c.alignShift > kMaxAlignShift)
        c.alignShift = kMaxAlignShift;
    const uint32_t transferSize = 1u << (c.transferShift > 12 ? c.transferShift : 12);
    // The buffer is aligned for any alignment the record may ask (4096),
    // which the device's own transfers need as well.
    uint8_t* bounce = CROSFile::DeviceTransfer().ReserveBounce(transferSize, 1u << kMaxAlignShift);
    m_bounce = bounce;
    if (bounce == nullptr)
        return false;
    m_control = c;
    m_transferSize = transferSize;
    return true;
}

template <class Drive>
void CTDrive<Drive>::SetUp(IRInfos* infos, bool* ok) noexcept
{
    IRInfosRW* rw = this->m_setupInfos;
    CRConfig* config = GetEngineConfig();
    uint32_t flags = 0;
    if (config != nullptr) {
        if (config->preZeroAllRead.load() != 0)
            flags |= kDriveFlagPreZero;
        if (config->enableReset.load() == 0)
            flags |= kDriveFlagNoDeviceReset | kDriveFlagNoBusReset;
        if (config->disableIdeExt.load() != 0)
            flags |= kDriveFlagNoAta;
        if (config->disableScsi.load() != 0)
            flags |= kDriveFlagNoScsi;
    }
    if ((GetTraceFlags() & kTraceFlagSimulateBadSectors) != 0)
        flags |= kDriveFlagSimulateBadSectors;
    m_flags.store(flags);

    ControlRecord control;
    CInfoBytes controlBytes(infos, DI_CONTROL);
    ReadControl(controlBytes.Data(), uint32_t(controlBytes.Count()), &control);
    m_tries.store(DwordOr(infos, DI_IO_TRIES, 0));

    uint64_t value = 0;
    int64_t size = -1;
    if (QueryInfoQword(infos, DI_FORCE_SIZE, value)) {
        size = int64_t(value);
        m_sizeForced = true;
    } else if (QueryInfoQword(infos, DI_SIZE, value)) {
        size = int64_t(value);
    }
    m_sectorSize = DwordOr(infos, DI_SECSIZE, 0);
    m_sectorSizeKnown = m_sectorSize != 0;

    if (this->IsPhysical() && rw != nullptr)
        ReadAtaIdentity(rw, &CTDrive::AtaRoutine, this, m_sectorSizeKnown ? m_sectorSize : 0, &m_identifySize);

    uint32_t largestSector = 0;
    uint64_t largestGeometry = 0;
    for (InfoId id : {DI_GEOMETRY_DEV, DI_GEOMETRY_BIOS, DI_GEOMETRY_OS}) {
        Geometry g;
        if (!ReadGeometry(infos, id, &g) || !g.Valid())
            continue;
        if (g.bytesPerSector > largestSector)
            largestSector = g.bytesPerSector;
        if (g.Size() > largestGeometry)
            largestGeometry = g.Size();
    }
    if (m_sectorSize == 0)
        m_sectorSize = largestSector;
    if (m_sectorSize < 512 || m_sectorSize > 65536) {
        m_sectorSize = DefaultSectorSize(this->OsDriveType());
        m_sectorSizeKnown = false;
    } else {
        m_sectorSizeKnown = true;
    }

    if (!m_sizeForced) {
        if (m_identifySize > 0 && int64_t(m_identifySize) > size)
            size = int64_t(m_identifySize);
        if (size <= 0 && QueryInfoQword(infos, DI_PART_SIZE, value))
            size = int64_t(value);
        if (size <= 0 && QueryInfoQword(infos, DI_OS_OBJ_SIZE, value))
            size = int64_t(value);
        if (size <= 0 && largestGeometry > 0)
            size = int64_t(largestGeometry);
    }

    const uint32_t n = CeilLog2(m_sectorSize);
    m_sectorSize = 1u << n;
    // At set-up the limit in force is the record's own.
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        if (!ApplyControl(control)) {
            *ok = false;
            return;
        }
    }
    m_size.store(size);
    if (rw != nullptr) {
        StoreControl(rw, m_control);
        const uint32_t tries = m_tries.load();
        SetInfoDword(rw, DI_IO_TRIES, &tries, 0, IID_IRIO);
        if (m_sectorSizeKnown)
            SetInfoDword(rw, DI_SECSIZE, &m_sectorSize, 0, IID_IRIO);
        if (size >= 0) {
            const uint64_t stored = uint64_t(size);
            SetInfoQword(rw, DI_SIZE, &stored, kInfoFlagsPhysical, IID_IRIO);
        }
        uint32_t mode = 0;
        QueryInfoDword(infos, DI_ACCESS_MODE, mode);
        if (this->IsPhysical() && !IsOptical(this->OsDriveType()) && size > 0 &&
            (mode & (kAccessRead | kAccessWrite)) != 0 && !Has(infos, DI_BOOT_SEC_BIN_HDD))
            StoreFirstSector(rw);
    }
}

template <class Drive>
void CTDrive<Drive>::StoreFirstSector(IRInfosRW* infos) noexcept
{
    CTypedArray<> sector;
    if (!Resize(sector, m_sectorSize))
        return;
    const uint32_t got = this->IoPart()->Read(sector.Data(), 0, m_sectorSize, nullptr);
    if (got == m_sectorSize)
        infos->SetInfo(DI_BOOT_SEC_BIN_HDD, CBufRef(sector.Data(), m_sectorSize), 0, 0);
    else
        infos->SetInfo(DI_BOOT_SEC_BIN_HDD, CBufRef(), 0, 0);
}

template <class Drive>
MessageAnswer CTDrive<Drive>::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgInfoBeforeSet && record.data != nullptr && record.size == sizeof(SRInfoNotice) &&
        this->IsValid()) {
        auto* notice = static_cast<SRInfoNotice*>(record.data);
        if (notice->source != IID_IRIO) {
            const bool deletion = (notice->flags & kInfoWriteDelete) != 0;
            const CBufRef value = notice->buffer != nullptr ? *notice->buffer : CBufRef();
            if (notice->id == DI_CONTROL) {
                ControlRecord control;
                if (deletion || !ReadControl(value.data, value.size, &control))
                    return kMsgRefused;
                ScopedSpinLock lock(&m_pendingLock);
                m_pendingControl = control;
                m_controlPending = true;
            } else if (notice->id == DI_IO_TRIES) {
                uint32_t tries = 0;
                if (!deletion && value.data != nullptr && value.size >= sizeof tries)
                    std::memcpy(&tries, value.data, sizeof tries);
                m_tries.store(tries);
            }
        }
    }
    return Drive::HandleMessage(type, record);
}

template <class Drive>
void CTDrive<Drive>::TakePendingSettings() noexcept
{
    ControlRecord control;
    {
        ScopedSpinLock lock(&m_pendingLock);
        if (!m_controlPending)
            return;
        m_controlPending = false;
        control = m_pendingControl;
    }
    // The transfer shift is cut by the limit in force before this change,
    // the new limit by the set-up's bound: a limit of 30 asks for 1 GiB
    // pieces, which no device takes.
    if (control.transferShift > m_control.limit)
        control.transferShift = m_control.limit;
    ApplyControl(control);
}

template <class Drive>
uint32_t CTDrive<Drive>::Tries() const noexcept
{
    const uint32_t tries = m_tries.load();
    if (tries != 0)
        return tries;
    CRConfig* config = GetEngineConfig();
    return config != nullptr ? config->ioTries.load() : 2;
}

template <class Drive>
uint32_t CTDrive<Drive>::Split(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                               CRIoStatus* status) noexcept
{
    if (CRIoStatus::IsAsync(status))
        return CRIoStatus::SetError(status, 0u, kStatusNotSupported);
    CRIoStatus local;
    if (status == nullptr)
        status = &local;
    const std::thread::id outer = this->m_transferThread.exchange(std::this_thread::get_id());
    TakePendingSettings();
    uint32_t done = 0;
    const uint32_t d = m_sectorSize;
    const uint32_t largest = (1u << m_control.transferShift) > d ? (1u << m_control.transferShift) : d;
    const uint32_t alignment = 1u << m_control.alignShift;
    while (done < length && m_bounce != nullptr && !CRIoStatus::CheckCanceled(status)) {
        const int64_t position = offset + done;
        const uint32_t left = length - done;
        const uint32_t inSector = uint32_t(position % d);
        uint8_t* caller = buffer + done;
        const bool tracked = status->tracker != nullptr;
        if (inSector != 0 || left < d) {
            // A partial sector: read whole into the bounce buffer; a write
            // patches it and writes it back, only when it was read whole.
            const int64_t sectorStart = position - inSector;
            const uint32_t piece = left < d - inSector ? left : d - inSector;
            const bool marked = tracked && MarkIoRegion(&status->bufferMap, m_bounce, inSector, caller, piece, false);
            uint32_t counted = 0;
            const uint32_t got = PieceTransfer(false, m_bounce, sectorStart, d, status);
            if (!write) {
                counted = got > inSector ? (got - inSector < piece ? got - inSector : piece) : 0;
                std::memcpy(caller, m_bounce + inSector, counted);
            } else if (got == d) {
                std::memcpy(m_bounce + inSector, caller, piece);
                const uint32_t wrote = PieceTransfer(true, m_bounce, sectorStart, d, status);
                counted = wrote > inSector ? (wrote - inSector < piece ? wrote - inSector : piece) : 0;
            }
            if (marked)
                RemoveRegionRef(&status->bufferMap, m_bounce);
            done += counted;
            if (counted < piece)
                break;
            continue;
        }
        uint32_t piece = left < largest ? left : largest;
        piece -= piece % d;
        uint32_t got;
        if (reinterpret_cast<uintptr_t>(caller) % alignment != 0) {
            if (piece > m_transferSize)
                piece = m_transferSize - m_transferSize % d;
            const bool marked = tracked && MarkIoRegion(&status->bufferMap, m_bounce, 0, caller, piece, false);
            if (write)
                std::memcpy(m_bounce, caller, piece);
            got = PieceTransfer(write, m_bounce, position, piece, status);
            if (!write)
                std::memcpy(caller, m_bounce, got);
            if (marked)
                RemoveRegionRef(&status->bufferMap, m_bounce);
        } else {
            got = PieceTransfer(write, caller, position, piece, status);
        }
        done += got;
        if (got < piece)
            break;
    }
    this->m_transferThread.store(outer);
    return done;
}

template <class Drive>
uint32_t CTDrive<Drive>::PieceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                        CRIoStatus* status) noexcept
{
    bool retry = false;
    const uint32_t first = Attempt(write, buffer, offset, length, false, status, &retry);
    if (!retry)
        return first;
    m_flags.fetch_or(kDriveFlagPreZero);
    const uint32_t d = m_sectorSize;
    uint32_t done = first - first % d;
    // The whole sectors of the first attempt are kept, read at once.
    if (done != 0 && status->tracker != nullptr)
        AddIoRegion(status, kIoRegionReadFirstAttempt, buffer, done);
    while (done < length) {
        bool unused = false;
        const uint32_t piece = length - done < d ? length - done : d;
        if (Attempt(write, buffer + done, offset + done, piece, true, status, &unused) < piece)
            break;
        done += piece;
    }
    return done;
}

template <class Drive>
uint32_t CTDrive<Drive>::Attempt(bool write, uint8_t* buffer, int64_t offset, uint32_t length, bool retry,
                                 CRIoStatus* status, bool* retryRequested) noexcept
{
    const IoHookRoutine hook = IoHookFor(status);
    if (CRIoStatus::IsCancelRequested(status))
        return 0;
    const bool tracked = status->tracker != nullptr;
    for (uint32_t attempt = 1;; ++attempt) {
        if (retry)
            Reset();
        const uint32_t got = RangeTransfer(write, buffer, offset, length, status);
        if (got == length) {
            if (tracked)
                AddIoRegion(status, retry ? kIoRegionReadOnRetry : kIoRegionReadFirstAttempt, buffer, length);
            return length;
        }
        // A short transfer is a failure even when the system gave no error:
        // the hook (the recoverer's own one too) must not take it for success.
        if (status->statusCode == 0)
            CRIoStatus::StoreError(status, write ? kStatusWriteFailed : kStatusReadFailed);
        IoRequest request;
        IoRequest::Init(&request, write ? kIoOperationWrite : kIoOperationRead, status, this->IoPart());
        request.failingOffset = uint64_t(offset) + got;
        request.sectorSize = m_sectorSize;
        request.attempt = retry ? attempt : 0;
        request.maxAttempts = Tries();
        const uint32_t answer = hook != nullptr ? hook(&request) : kIoHookFail;
        if (answer == kIoHookRetry) {
            if (!retry) {
                *retryRequested = true;
                return got;
            }
            if (CRIoStatus::IsCancelRequested(status))
                return 0;
            continue;
        }
        if (answer == kIoHookSkip) {
            if (tracked) {
                if (retry) {
                    AddIoRegion(status, kIoRegionUnreadableFilled, buffer, length);
                } else {
                    if (got > 0)
                        AddIoRegion(status, kIoRegionReadFirstAttempt, buffer, got);
                    AddIoRegion(status, kIoRegionUnreadableFilled, buffer + got, length - got);
                }
            }
            if (!write)
                CRIoStatus::FillUnreadable(status, buffer, length, got);
            CRIoStatus::ClearError(status);
            return length;
        }
        if (answer == kIoHookFail && tracked) {
            if (retry) {
                AddIoRegion(status, kIoRegionUnreadable, buffer, length);
            } else {
                if (got > 0)
                    AddIoRegion(status, kIoRegionReadFirstAttempt, buffer, got);
                AddIoRegion(status, kIoRegionUnreadable, buffer + got, length - got);
            }
        }
        return got;
    }
}

template <class Drive>
uint32_t CTDrive<Drive>::RangeTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                       CRIoStatus* status) noexcept
{
    const uint32_t flags = m_flags.load();
    if (!write && (flags & kDriveFlagPreZero) != 0)
        std::memset(buffer, 0, length);
    uint32_t usable = length;
    bool simulated = false;
    if ((flags & kDriveFlagSimulateBadSectors) != 0) {
        const uint64_t d = m_sectorSize;
        const uint64_t firstSector = uint64_t(offset) / d;
        const uint64_t rest = firstSector % kSimulatedBadSectorPeriod;
        const uint64_t bad = firstSector + (kSimulatedBadSectorPeriod - 1 - rest);
        const uint64_t badOffset = bad * d;
        if (badOffset < uint64_t(offset) + length) {
            usable = badOffset > uint64_t(offset) ? uint32_t(badOffset - uint64_t(offset)) : 0;
            simulated = true;
        }
    }
    uint32_t got = 0;
    if (usable > 0)
        got = write ? this->DriveWrite(buffer, offset, usable, status) : this->DriveRead(buffer, offset, usable, status);
    if (simulated && got == usable)
        CRIoStatus::StoreError(status, write ? kStatusWriteFailed : kStatusReadFailed);
    return got;
}

template <class Drive>
bool CTDrive<Drive>::Flush() noexcept
{
    bool flushed;
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        const std::thread::id outer = this->m_transferThread.exchange(std::this_thread::get_id());
        COsHandle* handle = this->CurrentHandle();
        flushed = handle != nullptr && handle->file.Flush();
        if (!flushed && (this->OpenAccessBits() & kAccessWrite) == 0 && this->RaiseToWrite()) {
            handle = this->CurrentHandle();
            flushed = handle != nullptr && handle->file.Flush();
        }
        this->m_transferThread.store(outer);
    }
    if (!this->InTransferHere())
        this->PublishDeferred();
    return flushed;
}

template <class Drive>
bool CTDrive<Drive>::Reset() noexcept
{
    const uint32_t flags = m_flags.load();
    if ((flags & kDriveFlagNoDeviceReset) != 0 && (flags & kDriveFlagNoBusReset) != 0)
        return false;
    uint32_t error = 0;
    if ((flags & kDriveFlagNoDeviceReset) == 0) {
        LogMessageInfo info;
        info.type = kLogKindReset;
        LogText(info, u"Performing device reset");
        if (this->DeviceControl(IOCTL_STORAGE_RESET_DEVICE, nullptr, 0, nullptr, 0, &error) >= 0 ||
            this->DeviceControl(IOCTL_STORAGE_RESET_DEVICE_OLD, nullptr, 0, nullptr, 0, &error) >= 0)
            return true;
        m_flags.fetch_or(kDriveFlagNoDeviceReset);
    }
    if ((flags & kDriveFlagNoBusReset) == 0) {
        LogMessageInfo info;
        info.type = kLogKindReset;
        LogText(info, u"Performing bus reset");
        uint8_t address[4];
        bool havePath = this->m_pathId != 255;
        if (!havePath && this->m_scsi.GetAddress(address)) {
            this->m_pathId = address[1];
            havePath = true;
        }
        if (havePath) {
            uint8_t pathId = this->m_pathId;
            if (this->DeviceControl(IOCTL_STORAGE_RESET_BUS, &pathId, 1, nullptr, 0, &error) >= 0 ||
                this->DeviceControl(IOCTL_STORAGE_RESET_BUS_OLD, &pathId, 1, nullptr, 0, &error) >= 0)
                return true;
        }
        m_flags.fetch_or(kDriveFlagNoBusReset);
    }
    CWideCharArray name;
    if_ptr<IRInfosRW> infos(this->OwnInfos());
    ReadStringProperty(name, infos.get(), DI_NAME);
    const char16_t nul = 0;
    name.AppendChar(&nul);
    CAFmtArg nameArg;
    nameArg.SetWStr(name.ItemAt(0), 0, 0, 0);
    LogMessageArg1(kLogKindResetFailed, GetEngineText(kMsgResetUnsupported), nameArg);
    return false;
}

template <class Drive>
uint32_t CTDrive<Drive>::AtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept
{
    if ((m_flags.load() & kDriveFlagNoAta) != 0 || !this->IsPhysical() || buffer == nullptr || length == 0 ||
        !GetOsInfo().isNT)
        return 0;
    // ATA pass-through on every system this runs on (the SMART route of
    // older systems is not built).
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = this->CurrentHandle();
    if (handle == nullptr)
        return 0;
    return SendAtaPassThrough(handle->file.Handle(), this->ScsiAddress(), command, features, buffer, length);
}

template <class Drive>
uint8_t CTDrive<Drive>::ScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept
{
    if ((m_flags.load() & kDriveFlagNoScsi) != 0)
        return kScsiStatusFailed;
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = this->CurrentHandle();
    if (handle == nullptr)
        return kScsiStatusFailed;
    this->m_scsi.SetHandle(handle->file.Handle());
    return this->m_scsi.ExecuteCdb(cdb, data, sense, write);
}

// ---------------------------------------------------------------------------

IRIO* CreateDriveWNT(IRInterface* computer, IRInfos* infos) noexcept
{
    // The computer's logon token would be impersonated here; this system
    // opens devices with the process's own rights.
    (void)computer;
    if (infos == nullptr)
        return nullptr;
    bool ok = false;
    auto* drive = new (std::nothrow) CTDrive<CRDriveWNT>(infos, &ok);
    return static_cast<IRIO*>(TakeInterface(drive, IID_IRIO, ok));
}

IRIO* CreateDriveWNTForInfos(IRInfos* infos) noexcept
{
    if (infos == nullptr)
        return nullptr;
    IRInterface* computer = nullptr;
    uint32_t index = 0;
    if (QueryInfoDword(infos, DI_ARR_IDX, index))
        computer = GetDriveComputer(infos, IID_IRComputerWNT);
    IRIO* io = CreateDriveWNT(computer, infos);
    if (computer != nullptr)
        computer->Release();
    return io;
}
