/*
 * Moves whole sectors between memory and Windows 9x devices by three routes, and records in the
 * object's infos what it learns of the device. The shared base refuses a transfer the access mode
 * does not allow, then passes it to the route's own DeviceTransfer; it also counts volume locks.
 * Order matters at creation: the base constructor takes the infos, then the route's Probe sets the
 * sector size and device address that later transfers use. The factories at the end build the
 * object under CTDrive and pass the constructor's verdict on with it.
 */
#include "engine/drives/drive_w9x.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/drive_template.h"
#include "engine/drives/volume_locator.h"
#include "engine/drives/w9x_device_calls.h"
#include "engine/drives/w9x_records.h"
#include "engine/io/file_std.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/volume_api.h"

using namespace drive_layer;

namespace {

// Stands for a size that was not learned; StoreSizeInfos then leaves DI_PART_SIZE out.
constexpr uint32_t kNoSectorCount = 0xFFFFFFFFu;
// Goes to IdeCommand as the selector when the infos hold no usable DI_IDE_ADDR.
constexpr uint32_t kNoIdeSelector = 0xFFFF;
constexpr uint32_t kCdFirstReadableSector = 16;
// What a drive letter's transfer reports when neither sector service is switched on.
constexpr uint32_t kDosErrorNotEnoughMemory = 12;
constexpr uint32_t kLockChangeSource = 0x11001;
// Both ends are included, so 0x80 to 0xBF covers 64 units.
constexpr uint32_t kFirstBiosDisk = 0x80;
constexpr uint32_t kLastBiosDisk = 0xBF;

// Reads one switch of the engine's configuration, chosen by member pointer. Without a
// configuration the switch counts as off.
bool ConfigOn(std::atomic<uint32_t> CRConfig::*field) noexcept
{
    CRConfig* config = GetEngineConfig();
    return config != nullptr && (config->*field).load() != 0;
}

Geometry GeometryOf(const Int13DriveParams& params) noexcept
{
    return Geometry{int64_t(params.cylinders), params.heads, params.sectorsPerTrack, params.bytesPerSector};
}

// SetInfoDword takes the value by address; this wrapper lets callers pass an expression. The last
// argument, the source of the change, is 0 here.
void StoreDword(IRInfosRW* infos, InfoId id, uint32_t value, uint32_t flags) noexcept
{
    SetInfoDword(infos, id, &value, flags, 0);
}

void StoreQword(IRInfosRW* infos, InfoId id, uint64_t value, uint32_t flags) noexcept
{
    SetInfoQword(infos, id, &value, flags, 0);
}

// "X:" of a drive letter index.
void DriveName(uint32_t letter, char16_t name[3]) noexcept
{
    // Index 2 gives "C:". The range is not checked here; the one caller has already refused an
    // index of 26 or more.
    name[0] = char16_t(u'A' + letter);
    name[1] = u':';
    name[2] = 0;
}

}  // namespace

// The free-space query acts as a gate: if it fails the drive is refused, although its figures
// serve only the last fallback. After that the first source that answers decides alone. A record
// whose reader is not Ok ends the call with false instead of trying the next source, and the
// outputs may have been written by then, so callers should use them only after true.
bool GetLogicalDriveSize(uint32_t drive, bool extendedAllowed, bool oldAllowed, uint32_t* sectorSize,
                         uint32_t* sectorCount) noexcept
{
    if (drive == 0 || drive > 26) return false;
    char root[4];
    std::memcpy(root, "0:\\", 4);
    // Drive 3 gives 'A' + 3 - 1, so the root becomes "C:\".
    root[0] = char('A' + drive - 1);
    DWORD perCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
    if (!GetDiskFreeSpaceA(root, &perCluster, &bytesPerSector, &freeClusters, &totalClusters)) return false;
    uint8_t params[kDeviceParamsSize];
    if (GetDeviceParams(drive, params)) {
        ByteReader reader(params, kDeviceParamsSize);
        reader.Seek(kDevParamsBytesPerSector);
        *sectorSize = reader.ReadU16();
        reader.Seek(kDevParamsSectorCount16);
        // A volume of 65536 sectors or more does not fit in this field, so a zero here hands the
        // choice to the 32-bit count.
        uint32_t count = reader.ReadU16();
        reader.Seek(kDevParamsSectorCount32);
        const uint32_t count32 = reader.ReadU32();
        *sectorCount = count != 0 ? count : count32;
        return reader.Ok();
    }
    uint8_t space[kExtFreeSpaceSize];
    if (extendedAllowed && GetExtFreeSpace(drive, space)) {
        ByteReader reader(space, kExtFreeSpaceSize);
        reader.Seek(kExtFreeBytesPerSector);
        *sectorSize = reader.ReadU32();
        reader.Seek(kExtFreeTotalSectors);
        *sectorCount = reader.ReadU32();
        return reader.Ok();
    }
    // Last resort, from the cluster figures of the first query: 1000 clusters of 8 sectors give a
    // count of 8000.
    if (oldAllowed) {
        *sectorSize = bytesPerSector;
        *sectorCount = uint32_t(uint64_t(totalClusters) * perCluster);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// CRDriveW9Base

class CRDriveW9Base : public CRFileStd, public IRVolumeLock {
public:
    // Sets ok to whether the infos could be had as IRInfosRW. The derived constructors test it
    // before they probe.
    CRDriveW9Base(IRInfos* infos, bool* ok) noexcept;
    ~CRDriveW9Base() override;

    // These methods are reachable through CRFileStd and through IRVolumeLock; sending both to
    // CRObj keeps one reference count for the object.
    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }

    bool ProvidesDynInfo(InfoId id) noexcept override { return id == DI_SIZE; }
    uint32_t ApplyDynInfo(InfoId id, CBufRef value, uint32_t* flags) noexcept override;
    uint32_t GetAccessMode() noexcept override { return m_accessMode.load(); }

    // The default is no lock. The classes that can stand for a drive letter override both methods.
    bool Lock() noexcept override { return false; }
    bool Unlock() noexcept override { return false; }

protected:
    // The template layer's side.
    bool IsPhysical() const noexcept { return m_objType == 16; }
    uint32_t OsDriveType() const noexcept { return m_osDriveType; }
    IRInfosRW* OwnInfos() noexcept;
    bool InTransferHere() const noexcept
    {
        return m_transferThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
    // Transfers change no infos here.
    void PublishDeferred() noexcept {}
    uint8_t* ReserveBounce(uint32_t size, uint32_t alignment) noexcept;
    // Answers for a device without these services: a flush succeeds without doing anything, while
    // resets, ATA and SCSI commands report failure. CRDriveW9xIOS puts its own ATA command in
    // place by declaring the same signature.
    bool FlushDevice() noexcept { return true; }
    bool ResetDevice() noexcept { return false; }
    bool ResetBus() noexcept { return false; }
    uint32_t DeviceAtaCommand(uint8_t, uint8_t, void*, uint32_t) noexcept { return 0; }
    uint8_t DeviceScsiCommand(const ScsiBuffer&, ScsiBuffer*, ScsiBuffer*, bool) noexcept { return kScsiStatusFailed; }

    // The device transfers under the template layer: an asynchronous
    // record is refused, then the access mode is checked, then the class's
    // DeviceTransfer runs (whole sectors).
    uint32_t DriveRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
    {
        return CheckedTransfer(false, static_cast<uint8_t*>(buffer), offset, length, status);
    }
    // The const is cast away so that both directions share one path. A DeviceTransfer must
    // therefore not store into the buffer when write is true.
    uint32_t DriveWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
    {
        return CheckedTransfer(true, static_cast<uint8_t*>(const_cast<void*>(buffer)), offset, length, status);
    }
    // Offset and length are expected in multiples of m_sectorSize, since the implementations
    // divide and drop the remainder. They return the full length or 0, never a part.
    virtual uint32_t DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                    CRIoStatus* status) noexcept = 0;
    // The volume lock of a drive number (1 = A) counted under the object's
    // lock section; DI_VOLUME_LOCKED follows it.
    bool LockVolume(uint32_t drive) noexcept;
    bool UnlockVolume(uint32_t drive) noexcept;
    // DI_SECSIZE and, with a known count, DI_PART_SIZE.
    void StoreSizeInfos() noexcept;

    IRInfosRW* m_setupInfos = nullptr;  // only while the object is built
    std::atomic<std::thread::id> m_transferThread{};
    // Bit 0 allows reads and bit 1 allows writes, so 3 allows both. It is atomic because
    // ApplyDynInfo may change it while a transfer tests it.
    std::atomic<uint32_t> m_accessMode{0};
    uint32_t m_objType = 0;
    uint32_t m_osDriveType = 0;
    // Divides offset and length in each DeviceTransfer, so Probe has to set it before the first
    // transfer.
    uint32_t m_sectorSize = 0;
    uint32_t m_sectorCount = kNoSectorCount;

private:
    uint32_t CheckedTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;

    // Guards the count, the system's volume lock and DI_VOLUME_LOCKED, so that the three change
    // together.
    CriticalSection m_lockSection;
    int32_t m_lockCount = 0;
    // Owned here; ReserveBounce replaces it when more room is needed and the destructor frees it.
    uint8_t* m_bounce = nullptr;
    uint32_t m_bounceSize = 0;
};

CRDriveW9Base::CRDriveW9Base(IRInfos* infos, bool* ok) noexcept
{
    if (infos != nullptr) m_setupInfos = static_cast<IRInfosRW*>(infos->QueryInterface(IID_IRInfosRW));
    uint32_t mode = 0;
    QueryInfoDword(infos, DI_ACCESS_MODE, mode);
    // Only the two bits that CheckedTransfer tests are kept.
    m_accessMode.store(mode & 3);
    m_objType = DwordOr(infos, DI_OBJ_TYPE, 0);
    if (ok != nullptr) *ok = m_setupInfos != nullptr;
}

CRDriveW9Base::~CRDriveW9Base()
{
    // The base is taken down first, while the bounce buffer and the set-up infos are still valid.
    DestroyBase();
    std::free(m_bounce);
    if (m_setupInfos != nullptr) m_setupInfos->Release();
}

// Follows a change of DI_ACCESS_MODE, so the next transfer is checked against the new mode without
// the device being opened again. Other ids, and a value that is null or shorter than four bytes,
// go to the base class.
uint32_t CRDriveW9Base::ApplyDynInfo(InfoId id, CBufRef value, uint32_t* flags) noexcept
{
    if (id != DI_ACCESS_MODE || value.data == nullptr || value.size < sizeof(uint32_t))
        return CRFileStd::ApplyDynInfo(id, value, flags);
    uint32_t mode;
    std::memcpy(&mode, value.data, sizeof mode);
    m_accessMode.store(mode & 3);
    if (flags != nullptr) *flags |= kDynInfoAnswered;
    return kDynInfoStore;
}

// Gives a counted reference on both paths, which the caller must release; if_ptr does so here.
// When QueryInterface finds no infos, the set-up infos are used and get an extra reference to
// match. The answer can be null.
IRInfosRW* CRDriveW9Base::OwnInfos() noexcept
{
    if (auto* infos = static_cast<IRInfosRW*>(QueryInterface(IID_IRInfosRW))) return infos;
    if (m_setupInfos != nullptr) m_setupInfos->AddRefInterface(m_setupInfos);
    return m_setupInfos;
}

// Returns the buffer kept from earlier calls if it is large enough. Growing does not carry the
// contents over and ends the life of pointers handed out before. The new block is obtained before
// the old one is freed, so a failed allocation leaves the old buffer and its size in place.
uint8_t* CRDriveW9Base::ReserveBounce(uint32_t size, uint32_t alignment) noexcept
{
    if (m_bounce != nullptr && m_bounceSize >= size) return m_bounce;
    // aligned_alloc wants a multiple of the alignment: 5000 bytes at 4096 become (5000 + 4095) /
    // 4096 * 4096 = 8192.
    const size_t rounded = (size_t(size) + alignment - 1) / alignment * alignment;
    auto* bounce = static_cast<uint8_t*>(std::aligned_alloc(alignment, rounded));
    if (bounce == nullptr) return nullptr;
    std::free(m_bounce);
    m_bounce = bounce;
    m_bounceSize = size;
    return bounce;
}

uint32_t CRDriveW9Base::CheckedTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                        CRIoStatus* status) noexcept
{
    if (CRIoStatus::IsAsync(status)) return CRIoStatus::SetError(status, 0u, kStatusNotSupported);
    // Loaded once, so both tests below judge the same mode even if it changes meanwhile. With mode
    // 1 a read passes and a write is refused.
    const uint32_t mode = m_accessMode.load();
    if (!write && (mode & 1) == 0) return CRIoStatus::SetError(status, 0u, kStatusW9xNoReadAccess);
    if (write && (mode & 2) == 0) return CRIoStatus::SetError(status, 0u, kStatusW9xNoWriteAccess);
    return DeviceTransfer(write, buffer, offset, length, status);
}

// Only the first lock goes to the system; nested ones just raise the count. After two locks, the
// first unlock lowers the count to 1 and the second one releases the volume.
bool CRDriveW9Base::LockVolume(uint32_t drive) noexcept
{
    ScopedCriticalSectionLock lock(m_lockSection);
    if (m_lockCount <= 0) {
        m_lockCount = 0;
        if (!CountedVolumeLock(drive, true)) return false;
    }
    // Raised only after the system has granted the lock, so a refusal leaves the count at 0.
    ++m_lockCount;
    if_ptr<IRInfosRW> infos(OwnInfos());
    if (infos) infos->SetInfo(DI_VOLUME_LOCKED, CBufRef(), 0, kLockChangeSource);
    return true;
}

// At a count of 1 or 0 the system is asked to unlock. If it refuses, the count and
// DI_VOLUME_LOCKED stay as they were, so the caller can try again. The count does not go below 0.
bool CRDriveW9Base::UnlockVolume(uint32_t drive) noexcept
{
    ScopedCriticalSectionLock lock(m_lockSection);
    if (m_lockCount <= 1) {
        if (!CountedVolumeLock(drive, false)) return false;
        if (m_lockCount > 0) --m_lockCount;
    } else {
        --m_lockCount;
    }
    if (m_lockCount <= 0) {
        if_ptr<IRInfosRW> infos(OwnInfos());
        if (infos) infos->DeleteInfo(DI_VOLUME_LOCKED, 0, kLockChangeSource);
    }
    return true;
}

// Needs the final sector size and count, so the probes call it as their last step. The product is
// formed in 64 bits: 2880 sectors of 512 bytes give 1474560, and sizes above 4 GB are kept whole.
void CRDriveW9Base::StoreSizeInfos() noexcept
{
    StoreDword(m_setupInfos, DI_SECSIZE, m_sectorSize, 0);
    if (m_sectorCount != kNoSectorCount)
        StoreQword(m_setupInfos, DI_PART_SIZE, uint64_t(m_sectorCount) * m_sectorSize, 4);
}

// ---------------------------------------------------------------------------
// CRDriveW9xIOS

class CRDriveW9xIOS : public CRDriveW9Base {
public:
    CRDriveW9xIOS(IRInfos* infos, bool* ok) noexcept;

    // Only a logical device has a volume to lock, so a physical one does not offer the interface.
    // Lock and Unlock repeat the test for direct callers.
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRVolumeLock) return m_record.physical ? nullptr : static_cast<IRVolumeLock*>(this);
        return CRDriveW9Base::GetInterface(id);
    }
    bool Lock() noexcept override;
    bool Unlock() noexcept override;

protected:
    uint32_t DeviceAtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept
    {
        return IdeCommand(m_device, m_ideSelector, command, features, buffer, length);
    }

private:
    bool Probe(IRInfos* infos) noexcept;
    uint32_t DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                            CRIoStatus* status) noexcept override;

    uint32_t m_device = 0;
    IosDeviceRecord m_record;
    uint32_t m_ideSelector = kNoIdeSelector;
    // The system error of the latest transfer, 0 after a success.
    uint32_t m_lastError = 0;
};

CRDriveW9xIOS::CRDriveW9xIOS(IRInfos* infos, bool* ok) noexcept : CRDriveW9Base(infos, ok)
{
    // The base constructor left its verdict in ok. Without writable infos there is nowhere to
    // store what Probe learns.
    if (ok == nullptr || !*ok) return;
    *ok = false;
    m_osDriveType = DwordOr(infos, DI_OS_DRIVE_TYPE, 0);
    *ok = Probe(infos);
}

// Fails only while the device number, the open driver or the device record is missing, and up to
// that point no info has been written. What follows is optional: a missing BIOS geometry, drive
// size or capability record just leaves its info out.
bool CRDriveW9xIOS::Probe(IRInfos* infos) noexcept
{
    IRInfosRW* rw = m_setupInfos;
    if (!QueryInfoDword(infos, DI_W9X_HBW9_NUM, m_device) || !HdioIsOpen()) return false;
    uint8_t bytes[kIosDeviceRecordSize];
    if (!HdioGetIosDeviceRecord(m_device, bytes, kIosDeviceRecordSize) ||
        !ParseIosDeviceRecord(bytes, kIosDeviceRecordSize, &m_record))
        return false;
    m_sectorSize = m_record.bytesPerSector;
    char16_t driver[32] = u"Win9x\\IOS\\";
    // "Win9x\IOS\" is 10 units long, which leaves 22 of the 32 for the name and its terminator.
    const uint32_t prefix = 10;
    if (!m_record.physical) {
        std::memcpy(driver + prefix, u"Logical", 8 * sizeof(char16_t));
    } else if (m_record.deviceName[0] != 0) {
        // The length of -1 makes the conversion include the terminator. If it fails, for instance
        // because the name needs more than 22 units, the text is cut back to the bare prefix.
        const int n = MultiByteToWideChar(CP_OEMCP, 0, m_record.deviceName, -1, driver + prefix, 32 - int(prefix));
        if (n <= 0) driver[prefix] = 0;
    } else {
        std::memcpy(driver + prefix, u"Physical", 9 * sizeof(char16_t));
    }
    SetInfoWString(rw, DI_DRIVER_NAME, driver, 0);
    CInfoBytes ide(infos, DI_IDE_ADDR);
    // The selector is the second 16-bit word, so a shorter address is ignored and kNoIdeSelector
    // stays.
    if (ide.Count() >= 4) {
        ByteReader reader(ide.Data(), uint32_t(ide.Count()));
        reader.ReadU16();
        m_ideSelector = reader.ReadU16();
    }
    if (m_record.physical) {
        uint32_t unit = 0;
        Int13DriveParams bios;
        uint8_t raw[kInt13DriveParamsSize];
        // The order of the tests matters: the unit is checked for range before it is narrowed to a
        // byte, and the raw bytes are parsed only after the call has filled them.
        if (ConfigOn(&CRConfig::win9xI13) && QueryInfoDword(infos, DI_INT13_DEV_NUM, unit) && unit >= kFirstBiosDisk &&
            unit <= kLastBiosDisk && HdioGetInt13Params(uint8_t(unit), raw) &&
            ParseInt13DriveParams(raw, kInt13DriveParamsSize, &bios))
            StoreGeometry(rw, DI_GEOMETRY_BIOS, GeometryOf(bios), 0);
        StoreGeometry(rw, DI_GEOMETRY_OS, GeometryOf(m_record.geometry), 4);
    } else {
        uint32_t size = 0, count = 0;
        // The record's letter counts from 0 and the function's drive numbers from 1. Without an
        // answer the count stays kNoSectorCount.
        if (GetLogicalDriveSize(m_record.letter + 1u, ConfigOn(&CRConfig::win9xExtApi),
                                ConfigOn(&CRConfig::win9xOldApi), &size, &count))
            m_sectorCount = count;
        // Turns sectors into bytes: a start at sector 63 with 512-byte sectors gives 32256.
        StoreQword(rw, DI_PART_PAR_OFS, uint64_t(m_record.partitionStart) * m_sectorSize, 4);
    }
    uint8_t caps[kHdioCapabilitiesSize];
    if (HdioGetCapabilities(caps) && (caps[kHdioCapFlags] & kHdioCapFastTransfers) != 0)
        StoreControl(rw, ControlRecord{15, 15, 1, 0});
    StoreSizeInfos();
    return true;
}

// A CD-ROM read may be served in two parts, zeros from memory and the rest from the device; the
// caller still sees the whole length or 0.
uint32_t CRDriveW9xIOS::DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                       CRIoStatus* status) noexcept
{
    uint64_t sector = uint64_t(offset) / m_sectorSize;
    uint64_t count = length / m_sectorSize;
    uint8_t* target = buffer;
    // The first sectors of a CD-ROM are not read: they are zeros.
    if (!write && (m_osDriveType == kW9xDriveCdRom || m_osDriveType == kW9xDriveChanger) &&
        sector < kCdFirstReadableSector) {
        // A read of 10 sectors from sector 10 skips 16 - 10 = 6; the other 4 are read from sector
        // 16 and land 6 sectors into the buffer.
        const uint64_t skipped = count < kCdFirstReadableSector - sector ? count : kCdFirstReadableSector - sector;
        std::memset(target, 0, size_t(skipped * m_sectorSize));
        target += skipped * m_sectorSize;
        sector += skipped;
        count -= skipped;
        // A read that ends before sector 16 does not reach the device at all.
        if (count == 0) {
            m_lastError = 0;
            return length;
        }
    }
    if (HdioIosTransfer(write, sector, uint32_t(count), m_device, target, uint32_t(count * m_sectorSize))) {
        m_lastError = 0;
        return length;
    }
    // Fetched straight after the failed call, before another call can replace it.
    m_lastError = GetLastError();
    SetIosError(m_lastError, status, write);
    return 0;
}

bool CRDriveW9xIOS::Lock() noexcept
{
    // The lock goes by drive letter through VWIN32, so that driver must be open as well, not only
    // the one used for transfers.
    if (!Vwin32IsOpen() || m_record.physical) return false;
    return LockVolume(m_record.letter + 1u);
}

bool CRDriveW9xIOS::Unlock() noexcept
{
    if (!Vwin32IsOpen() || m_record.physical) return false;
    return UnlockVolume(m_record.letter + 1u);
}

// ---------------------------------------------------------------------------
// CRDriveW9xI13

class CRDriveW9xI13 : public CRDriveW9Base {
public:
    CRDriveW9xI13(IRInfos* infos, bool* ok) noexcept;

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        // A BIOS unit is a whole disk with no volume of its own, so the interface is refused and
        // the base class's Lock and Unlock stay in force.
        if (id == IID_IRVolumeLock) return nullptr;
        return CRDriveW9Base::GetInterface(id);
    }

protected:
private:
    bool Probe(IRInfos* infos) noexcept;
    uint32_t DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                            CRIoStatus* status) noexcept override;

    uint32_t m_unit = 0;
    // Its raw bytes go back to the driver with each transfer, so it has to live as long as the
    // object.
    Int13DriveParams m_params;
    uint32_t m_lastError = 0;
};

CRDriveW9xI13::CRDriveW9xI13(IRInfos* infos, bool* ok) noexcept : CRDriveW9Base(infos, ok)
{
    if (ok == nullptr || !*ok) return;
    *ok = Probe(infos);
}

// The device number, the open driver and the parameter block are required; no info is written
// until all three are there.
bool CRDriveW9xI13::Probe(IRInfos* infos) noexcept
{
    IRInfosRW* rw = m_setupInfos;
    if (!QueryInfoDword(infos, DI_INT13_DEV_NUM, m_unit) || !HdioIsOpen()) return false;
    uint8_t raw[kInt13DriveParamsSize];
    if (!HdioGetInt13Params(uint8_t(m_unit), raw) || !ParseInt13DriveParams(raw, kInt13DriveParamsSize, &m_params))
        return false;
    m_sectorSize = m_params.bytesPerSector;
    SetInfoWString(rw, DI_DRIVER_NAME, u"Win9x\\Int13", 0);
    StoreControl(rw, ControlRecord{11, 11, 12, 0});
    const Geometry g = GeometryOf(m_params);
    StoreGeometry(rw, DI_GEOMETRY_BIOS, g, 0);
    StoreGeometry(rw, DI_GEOMETRY_OS, g, 4);
    // The reported total is taken only when it exceeds the product of the geometry. With 1024 *
    // 255 * 63 = 16450560 sectors, a total of 20000000 is used, while an equal total leaves the
    // count unknown and DI_PART_SIZE unwritten.
    const uint64_t chs = uint64_t(m_params.cylinders) * m_params.heads * m_params.sectorsPerTrack;
    if (chs < m_params.totalSectors) m_sectorCount = m_params.totalSectors;
    StoreDword(rw, DI_INT13_DEV_NUM, m_unit, 4);
    StoreDword(rw, DI_W9X_EINT13_REV, m_params.revision, 0);
    StoreSizeInfos();
    return true;
}

uint32_t CRDriveW9xI13::DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                       CRIoStatus* status) noexcept
{
    const uint64_t sector = uint64_t(offset) / m_sectorSize;
    const uint32_t count = length / m_sectorSize;
    if (HdioInt13Transfer(write, sector, count, uint8_t(m_unit), m_params.raw, buffer, length)) {
        m_lastError = 0;
        return length;
    }
    m_lastError = GetLastError();
    SetIosError(m_lastError, status, write);
    return 0;
}

// ---------------------------------------------------------------------------
// CRDriveW9xLog

class CRDriveW9xLog : public CRDriveW9Base {
public:
    CRDriveW9xLog(IRInfos* infos, bool* ok) noexcept;

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRVolumeLock) return static_cast<IRVolumeLock*>(this);
        return CRDriveW9Base::GetInterface(id);
    }
    // m_letter counts from 0 and the lock functions from 1.
    bool Lock() noexcept override { return LockVolume(m_letter + 1); }
    bool Unlock() noexcept override { return UnlockVolume(m_letter + 1); }

protected:
private:
    bool Probe(IRInfos* infos) noexcept;
    uint32_t DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                            CRIoStatus* status) noexcept override;

    uint32_t m_letter = 0;
    // 255 means that no BIOS hard disk unit is known for the letter.
    uint8_t m_biosUnit = 255;
    uint32_t m_lastError = 0;
};

CRDriveW9xLog::CRDriveW9xLog(IRInfos* infos, bool* ok) noexcept : CRDriveW9Base(infos, ok)
{
    if (ok == nullptr || !*ok) return;
    *ok = Probe(infos);
}

// Stricter than the probe of CRDriveW9xIOS: a letter whose size cannot be found, or is 0, gives no
// object. The letter is checked against 26 before it is used in a call.
bool CRDriveW9xLog::Probe(IRInfos* infos) noexcept
{
    IRInfosRW* rw = m_setupInfos;
    if (!QueryInfoDword(infos, DI_W9X_LOG_NUM, m_letter) || m_letter >= 26 || !Vwin32IsOpen()) return false;
    uint8_t map[kDriveMapRecordSize];
    if (!GetDriveMapInfo(m_letter + 1, map)) return false;
    // The unit is kept only when its hard disk bit is set. Otherwise it becomes 255 and
    // DI_INT13_DEV_NUM is not stored.
    m_biosUnit = (map[kDriveMapInt13Unit] & kInt13HardDisk) != 0 ? map[kDriveMapInt13Unit] : 255;
    ByteReader mapReader(map, kDriveMapRecordSize);
    mapReader.Seek(kDriveMapPartitionStart);
    const uint64_t partitionStart = mapReader.ReadU64();
    uint32_t size = 0, count = 0;
    if (!GetLogicalDriveSize(m_letter + 1, ConfigOn(&CRConfig::win9xExtApi), ConfigOn(&CRConfig::win9xOldApi), &size,
                             &count))
        return false;
    // Raises smaller answers, 0 included, to 512, which keeps the divisions in DeviceTransfer
    // valid.
    m_sectorSize = size <= 512 ? 512 : size;
    if (count == 0) return false;
    m_sectorCount = count;
    SetInfoWString(rw, DI_DRIVER_NAME, u"Win9x\\VWin32", 0);
    if (m_biosUnit != 255) StoreDword(rw, DI_INT13_DEV_NUM, m_biosUnit, 2);
    StoreDword(rw, DI_W9X_LOG_NUM, m_letter, 4);
    char16_t name[3];
    DriveName(m_letter, name);
    SetInfoWString(rw, DI_NAME, name, 0);
    StoreQword(rw, DI_PART_PAR_OFS, uint64_t(m_sectorSize) * partitionStart, 4);
    StoreSizeInfos();
    return true;
}

// Tries the 7305h service and then Int 25h/26h, each only if its switch is on. A failure of the
// first is not final; the error reported is that of the last one tried.
uint32_t CRDriveW9xLog::DeviceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                       CRIoStatus* status) noexcept
{
    const uint32_t sector = uint32_t(uint64_t(offset) / m_sectorSize);
    const uint16_t count = uint16_t(length / m_sectorSize);
    const uint32_t drive = m_letter + 1;
    m_lastError = kDosErrorNotEnoughMemory;
    if (ConfigOn(&CRConfig::win9xExtApi)) {
        m_lastError = write ? WriteSectors7305(sector, count, drive, buffer, length)
                            : ReadSectors7305(sector, count, drive, buffer, length);
        // These services answer with a DOS error code, so 0 is the success here, unlike the bool
        // of the other two classes.
        if (m_lastError == 0) return length;
    }
    if (ConfigOn(&CRConfig::win9xOldApi)) {
        m_lastError = write ? WriteSectorsInt26(sector, count, drive, buffer, length)
                            : ReadSectorsInt25(sector, count, drive, buffer, length);
        if (m_lastError == 0) return length;
    }
    // The code comes from DOS and not from GetLastError, so it needs its own mapping.
    SetDosDiskError(m_lastError, status, write);
    return 0;
}

// ---------------------------------------------------------------------------

namespace {

template <class Drive>
IRIO* CreateW9xDrive(IRInfos* infos) noexcept
{
    if (infos == nullptr) return nullptr;
    bool ok = true;
    // The allocation can give null while ok is still true, so TakeInterface gets both the pointer
    // and the verdict.
    auto* drive = new (std::nothrow) CTDrive<Drive>(infos, &ok);
    return static_cast<IRIO*>(TakeInterface(drive, IID_IRIO, ok));
}

}  // namespace

IRIO* CreateDriveW9xIos(IRInfos* infos) noexcept { return CreateW9xDrive<CRDriveW9xIOS>(infos); }

IRIO* CreateDriveW9xI13(IRInfos* infos) noexcept { return CreateW9xDrive<CRDriveW9xI13>(infos); }

IRIO* CreateDriveW9xLog(IRInfos* infos) noexcept { return CreateW9xDrive<CRDriveW9xLog>(infos); }
