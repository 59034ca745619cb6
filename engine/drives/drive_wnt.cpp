/*
 * Operates a physical disk or a volume through an NT device handle: data goes through CROSFile,
 * and device controls supply geometry, size, identity and partitions. The constructor opens the
 * handle and runs one probe that fills the infos. A write may first lock the volumes it touches,
 * and a transfer that fails because the medium is gone may bring the volume online and run once
 * more. The object's section guards the handle and is taken before the lock section. Info changes
 * that arise inside a transfer are kept as flags, and PublishDeferred stores them once the
 * transfer is over.
 */
#include "engine/drives/drive_wnt.h"

#include <atomic>
#include <cstring>
#include <new>
#include <thread>

#include "engine/drives/ata_identify.h"
#include "engine/drives/device_answer_layouts.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_identity.h"
#include "engine/drives/drive_template.h"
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

using namespace drive_layer;

namespace {

// Floppy volumes are left out of the free-space query in Probe.
constexpr uint32_t kOsDriveFloppy = 6;
constexpr uint32_t kLayoutBufferSize = 16424;
constexpr uint32_t kLayoutEntrySize = 32;
constexpr uint32_t kStorageAnswerSize = 511;
// A descriptor answer shorter than this is ignored, and a string offset below it means that there
// is no such string.
constexpr uint32_t kDescriptorMinimum = 40;
// The longest DI_NT_OBJECT name that MapPartition extends. Its buffers are 32 units longer, for
// the word Partition, the number and the terminator.
constexpr uint32_t kNtNameChars = 256;

// The stored size is in bytes and includes the terminator: a text of 5 units is stored as (5 + 1)
// * 2 = 12 bytes.
bool StoreText(IRInfosRW* infos, InfoId id, const char16_t* text, uint32_t flags) noexcept
{
    uint32_t units = 0;
    while (text[units] != 0) ++units;
    return infos->SetInfo(id, CBufRef(const_cast<char16_t*>(text), (units + 1) * 2), flags, 0);
}

// Takes the value directly where SetInfoQword wants its address, and passes 0 as the source of the
// change.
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
    // The initialiser runs once, even with several threads. A failed lookup is remembered as null,
    // so callers must test the result. The module is not freed, which keeps the address valid.
    static const FreeSpaceRoutine entry = []() noexcept {
        // The error mode belongs to the whole process, so it is changed only around the load and
        // then put back.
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
    // The whole field is cleared, not just ended, because Probe compares identity records with
    // memcmp.
    std::memset(field, 0, width);
    if (offset < kDescriptorMinimum || offset >= size) return;
    uint32_t n = size - offset;
    // With offset 48, next 57, size 100 and width 16, n drops from 52 to 9, so at most 8
    // characters are copied and one byte is left for the terminator. A next of 0 means that no
    // string follows.
    if (next >= offset && next != 0 && next - offset < n) n = next - offset;
    if (width < n) n = width;
    uint32_t length = 0;
    while (length + 1 < n && answer[offset + length] != 0) ++length;
    std::memcpy(field, answer + offset, length);
}

}  // namespace

// ---------------------------------------------------------------------------
// CRDriveWNT

class CRDriveWNT : public CROSFile, public IRDriveWNT, public IRVolumeLock, public IRSystemPartitionMapper {
public:
    CRDriveWNT(IRInfos* infos, bool* ok) noexcept;
    ~CRDriveWNT() override;

    // CROSFile and the three interface bases all end in CRObj here, so the object has a single
    // reference count.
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
    // The device side of the template layer.
    uint8_t* ReserveBounce(uint32_t size, uint32_t alignment) noexcept
    {
        return DeviceTransfer().ReserveBounce(size, alignment);
    }
    bool FlushDevice() noexcept;
    bool ResetDevice() noexcept;
    bool ResetBus() noexcept;
    uint32_t DeviceAtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept;
    uint8_t DeviceScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept;

    uint32_t DriveRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    // Whole pieces read side by side from offset on, counted from the
    // first; 0 where they cannot be (see COsDeviceTransfer::ReadPieces).
    uint32_t DriveReadPieces(uint8_t* buffer, int64_t offset, uint32_t pieceBytes, uint32_t pieces) noexcept
    {
        // Holding the section keeps the handle from being reopened by RaiseToWrite while the
        // pieces are read.
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        COsHandle* handle = CurrentHandle();
        return handle != nullptr ? DeviceTransfer().ReadPieces(*handle, buffer, offset, pieceBytes, pieces) : 0;
    }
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
    bool IsPhysical() const noexcept { return m_objType == kObjTypePhysicalDrive; }
    bool IsVolume() const noexcept { return m_objType == kObjTypeVolume; }

    IRInfosRW* m_setupInfos = nullptr;  // only while the object is built
    // Null when the device gave no SCSI address; the ATA pass-through is then sent without one.
    const uint8_t* ScsiAddress() const noexcept { return m_haveScsiAddress ? m_scsiAddress : nullptr; }
    // Works on the handle it was last given, so the constructor sets it and DeviceScsiCommand sets
    // it again before each command.
    CRScsiDeviceNTQuery m_scsi{INVALID_HANDLE_VALUE};
    // 255 means not known; Probe fills it, or ResetBus when it is first needed.
    uint8_t m_pathId = 255;
    // The thread that is inside a transfer or a flush. InTransferHere compares against it to
    // decide whether info changes must wait.
    std::atomic<std::thread::id> m_transferThread{};
    // Bytes of the volume that its file system uses; a value of 0 or less means not known.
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

    // Guards m_lockCount. Where both are needed, the object's section is taken first; the reverse
    // order could deadlock with a write that locks its own volume.
    CriticalSection m_lockSection;
    int32_t m_lockCount = 0;
    CriticalSection m_layoutSection;
    // The partition layout as last read, guarded by m_layoutSection. An empty array means not
    // loaded.
    CTypedArray<> m_layout;

    SpinLockWord m_locatorLock{0};
    // Created by the first physical write that needs it and kept for later ones; the destructor
    // deletes it.
    CRArrObjVolumeLocator* m_locator = nullptr;

    // Info changes made inside transfers, stored after them.
    SpinLockWord m_deferredLock{0};
    bool m_deferAccessRaise = false;
    // A single value and not a list: a lock followed by an unlock inside one transfer leaves only
    // -1.
    int m_deferVolumeLocked = 0;  // 1 set, -1 delete
};

CRDriveWNT::CRDriveWNT(IRInfos* infos, bool* ok) noexcept : CROSFile(infos, ok)
{
    if (infos != nullptr) m_setupInfos = static_cast<IRInfosRW*>(infos->QueryInterface(IID_IRInfosRW));
    if (ok == nullptr || !*ok) return;
    m_objType = DwordOr(infos, DI_OBJ_TYPE, 0);
    m_osDriveType = DwordOr(infos, DI_OS_DRIVE_TYPE, 0);
    // Windows after Server 2003 refuses raw writes into a mounted volume that is not locked, so
    // DriveWrite takes locks on those systems.
    m_lockBeforeWrite = GetOsInfo().kindNT > kOsNt2003;
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        COsHandle* handle = CurrentHandle();
        m_scsi.SetHandle(handle != nullptr ? handle->file.Handle() : INVALID_HANDLE_VALUE);
    }
    // Comes last because the probe needs the object type, the drive type and the SCSI handle set
    // above.
    if (m_setupInfos != nullptr) Probe(infos);
}

CRDriveWNT::~CRDriveWNT()
{
    // The base goes first, while the locator and the set-up infos are still valid.
    DestroyBase();
    delete m_locator;
    if (m_setupInfos != nullptr) m_setupInfos->Release();
}

IRInterface* CRDriveWNT::GetInterface(InterfaceId id) noexcept
{
    // Locking is offered by volumes only and partition mapping by physical drives only. For the
    // other kind the answer is null, without asking the base class.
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

// Both paths give the caller a reference of its own to release. The set-up infos serve only when
// QueryInterface finds none, and the result can be null.
IRInfosRW* CRDriveWNT::OwnInfos() noexcept
{
    if (auto* infos = static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW))) return infos;
    if (m_setupInfos != nullptr) m_setupInfos->AddRefInterface(m_setupInfos);
    return m_setupInfos;
}

// Device controls of this class pass through here, under the object's section, so the handle
// cannot be replaced during the call. Callers such as Lock already hold that section, which
// therefore has to allow the same thread to enter again. The answer is the number of bytes
// returned, or negative on failure; without an open handle it is -1 with ERROR_INVALID_HANDLE.
int32_t CRDriveWNT::DeviceControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                  uint32_t* osError) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    int32_t answer = -1;
    uint32_t error = ERROR_INVALID_HANDLE;
    if (handle != nullptr && handle->file.IsOpen()) {
        answer = handle->file.IoControl(code, in, inSize, out, outSize);
        // A successful call reports error 0 and does not pass on an older error of the file.
        error = answer < 0 ? handle->file.GetError() : 0;
    }
    m_deviceError = error;
    if (osError != nullptr) *osError = error;
    return answer;
}

// Asks the device one question after another and stores what it answers. No answer is required: a
// failed query only leaves its infos out, and the object is still made. A transfer limit or
// geometry that the infos already hold is kept, because the caller may know better than the
// device.
void CRDriveWNT::Probe(IRInfos* infos) noexcept
{
    IRInfosRW* rw = m_setupInfos;
    const uint32_t ownFlags = IsPhysical() ? kInfoFlagsPhysical : kInfoFlagsVolume;
    uint32_t probes = 0, absent = 0;
    // Counts the queries made and those that failed because the device does not exist. The last
    // line of the probe compares the two.
    auto count = [&](int32_t answer, uint32_t error) noexcept {
        ++probes;
        if (answer < 0 && error == ERROR_FILE_NOT_FOUND) ++absent;
    };

    const char16_t* driver = Has(infos, DI_NATIVE_NAME)
                                 ? (IsPhysical() ? u"WinNT\\Native\\Physical" : u"WinNT\\Native\\Logical")
                                 : (IsPhysical() ? u"WinNT\\Handle\\Physical" : u"WinNT\\Handle\\Logical");
    StoreText(rw, DI_DRIVER_NAME, driver, 0);

    uint32_t error = 0;
    if (!Has(infos, DI_CONTROL)) {
        uint8_t caps[kIoScsiCapabilitiesSize] = {};
        const int32_t got = DeviceControlOut(IOCTL_SCSI_GET_CAPABILITIES, caps, sizeof caps, &error);
        count(got, error);
        if (got >= int32_t(kIoScsiCapabilitiesSize)) {
            ByteReader reader(caps, sizeof caps);
            reader.Seek(kScsiCapsMaxTransfer);
            const uint64_t maxTransfer = reader.ReadU32();
            const uint64_t pages = uint64_t(reader.ReadU32()) * 4096;
            reader.Seek(kScsiCapsAlignmentMask);
            const uint64_t alignMask = reader.ReadU32();
            // The smaller limit wins. A maximum of 65536 bytes with 32 pages (131072 bytes) gives
            // 65536, stored as the power 16; an alignment mask of 3 gives CeilLog2(4) = 2.
            const uint64_t n = maxTransfer < pages ? maxTransfer : pages;
            // Less than 512 bytes is not a usable limit, so no record is stored, for example when
            // the adapter answers 0.
            if (n >= 512) {
                ControlRecord control{CeilLog2(n), CeilLog2(n), CeilLog2(alignMask + 1), 0};
                StoreControl(rw, control);
            }
        }
    }

    uint8_t address[4];
    // The address is kept for the ATA pass-through and its path for ResetBus.
    if (m_scsi.GetAddress(address)) {
        std::memcpy(m_scsiAddress, address, 4);
        m_haveScsiAddress = true;
        m_pathId = address[kScsiAddrPathId];
        rw->SetInfo(DI_SCSI_ADDR, CBufRef(address, 4), ownFlags, 0);
    }

    // Read before anything is stored, so that a geometry given by the caller is not mistaken for
    // one written below.
    const bool hadGeometry = Has(infos, DI_GEOMETRY_OS);
    CTypedArray<> answerBuffer;
    int32_t geometryBytes = -1;
    uint64_t diskSize = 0;
    // The extended geometry answer has blocks of varying length after its fixed part, hence the
    // large buffer. Without the memory the geometry is skipped and the probe goes on.
    if (Resize(answerBuffer, 65536)) {
        uint8_t* answer = answerBuffer.Data();
        std::memset(answer, 0, 65536);
        if (!IsOptical(m_osDriveType)) {
            geometryBytes = DeviceControlOut(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, answer, 65536, &error);
            count(geometryBytes, error);
        }
        // The plain query is made only if the geometry is still wanted and the extended answer was
        // missing or too short. Optical drives come straight here, with the CD-ROM code.
        if (!hadGeometry && geometryBytes < int32_t(kDiskGeometrySize)) {
            const uint32_t code =
                IsOptical(m_osDriveType) ? IOCTL_CDROM_GET_DRIVE_GEOMETRY : IOCTL_DISK_GET_DRIVE_GEOMETRY;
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
            if (!hadGeometry) StoreGeometry(rw, DI_GEOMETRY_OS, g, ownFlags);
            // Only the extended answer is long enough to hold the disk size behind the geometry.
            if (IsPhysical() && geometryBytes >= int32_t(kDiskGeometryExSize)) {
                diskSize = reader.ReadU64();
                // The BIOS detection data after the partition-info block.
                if (!Has(infos, DI_GEOMETRY_BIOS) && geometryBytes > 35) {
                    ByteReader info(answer, uint32_t(geometryBytes));
                    info.Seek(kGeometryExPartitionInfo);
                    // The partition block starts with its own size s, and the detection data
                    // begins directly behind it, so its position has to be computed from the
                    // answer.
                    const uint32_t s = info.ReadU32();
                    const uint64_t total = uint64_t(geometryBytes);
                    // s + 40 covers the 32 bytes before the block, the block itself and the 8
                    // bytes of detection size and type. The sum is formed in 64 bits so that a
                    // huge s cannot wrap around and pass.
                    if (info.Ok() && s != 0 && uint64_t(s) + 40 <= total) {
                        ByteReader detection(answer, uint32_t(geometryBytes));
                        detection.Seek(kGeometryExPartitionInfo + size_t(s));
                        const uint32_t detectionSize = detection.ReadU32();
                        const uint32_t detectionType = detection.ReadU32();
                        // Type 1 marks the Int 13h form of the detection data, the only one read
                        // here. Both its stated size and the fields read below must fit into the
                        // answer.
                        if (detection.Ok() && detectionSize > 0 && uint64_t(detectionSize) + 32 + s <= total &&
                            detectionType == 1 && uint64_t(s) + 56 <= total) {
                            const uint16_t driveSelect = detection.ReadU16();
                            detection.ReadU16();
                            const uint32_t maxCylinders = detection.ReadU32();
                            const uint16_t sectorsPerTrack = detection.ReadU16();
                            const uint16_t maxHeads = detection.ReadU16();
                            // The BIOS reports the highest head number, so 254 means 255 heads.
                            // Values above 63 sectors or head 254 lie outside the Int 13h range
                            // and are not stored.
                            Geometry bios{int64_t(maxCylinders), uint32_t(maxHeads) + 1, sectorsPerTrack,
                                          g.bytesPerSector};
                            if (detection.Ok() && sectorsPerTrack <= 63 && maxHeads <= 254) {
                                if (maxCylinders == 0 && sectorsPerTrack != 0 && g.bytesPerSector != 0) {
                                    // Estimates missing cylinders from the disk size. With 63
                                    // sectors and 255 heads a cylinder has 16065 sectors, so a
                                    // disk of 2097152 sectors gets 130 cylinders; larger results
                                    // stop at 1024. The tests before it keep both divisors from
                                    // being 0.
                                    const uint64_t perCylinder = uint64_t(sectorsPerTrack) * (uint64_t(maxHeads) + 1);
                                    uint64_t cylinders = diskSize / g.bytesPerSector / perCylinder;
                                    bios.cylinders = int64_t(cylinders < 1024 ? cylinders : 1024);
                                }
                                StoreGeometry(rw, DI_GEOMETRY_BIOS, bios, 0);
                            }
                            // BIOS units above 127 are hard disks; lower numbers are not recorded.
                            if (detection.Ok() && driveSelect > 127) SetDword(rw, DI_INT13_DEV_NUM, driveSelect, 0);
                        }
                    }
                }
            }
        }
    }

    uint8_t lengthBytes[8] = {};
    // Stays -1 when the device does not tell its length, which loses against the other sizes
    // compared further down.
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
            // The name is passed on as a C string, so a terminator is added first.
            const char16_t nul = 0;
            name.AppendChar(&nul);
            ULONGLONG available = 0, total = 0, totalFree = 0;
            if (freeSpace(name.ItemAt(0), &available, &total, &totalFree)) {
                m_usableLimit.store(int64_t(total));
                if (total > 0) SetQword(rw, DI_OS_OBJ_SIZE, total, 0);
            }
        }
        // Runs even if the free-space query gave nothing, since the infos may know the volume's
        // size by themselves.
        RefineUsableLimit(infos);
    }

    uint8_t partition[kPartitionInformationExSize] = {};
    bool havePartition = false;
    if (!IsOptical(m_osDriveType)) {
        const int32_t got = DeviceControlOut(IOCTL_DISK_GET_PARTITION_INFO_EX, partition, sizeof partition, &error);
        count(got, error);
        havePartition = got >= int32_t(kPartitionInformationExSize);
    }
    // The buffer is zeroed and is parsed even after a failed query; the values count only where
    // havePartition is true.
    ByteReader part(partition, sizeof partition);
    part.Seek(kPartInfoStyle);
    const uint32_t style = part.ReadU32();
    part.Seek(kPartInfoStart);
    const int64_t partitionStart = part.ReadI64();
    const int64_t partitionLength = part.ReadI64();
    const uint32_t partitionNumber = part.ReadU32();

    // The largest size wins, because one query may fail or tell less than another. With a length
    // of -1 and a disk size of 1048576, the latter is stored. If none is above 0, DI_PART_SIZE is
    // left as it was.
    int64_t length = osLength;
    if (IsPhysical() && int64_t(diskSize) > length) length = int64_t(diskSize);
    if (havePartition && partitionLength > length) length = partitionLength;
    if (length > 0) SetQword(rw, DI_PART_SIZE, uint64_t(length), kInfoFlagsPhysical);

    if (IsVolume() && havePartition) {
        SetQword(rw, DI_PART_PAR_OFS, uint64_t(partitionStart), kInfoFlagsPhysical);
        SetDword(rw, DI_PART_PAR_NUM_SYS, partitionNumber, kInfoFlagsPhysical);
        if (style == PARTITION_STYLE_MBR) {
            // The type byte is stored only when the system says that it recognizes the partition.
            if (partition[kPartInfoMbrRecognized] != 0)
                SetDword(rw, DI_PART_BASIC_SYSCODE, partition[kPartInfoMbrType], kInfoFlagsPhysical);
        } else if (style == PARTITION_STYLE_GPT) {
            rw->SetInfo(DI_PART_GPT_TYPE_GUID, CBufRef(partition + kPartInfoGptType, kPartInfoGuidSize),
                        kInfoFlagsPhysical, 0);
            rw->SetInfo(DI_PART_GPT_GUID, CBufRef(partition + kPartInfoGptId, kPartInfoGuidSize), kInfoFlagsPhysical,
                        0);
            rw->SetInfo(DI_PART_GPT_ATTRS, CBufRef(partition + kPartInfoGptAttributes, kPartInfoAttributesSize), 0, 0);
            // The extra unit keeps the name terminated even when it fills the field completely.
            char16_t gptName[kPartInfoGptNameUnits + 1] = {};
            ByteReader nameReader(partition + kPartInfoGptName, kPartInfoGptNameUnits * 2);
            uint32_t units = 0;
            while (units < kPartInfoGptNameUnits) {
                const uint16_t unit = nameReader.ReadU16();
                if (unit == 0) break;
                gptName[units++] = unit;
            }
            // A partition name becomes DI_NAME only for an object opened by its native name.
            if (units > 0 && Has(infos, DI_NATIVE_NAME)) StoreText(rw, DI_NAME, gptName, 0);
        }
    }

    uint8_t number[kStorageDeviceNumberSize] = {};
    if (DeviceControlOut(IOCTL_STORAGE_GET_DEVICE_NUMBER, number, sizeof number, &error) >= int32_t(sizeof number)) {
        rw->SetInfo(DI_NT_DISK_NUM, CBufRef(number, 8), ownFlags, 0);
        ByteReader reader(number + kDeviceNumberPartition, 4);
        const uint32_t volumePartition = reader.ReadU32();
        // 0xFFFFFFFF means that the device has no partition number. Otherwise this later answer
        // replaces the number stored from the partition information.
        if (IsVolume() && volumePartition != 0xFFFFFFFFu)
            SetDword(rw, DI_PART_PAR_NUM_SYS, volumePartition, kInfoFlagsPhysical);
    }

    uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
    uint8_t descriptor[kStorageAnswerSize] = {};
    const int32_t got =
        DeviceControl(IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, descriptor, sizeof descriptor, &error);
    if (got >= int32_t(kDescriptorMinimum)) {
        ByteReader reader(descriptor, uint32_t(got));
        reader.Seek(kDescriptorSize);
        uint32_t size = reader.ReadU32();
        // The size the descriptor claims is cut to the bytes received, so the strings are not read
        // beyond the answer.
        if (size > uint32_t(got)) size = uint32_t(got);
        reader.Seek(kDescriptorOffsets);
        const uint32_t vendorOffset = reader.ReadU32();
        const uint32_t productOffset = reader.ReadU32();
        const uint32_t revisionOffset = reader.ReadU32();
        const uint32_t serialOffset = reader.ReadU32();
        const uint32_t storageBus = reader.ReadU32();
        const uint32_t bus = MapStorageBusType(storageBus);
        SetDriveBusType(rw, bus);
        if (IsPhysical()) {
            DriveIdentity identity{};
            // Each string is bounded by the offset of the next one, in the order vendor, product,
            // revision, serial. The serial number has no successor and gets 0.
            DescriptorString(descriptor, size, vendorOffset, productOffset, identity.vendor, kIdentityVendorWidth);
            DescriptorString(descriptor, size, productOffset, revisionOffset, identity.product, kIdentityProductWidth);
            DescriptorString(descriptor, size, revisionOffset, serialOffset, identity.revision, kIdentityRevisionWidth);
            // On the ATAPI, ATA and SATA buses (2, 3 and 11) the descriptor's serial number is not
            // used.
            if (storageBus != 2 && storageBus != 3 && storageBus != 11)
                DescriptorString(descriptor, size, serialOffset, 0, identity.serial, kIdentitySerialWidth);
            // For USB (7) a serial number of a single control character counts as none. The signed
            // comparison also catches bytes from 0x80 up, which are negative.
            if (storageBus == 7 && int8_t(identity.serial[0]) < 0x20 && identity.serial[1] == 0)
                std::memset(identity.serial, 0, sizeof identity.serial);
            DriveIdentity old{};
            // If the first 112 bytes agree with the stored record and only the serial number is
            // missing now, the earlier one is carried over. A serial number learned by another
            // route thus survives a new probe.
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

    // The device counts as absent only if each counted query failed with file not found. The test
    // for probes > 0 matters: an optical volume whose transfer limit and geometry were already
    // known makes no counted query, and 0 == 0 would mark it absent.
    if (IsVolume() && probes > 0 && absent == probes) rw->SetInfo(DI_DEVICE_ABSENT, CBufRef(), 0, 0);
}

// Lowers the usable limit to the end of the last whole cluster, or sets it if none is known; a
// known limit is not raised. With a size of 1000000, clusters of 4096 and the first at 10000, 241
// whole clusters fit and the limit becomes 10000 + 241 * 4096 = 997136.
void CRDriveWNT::RefineUsableLimit(IRInfos* infos) noexcept
{
    uint64_t size = 0;
    if (!QueryInfoQword(infos, DI_VOLUME_SIZE, size) || int64_t(size) <= 0) return;
    uint64_t zero = 0;
    QueryInfoQword(infos, DI_ZERO_CLUSTER_OFS, zero);
    const uint32_t cluster = DwordOr(infos, DI_CLUSTER_SIZE, 0);
    if (zero < size && cluster != 0) size = zero + uint64_t(cluster) * ((size - zero) / cluster);
    const int64_t limit = m_usableLimit.load();
    if (limit <= 0 || int64_t(size) < limit) m_usableLimit.store(int64_t(size));
}

// Recomputes the usable limit when another part of the program stores one of the three values it
// depends on. Deletions and changes made by the I/O part itself are passed over. The base class
// gets the message in each case.
MessageAnswer CRDriveWNT::HandleMessage(MessageType type, CBufRef record) noexcept
{
    // The size is checked before the cast, since the record arrives as untyped bytes.
    if (type == kMsgInfoAfterSet && record.data != nullptr && record.size == sizeof(SRInfoAfterSetNotice) &&
        IsValid()) {
        const auto* notice = static_cast<const SRInfoAfterSetNotice*>(record.data);
        if ((notice->id == DI_CLUSTER_SIZE || notice->id == DI_VOLUME_SIZE || notice->id == DI_ZERO_CLUSTER_OFS) &&
            notice->source != IID_IRIO && (notice->flags & kInfoWriteDelete) == 0 && IsVolume()) {
            if_ptr<IRInfosRW> infos(OwnInfos());
            if (infos) RefineUsableLimit(infos.get());
        }
    }
    return CROSFile::HandleMessage(type, record);
}

// Turns the last system error into the program's status classes. A cancelled transfer keeps its
// status, because the system error says nothing about it.
void CRDriveWNT::MapOsError(CRIoStatus* status, bool write) noexcept
{
    if (status == nullptr || status->statusCode == kStatusCancelled) return;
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
    // These errors share the removed-medium class, the one that makes DriveRead and DriveWrite try
    // BringOnline.
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case 1006:  // ERROR_FILE_INVALID: the volume changed
        status->statusCode = kStatusMediaRemoved;
        break;
    default:
        status->statusCode = write ? kStatusWriteFailed : kStatusReadFailed;
        break;
    }
    // An error without a system text gets an empty one, so that no older text remains beside the
    // new code.
    if (!GetWin32ErrorText(status->statusText, kIoStatusTextChars, error)) status->statusText[0] = 0;
}

// Works only from a mode without write or control access; otherwise it returns false and the
// caller gives up. The reopening can change what CurrentHandle returns, so a caller has to fetch
// the handle again afterwards.
bool CRDriveWNT::RaiseToWrite() noexcept
{
    uint32_t mode = 0;
    {
        if_ptr<IRInfosRW> infos(OwnInfos());
        if (!infos) return false;
        QueryInfoDword(infos.get(), DI_ACCESS_MODE, mode);
        if ((mode & (kAccessWrite | kAccessControl)) != 0) return false;
        // The handle is reopened here, under the section this transfer
        // holds; the new mode reaches the infos after the transfer.
        if (!OpenFromInfos(infos.get(), kAccessRead | kAccessWrite)) return false;
    }
    // BringOnline and FlushDevice look at these bits, not at the infos, which show the old mode
    // until PublishDeferred runs.
    SetOpenAccessBits(kAccessRead | kAccessWrite);
    ScopedSpinLock lock(&m_deferredLock);
    m_deferAccessRaise = true;
    return true;
}

bool CRDriveWNT::BringOnline(uint32_t statusCode) noexcept
{
    // Only the upper 16 bits, the class of the status, are compared.
    if (!IsVolume() || (statusCode >> 16) != (kStatusMediaRemoved >> 16)) return false;
    uint32_t error = 0;
    // This control succeeds only for a volume that is offline. A failure means there is nothing to
    // bring online, so the caller does not repeat its transfer.
    if (DeviceControl(IOCTL_VOLUME_IS_OFFLINE, nullptr, 0, nullptr, 0, &error) < 0) return false;
    if ((OpenAccessBits() & kAccessWrite) == 0 && !RaiseToWrite()) return false;
    return DeviceControl(IOCTL_VOLUME_ONLINE, nullptr, 0, nullptr, 0, &error) >= 0;
}

uint32_t CRDriveWNT::DriveRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    // The last bytes of a volume whose usable size is not known are not
    // reliable, but a failure there is a failure like any other: the error
    // callback hears of it and decides (fill or fail), it is never counted
    // as read.
    uint32_t got = CROSFile::ReadImpl(buffer, offset, length, status);
    // The second attempt repeats the whole request from its start, and there is no third.
    if (got < length && status != nullptr && BringOnline(status->statusCode))
        got = CROSFile::ReadImpl(buffer, offset, length, status);
    return got;
}

// Gets exclusive access for one write in one of three ways: a volume locks itself, a disk locks
// the volumes inside the written range, and a disk whose volumes cannot be listed locks its own
// device. The outputs tell which was used. Locks may be held even when the result is false, so the
// caller has to release them in both cases.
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
            // Keeps two writing threads from both creating the locator.
            ScopedSpinLock lock(&m_locatorLock);
            if (m_locator == nullptr) m_locator = CreateArrObjVolumeLocator(array.get(), int32_t(index));
        }
        // The list is made for the bytes being written, so a write at one end of the disk does not
        // ask for volumes at the other.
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
    // The volumes are known and none lies in the range, as can happen outside the partitions; the
    // write needs no lock.
    if (volumes.Count() == 0) return true;
    *locker = CreateMultipleVolumeLocker(array.get(), nullptr, nullptr, kWriteLockTimeoutMs);
    if (*locker == nullptr) return false;
    // LockObject answers 0 for success. The first refusal ends the loop, and the caller's release
    // disposes of the locker with what it holds.
    for (uint32_t volume : volumes)
        if ((*locker)->LockObject(int32_t(volume)) != 0) return false;
    return true;
}

// Locks, writes, retries once if the volume could be brought online, and unlocks. The lock spans
// both attempts, so nobody can mount or change the volume between them.
uint32_t CRDriveWNT::DriveWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    const uint32_t switches = GetEngineConfig() != nullptr ? GetEngineConfig()->volumeLockSwitches.load() : 0;
    // Bit 0 turns locking off for volumes and bit 1 for physical drives: with a value of 2,
    // volumes are still locked.
    const bool switchedOff = (IsVolume() && (switches & 1) != 0) || (IsPhysical() && (switches & 2) != 0);
    const bool wanted = m_lockBeforeWrite && !switchedOff;
    CRMultipleVolumeLocker* locker = nullptr;
    bool ownDevice = false, selfLocked = false, locked = false;
    // Serves both exits and undoes only what the outputs of LockForWrite say was taken. Deleting a
    // null locker does nothing.
    auto release = [&]() noexcept {
        delete locker;
        if (ownDevice) {
            uint32_t error = 0;
            DeviceControl(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &error);
        }
        if (selfLocked) Unlock();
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
    // Can be true only when a switch has turned the locking off, since a wanted but refused lock
    // returned earlier. A failed write is then reported as a missing lock.
    if (m_lockBeforeWrite && !locked && written < length && status != nullptr &&
        (status->statusCode >> 16) == (kStatusWriteFailed >> 16))
        CRIoStatus::StoreError(status, kStatusLockFailed);
    release();
    return written;
}

// Nested calls only raise the count; the first one asks the system. This allows a write to lock a
// volume that its caller has already locked.
bool CRDriveWNT::Lock() noexcept
{
    if (!IsVolume()) return false;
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
            // The removed-medium code is passed only to get through BringOnline's own test of the
            // status. An online volume is not touched by it.
            if (!Has(infos.get(), DI_BOOT_SEC_BIN_VOL)) BringOnline(kStatusMediaRemoved);
        }
        uint32_t error = 0;
        // An image file holds no OS volume: nothing to lock there.
        if (DeviceControl(FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &error) >= 0 || error == ERROR_INVALID_FUNCTION) {
            ++m_lockCount;
            locked = true;
            // Only noted here, because this may run inside a write, where the infos must not be
            // changed yet.
            ScopedSpinLock deferred(&m_deferredLock);
            m_deferVolumeLocked = 1;
        }
    }
    // Outside a transfer the change is stored at once. Both sections have been left by now, so
    // code that reacts to the info does not run under them.
    if (!InTransferHere()) PublishDeferred();
    return locked;
}

// Counterpart of Lock: nested calls lower the count, and the last one releases the volume. If the
// system refuses, the count stays, so the volume still counts as locked.
bool CRDriveWNT::Unlock() noexcept
{
    if (!IsVolume()) return false;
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
        // The result is not looked at; the unlock below overwrites the error and decides alone.
        DeviceControl(FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &error);
        unlocked =
            DeviceControl(FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &error) >= 0 || error == ERROR_INVALID_FUNCTION;
        if (unlocked) {
            if (m_lockCount > 0) --m_lockCount;
            ScopedSpinLock deferred(&m_deferredLock);
            m_deferVolumeLocked = -1;
        }
    }
    if (!InTransferHere()) PublishDeferred();
    return unlocked;
}

// Takes the flags and clears them in one step under the spin lock, then stores the infos without
// it. Storing sends notices that come back to HandleMessage, which is too much work for a spin
// lock, and a change noted meanwhile waits for the next call.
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
    if (!raise && locked == 0) return;
    if_ptr<IRInfosRW> infos(OwnInfos());
    if (!infos) return;
    if (raise) {
        uint32_t mode = 0;
        QueryInfoDword(infos.get(), DI_ACCESS_MODE, mode);
        // Recorded as control access, not as write access. RaiseToWrite tests this bit too, so it
        // does not raise the handle a second time.
        mode |= kAccessControl;
        // As the I/O part: the handle is already open for it.
        SetInfoDword(infos.get(), DI_ACCESS_MODE, &mode, 0, IID_IRIO);
    }
    if (locked > 0)
        infos->SetInfo(DI_VOLUME_LOCKED, CBufRef(), 0, IID_IRIO);
    else if (locked < 0)
        infos->DeleteInfo(DI_VOLUME_LOCKED, 0, IID_IRIO);
}

// Fills the cached layout if it is empty. The caller must hold m_layoutSection. A failure leaves
// the cache empty, so the next call asks the device again.
bool CRDriveWNT::LoadLayout() noexcept
{
    if (m_layout.Count() != 0) return true;
    CTypedArray<> buffer;
    if (!Resize(buffer, kLayoutBufferSize)) return false;
    uint32_t error = 0;
    const int32_t got = DeviceControlOut(IOCTL_DISK_GET_DRIVE_LAYOUT, buffer.Data(), kLayoutBufferSize, &error);
    if (got < int32_t(kDriveLayoutHeaderSize) || error != 0) return false;
    ByteReader reader(buffer.Data(), uint32_t(got));
    uint32_t entries = reader.ReadU32();
    // The stated number of entries is not taken on trust: an answer that claims 16 but has room
    // for 4 is cut to 4. The cached array then holds whole entries only, which the loops below
    // rely on.
    const uint32_t room = (uint32_t(got) - kDriveLayoutHeaderSize) / kLayoutEntrySize;
    if (entries > room) entries = room;
    if (entries == 0) return false;
    const uint32_t bytes = kDriveLayoutHeaderSize + entries * kLayoutEntrySize;
    if (!Resize(m_layout, bytes)) return false;
    std::memcpy(m_layout.Data(), buffer.Data(), bytes);
    return true;
}

// Empties the cache, so the next question about partitions reads the layout from the device again.
// It belongs after a change of the partition table.
void CRDriveWNT::ResetLayout() noexcept
{
    ScopedCriticalSectionLock lock(m_layoutSection);
    Resize(m_layout, 0);
}

// Gives the highest number in use, not how many there are: entries numbered 1, 2 and 5 give 5.
// Without a layout the answer is -1.
int32_t CRDriveWNT::GetMaxPartitionNumber() noexcept
{
    ScopedCriticalSectionLock lock(m_layoutSection);
    if (!LoadLayout()) return -1;
    int32_t highest = -1;
    const uint32_t entries = (m_layout.Count() - kDriveLayoutHeaderSize) / kLayoutEntrySize;
    for (uint32_t i = 0; i < entries; ++i) {
        ByteReader reader(m_layout.Data() + kDriveLayoutHeaderSize + i * kLayoutEntrySize, kLayoutEntrySize);
        reader.Seek(kLayoutEntryNumber);
        const int32_t number = reader.ReadI32();
        if (number > highest) highest = number;
    }
    return highest;
}

// Finds the layout entry for a partition by its number, by its exact start and length, or by both
// when both are known, and writes its system number and NT names to target. The first match ends
// the search. The result is true even if the disk has no NT name and only the number could be
// stored.
bool CRDriveWNT::MapPartition(IRInfos* partitionInfos, IRInfosRW* target) noexcept
{
    if (partitionInfos == nullptr || target == nullptr) return false;
    uint32_t wantedNumber = 0xFFFFFFFFu;
    const bool byNumber = QueryInfoDword(partitionInfos, DI_PART_PAR_NUM_SYS, wantedNumber);
    uint64_t start = 0, size = 0;
    const bool byPosition =
        QueryInfoQword(partitionInfos, DI_PART_PAR_OFS, start) && QueryInfoQword(partitionInfos, DI_PART_SIZE, size);
    if (!byNumber && !byPosition) return false;
    ScopedCriticalSectionLock lock(m_layoutSection);
    if (!LoadLayout()) return false;
    const uint32_t entries = (m_layout.Count() - kDriveLayoutHeaderSize) / kLayoutEntrySize;
    for (uint32_t i = 0; i < entries; ++i) {
        ByteReader reader(m_layout.Data() + kDriveLayoutHeaderSize + i * kLayoutEntrySize, kLayoutEntrySize);
        const uint64_t entryStart = reader.ReadU64();
        const uint64_t entryLength = reader.ReadU64();
        reader.ReadU32();  // hidden sectors
        const uint32_t number = reader.ReadU32();
        const uint8_t type = reader.ReadU8();
        if (byNumber) {
            // In a search by number, empty entries (type 0) and the containers of extended
            // partitions (0x05, 0x0F, 0x85) are passed over.
            if (type == 0x00 || type == 0x05 || type == 0x0F || type == 0x85 || number != wantedNumber) continue;
        }
        if (byPosition && (entryStart != start || entryLength != size)) continue;
        SetDword(target, DI_PART_PAR_NUM_SYS, number, kInfoFlagsPhysical);
        if_ptr<IRInfosRW> own(OwnInfos());
        CWideCharArray ntName;
        // The length limit guarantees that the name, the added word and the number fit into the
        // buffer below.
        if (own && ReadStringProperty(ntName, own.get(), DI_NT_OBJECT) && ntName.GetCount() > 0 &&
            ntName.GetCount() <= kNtNameChars) {
            const char16_t nul = 0;
            ntName.AppendChar(&nul);
            char16_t partitionName[kNtNameChars + 32];
            if (SnprintfW(partitionName, kNtNameChars + 32, u"%sPartition%d", ntName.ItemAt(0), int(number)) > 0) {
                StoreText(target, DI_NT_PART_OBJ, partitionName, 0);
                char16_t resolved[kNtNameChars + 32];
                // A name that is not a symbolic link stands for itself. Both buffers have the same
                // size, so one can be copied over the other as a whole.
                if (!ResolveNtSymbolicLink(partitionName, resolved, kNtNameChars + 32))
                    std::memcpy(resolved, partitionName, sizeof resolved);
                StoreText(target, DI_NT_OBJECT, resolved, kInfoFlagsPhysical);
            }
        }
        return true;
    }
    return false;
}

// Flushes the handle and, if that fails on a handle without write access, raises the access and
// tries once more, since Windows flushes only handles opened for writing.
bool CRDriveWNT::FlushDevice() noexcept
{
    bool flushed;
    {
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        // Marks the thread as inside a transfer, so that info changes wait. The former value is
        // put back afterwards, which keeps a flush within a transfer from ending the outer mark.
        const std::thread::id outer = m_transferThread.exchange(std::this_thread::get_id());
        COsHandle* handle = CurrentHandle();
        flushed = handle != nullptr && handle->file.Flush();
        if (!flushed && (OpenAccessBits() & kAccessWrite) == 0 && RaiseToWrite()) {
            // Fetched again because the raise has reopened the file.
            handle = CurrentHandle();
            flushed = handle != nullptr && handle->file.Flush();
        }
        m_transferThread.store(outer);
    }
    // True only when no outer transfer is running on this thread, and the section has been
    // released by now.
    if (!InTransferHere()) PublishDeferred();
    return flushed;
}

bool CRDriveWNT::ResetDevice() noexcept
{
    uint32_t error = 0;
    // The older control code is tried only if the device does not accept the current one.
    return DeviceControl(IOCTL_STORAGE_RESET_DEVICE, nullptr, 0, nullptr, 0, &error) >= 0 ||
           DeviceControl(IOCTL_STORAGE_RESET_DEVICE_OLD, nullptr, 0, nullptr, 0, &error) >= 0;
}

// Needs the path of the adapter. If the probe could not get it, the address is asked for again
// here and kept; without it no reset is sent.
bool CRDriveWNT::ResetBus() noexcept
{
    uint8_t address[4];
    bool havePath = m_pathId != 255;
    if (!havePath && m_scsi.GetAddress(address)) {
        m_pathId = address[kScsiAddrPathId];
        havePath = true;
    }
    if (!havePath) return false;
    uint32_t error = 0;
    // A local copy, because the control wants the address of a one-byte request.
    uint8_t pathId = m_pathId;
    return DeviceControl(IOCTL_STORAGE_RESET_BUS, &pathId, 1, nullptr, 0, &error) >= 0 ||
           DeviceControl(IOCTL_STORAGE_RESET_BUS_OLD, &pathId, 1, nullptr, 0, &error) >= 0;
}

// Answers 0 if nothing was sent: for a volume, without a data buffer, or without a handle. The
// section is held during the command, so the handle stays the same throughout.
uint32_t CRDriveWNT::DeviceAtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept
{
    if (!IsPhysical() || buffer == nullptr || length == 0 || !GetOsInfo().isNT) return 0;
    // ATA pass-through on every system this runs on (the SMART route of
    // older systems is not built).
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    if (handle == nullptr) return 0;
    return SendAtaPassThrough(handle->file.Handle(), ScsiAddress(), command, features, buffer, length);
}

uint8_t CRDriveWNT::DeviceScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    COsHandle* handle = CurrentHandle();
    if (handle == nullptr) return kScsiStatusFailed;
    // The handle may have been reopened since the last command, so it is set again under the
    // section.
    m_scsi.SetHandle(handle->file.Handle());
    return m_scsi.ExecuteCdb(cdb, data, sense, write);
}

// ---------------------------------------------------------------------------

IRIO* CreateDriveWNT(IRInterface* computer, IRInfos* infos) noexcept
{
    // The computer's logon token would be impersonated here; this system
    // opens devices with the process's own rights.
    (void)computer;
    if (infos == nullptr) return nullptr;
    // Starts as false, so the object is handed out only if its constructor reports success.
    bool ok = false;
    auto* drive = new (std::nothrow) CTDrive<CRDriveWNT>(infos, &ok);
    return static_cast<IRIO*>(TakeInterface(drive, IID_IRIO, ok));
}

// Finds the computer only for infos that carry an array index; otherwise null is passed on. The
// reference to the computer is needed just for the call and is released here, also when no drive
// could be made.
IRIO* CreateDriveWNTForInfos(IRInfos* infos) noexcept
{
    if (infos == nullptr) return nullptr;
    IRInterface* computer = nullptr;
    uint32_t index = 0;
    if (QueryInfoDword(infos, DI_ARR_IDX, index)) computer = GetDriveComputer(infos, IID_IRComputerWNT);
    IRIO* io = CreateDriveWNT(computer, infos);
    if (computer != nullptr) computer->Release();
    return io;
}
