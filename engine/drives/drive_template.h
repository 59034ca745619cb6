// CTDrive<X>: the template layer of every drive object.
//
// X is the device class under it (the NT drive, the Windows 9x drives); it
// derives from CRFileStd and brings the device's reads and writes
// (DriveRead, DriveWrite) and the device side of the extension operations.
// The template splits requests into whole sectors, passes unaligned pieces
// through one bounce buffer, reads the pieces of a long aligned request side
// by side where X can (DriveReadPieces), retries failing sectors one by one
// as the I/O error hook decides, simulates bad sectors, evaluates the size
// and sector size from the infos and keeps a copy of a physical drive's
// first sector.
//
// What X supplies (besides GetInterface and HandleMessage):
//   m_setupInfos, IsPhysical(), OsDriveType(), OwnInfos(), m_transferThread,
//   InTransferHere(), PublishDeferred() (infos a transfer changed);
//   DriveRead/DriveWrite(buffer, offset, length, status) with whole sectors;
//   ReserveBounce(size, alignment) (a buffer kept by X, or null);
//   FlushDevice(), ResetDevice(), ResetBus() (true when the reset worked),
//   DeviceAtaCommand(...), DeviceScsiCommand(...).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "engine/drives/ata_identify.h"
#include "engine/drives/drive_wnt.h"
#include "engine/io/file_std.h"
#include "engine/io/io_hook.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/trace_flags.h"
#include "engine/runtime/typed_array.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/objects/object_types.h"

namespace drive_layer {

constexpr uint32_t kOsDriveCd = 3;
constexpr uint32_t kOsDriveChangerKind = 5;

// Bits of DI_ACCESS_MODE. Set-up keeps the first sector only when the read or the write bit is
// there; the control bit alone does not count.
constexpr uint32_t kAccessRead = 0x1;
constexpr uint32_t kAccessWrite = 0x2;
constexpr uint32_t kAccessControl = 0x4;

constexpr uint32_t kInfoFlagsPhysical = 4;
constexpr uint32_t kInfoFlagsVolume = 2;

// Stored sizes, not struct sizes: a geometry is 8 + 4 + 4 + 4 bytes, a control record four 32-bit
// words.
constexpr uint32_t kGeometrySize = 20;
constexpr uint32_t kControlSize = 16;
// Upper bounds of the shifts in a control record: 18 allows pieces of 256 KiB, 12 an alignment of
// 4096 bytes.
constexpr uint32_t kMaxTransferShift = 18;
constexpr uint32_t kMaxAlignShift = 12;
// The most pieces of one request read side by side.
constexpr uint32_t kMaxPiecesTogether = 16;

// Looked at once, in SetUp, which turns it into kDriveFlagSimulateBadSectors; a later change of
// the trace flags does not reach a drive that is already set up.
constexpr uint8_t kTraceFlagSimulateBadSectors = 0x8;

// Log kinds and texts of the resets.
constexpr uint32_t kLogKindReset = 0x120;
constexpr uint32_t kLogKindResetFailed = 0x402;
constexpr uint32_t kMsgResetUnsupported = 45833;  // "Disk %1 controller don't support reset command"

// The answer of the query is dropped, so the default holds only as long as QueryInfoDword leaves
// `value` alone for an info that is missing.
inline uint32_t DwordOr(IRInfos* infos, InfoId id, uint32_t value) noexcept
{
    QueryInfoDword(infos, id, value);
    return value;
}

// A fresh zeroed array of n bytes.
inline bool Resize(CTypedArray<>& bytes, uint32_t n) noexcept
{
    // The old contents go first, so nothing of them survives, not even when the insertion fails; n
    // == 0 leaves an empty array and counts as success.
    bytes.Remove(0, bytes.Count());
    if (n == 0) return true;
    if (!bytes.InsertSpace(0, n)) return false;
    std::memset(bytes.Data(), 0, n);
    return true;
}

inline bool Has(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfo(id, CBufRef()); }

// The smallest shift whose power of two is not below n: 512 gives 9, 513 gives 10, and 0 and 1
// both give 0. The bound of 63 keeps the shift defined for a 64-bit value.
inline uint32_t CeilLog2(uint64_t n) noexcept
{
    uint32_t shift = 0;
    while (shift < 63 && (uint64_t(1) << shift) < n) ++shift;
    return shift;
}

inline bool IsOptical(uint32_t osDriveType) noexcept
{
    return osDriveType == kOsDriveCd || osDriveType == kOsDriveChangerKind;
}

inline uint32_t DefaultSectorSize(uint32_t osDriveType) noexcept { return IsOptical(osDriveType) ? 2048 : 512; }

// A disk geometry as the infos keep it. Its fields come from outside, so Valid is asked before the
// numbers are used.
struct Geometry {
    int64_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t bytesPerSector = 0;

    bool Valid() const noexcept { return cylinders > 0 && heads != 0 && sectorsPerTrack != 0 && bytesPerSector != 0; }
    uint64_t Size() const noexcept
    {
        // The product of all four fields, or 0 when it does not fit 64 bits, which SetUp then
        // passes over as no size. 1024 cylinders, 255 heads and 63 sectors of 512 bytes give
        // 8,422,686,720. The cast needs cylinders not to be negative, which Valid ensures.
        uint64_t size = uint64_t(cylinders);
        if (__builtin_mul_overflow(size, uint64_t(heads), &size) ||
            __builtin_mul_overflow(size, uint64_t(sectorsPerTrack), &size) ||
            __builtin_mul_overflow(size, uint64_t(bytesPerSector), &size))
            return 0;
        return size;
    }
};

inline void StoreGeometry(IRInfosRW* infos, InfoId id, const Geometry& g, uint32_t flags) noexcept
{
    uint8_t bytes[kGeometrySize];
    // Written field by field because the record is 20 bytes long, while the struct may carry
    // padding at its end.
    ByteWriter writer;
    writer.WriteI64(g.cylinders);
    writer.WriteU32(g.heads);
    writer.WriteU32(g.sectorsPerTrack);
    writer.WriteU32(g.bytesPerSector);
    if (!writer.Ok() || writer.Size() != kGeometrySize) return;
    std::memcpy(bytes, writer.Data(), kGeometrySize);
    infos->SetInfo(id, CBufRef(bytes, kGeometrySize), flags, 0);
}

inline bool ReadGeometry(IRInfos* infos, InfoId id, Geometry* g) noexcept
{
    CInfoBytes bytes(infos, id);
    // A longer record is accepted and its tail ignored. A short one leaves *g as it was; the
    // values themselves are not judged here, so callers ask Valid too.
    if (bytes.Count() < kGeometrySize) return false;
    ByteReader reader(bytes.Data(), bytes.Count());
    g->cylinders = reader.ReadI64();
    g->heads = reader.ReadU32();
    g->sectorsPerTrack = reader.ReadU32();
    g->bytesPerSector = reader.ReadU32();
    return reader.Ok();
}

// The values used when the infos hold no DI_CONTROL: pieces of 32 KiB (1 << 15) and buffers
// aligned to 4096. A sectorShift of 0 is raised to that of the drive's sector by ApplyControl.
struct ControlRecord {
    uint32_t transferShift = 15;
    uint32_t limit = 15;
    uint32_t alignShift = 12;
    uint32_t sectorShift = 0;
};

inline bool ReadControl(const void* data, uint32_t size, ControlRecord* control) noexcept
{
    // On a null or short record *control is untouched; SetUp counts on this to keep the defaults.
    // The order of the words is that of StoreControl.
    if (data == nullptr || size < kControlSize) return false;
    ByteReader reader(data, size);
    control->transferShift = reader.ReadU32();
    control->limit = reader.ReadU32();
    control->alignShift = reader.ReadU32();
    control->sectorShift = reader.ReadU32();
    return reader.Ok();
}

inline void StoreControl(IRInfosRW* infos, const ControlRecord& control) noexcept
{
    const uint32_t words[4] = {control.transferShift, control.limit, control.alignShift, control.sectorShift};
    // Stored under IID_IRIO, the source that HandleMessage passes over, so that the drive's own
    // record does not come back to it as a change to apply.
    infos->SetInfo(DI_CONTROL, CBufRef(const_cast<uint32_t*>(words), kControlSize), 0, IID_IRIO);
}

// A request runs from ReadImpl or WriteImpl into Split, which cuts it into pieces; PieceTransfer
// moves one piece, Attempt asks the error hook about a failure, and RangeTransfer makes the call
// to the device class. Settings may change from other threads meanwhile: the flags, the size and
// the tries are atomic, while a control record waits under its own spin lock until the next Split.
template <class Drive>
class CTDrive final : public Drive, public IRDriveExtension {
public:
    CTDrive(IRInfos* infos, bool* ok) noexcept;

    // Both bases declare these three, so they are forwarded to CRObj: a reference taken through
    // either interface counts on the same object.
    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        // The cast moves the pointer to the IRDriveExtension part, which does not lie at the start
        // of the object.
        if (id == IID_IRDriveExtension) return static_cast<IRDriveExtension*>(this);
        return Drive::GetInterface(id);
    }
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;

    // IRIO
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        const uint32_t done = CRIOStd::Read(buffer, offset, length, status);
        // Infos changed during the transfer are published after it has ended. A Read made from
        // inside a transfer on this same thread, by an error hook for instance, leaves that to the
        // outer call.
        if (!this->InTransferHere()) this->PublishDeferred();
        return done;
    }
    uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        const uint32_t done = CRIOStd::Write(buffer, offset, length, status);
        if (!this->InTransferHere()) this->PublishDeferred();
        return done;
    }
    // Atomic, so it can be asked without the section; -1 means that no size was found.
    int64_t GetSize() noexcept override { return m_size.load(std::memory_order_acquire); }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Split(false, static_cast<uint8_t*>(buffer), offset, length, status);
    }
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        // The const is cast away only to share Split with reads; on the write path nothing is
        // stored into the caller's buffer.
        return Split(true, static_cast<uint8_t*>(const_cast<void*>(buffer)), offset, length, status);
    }

    // IRDriveExtension
    bool Flush() noexcept override;
    bool Reset() noexcept override;
    uint32_t AtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept override;
    uint8_t ScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept override;

private:
    static uint32_t AtaRoutine(void* context, uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept
    {
        // Goes through AtaCommand and not straight to the device, so that kDriveFlagNoAta also
        // holds for the identify made during set-up.
        return static_cast<CTDrive*>(context)->AtaCommand(command, features, buffer, length);
    }

    void SetUp(IRInfos* infos, bool* ok) noexcept;
    // The control record bounded as set-up bounds it; false when the
    // bounce buffer for it cannot be had.
    bool ApplyControl(const ControlRecord& control) noexcept;
    void TakePendingSettings() noexcept;
    uint32_t Split(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    // The device's reads of whole pieces side by side (DriveReadPieces,
    // where X has it): the pieces that came back whole from the first on.
    uint32_t ReadPiecesTogether(uint8_t* buffer, int64_t offset, uint32_t piece, uint32_t pieces) noexcept
    {
        // Decided at compile time: for an X without DriveReadPieces the answer is 0, which sends
        // Split to its one-by-one path.
        if constexpr (requires { this->DriveReadPieces(buffer, offset, piece, pieces); }) {
            // The rest is left for the next rounds of Split's loop: 40 pieces go as 16, 16 and 8.
            if (pieces > kMaxPiecesTogether) pieces = kMaxPiecesTogether;
            return this->DriveReadPieces(buffer, offset, piece, pieces);
        } else {
            return 0;
        }
    }
    uint32_t PieceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    uint32_t Attempt(bool write, uint8_t* buffer, int64_t offset, uint32_t length, bool retry, CRIoStatus* status,
                     bool* retryRequested) noexcept;
    uint32_t RangeTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;
    uint32_t Tries() const noexcept;
    void StoreFirstSector(IRInfosRW* infos) noexcept;

    // The kDriveFlag bits. After set-up bits are only added: pre-zeroing once a retry was asked
    // for, and each kind of reset that failed.
    std::atomic<uint32_t> m_flags{0};
    ControlRecord m_control;  // under the section
    std::atomic<int64_t> m_size{-1};
    // Set when DI_FORCE_SIZE gave the size; no other source may then change it.
    bool m_sizeForced = false;
    uint64_t m_identifySize = 0;
    // A power of two from 512 to 65536 once set-up is through. Split divides by it and
    // ApplyControl takes its shift, so it must be settled before either runs.
    uint32_t m_sectorSize = 0;
    // False when the sector size is only the default for the drive type; DI_SECSIZE is then not
    // written.
    bool m_sectorSizeKnown = false;
    uint8_t* m_bounce = nullptr;  // the OS transfer's buffer, under the section
    // Bytes in the bounce buffer, at least 4096 and never less than one sector.
    uint32_t m_transferSize = 0;
    // 0 stands for the engine configuration's number, see Tries.
    std::atomic<uint32_t> m_tries{0};

    // DI_CONTROL changes wait here for the next transfer: the change
    // arrives under the infos' lock and must not wait for the section.
    SpinLockWord m_pendingLock{0};
    // Guarded by m_pendingLock together with the record below; a newer change replaces one not yet
    // taken.
    bool m_controlPending = false;
    ControlRecord m_pendingControl;
};

// SetUp writes through `ok` unchecked, so it runs only with a pointer at hand and a base that was
// built successfully.
template <class Drive>
CTDrive<Drive>::CTDrive(IRInfos* infos, bool* ok) noexcept : Drive(infos, ok)
{
    if (ok != nullptr && *ok) SetUp(infos, ok);
}

// Each bound leans on the one before, so the order matters: the sector shift is raised to the real
// sector, the transfer shift to the sector shift, the limit is settled, and then the transfer
// shift is cut to it. A record asking for transfer 20 and limit 15 gets limit 18, as 15 lies below
// 20, and then transfer 18.
template <class Drive>
bool CTDrive<Drive>::ApplyControl(const ControlRecord& wanted) noexcept
{
    ControlRecord c = wanted;
    const uint32_t n = CeilLog2(m_sectorSize);
    if (c.sectorShift < n) c.sectorShift = n;
    if (c.transferShift < c.sectorShift) c.transferShift = c.sectorShift;
    if (c.limit < c.transferShift || c.limit > kMaxTransferShift) c.limit = kMaxTransferShift;
    if (c.transferShift > c.limit) c.transferShift = c.limit;
    // An alignment shift of 0 becomes 1, so the least alignment asked of a caller's buffer is 2
    // bytes.
    if (c.alignShift == 0) c.alignShift = 1;
    if (c.alignShift > kMaxAlignShift) c.alignShift = kMaxAlignShift;
    // The buffer has at least 4096 bytes even when the pieces are smaller: a transfer shift of 9
    // keeps pieces of 512 bytes.
    const uint32_t transferSize = 1u << (c.transferShift > 12 ? c.transferShift : 12);
    // The buffer is aligned for any alignment the record may ask (4096),
    // which the device's own transfers need as well.
    uint8_t* bounce = this->ReserveBounce(transferSize, 1u << kMaxAlignShift);
    // Taken over even when null: Split's loop then stops at once instead of using an earlier
    // pointer. The control record and the transfer size change only on success.
    m_bounce = bounce;
    if (bounce == nullptr) return false;
    m_control = c;
    m_transferSize = transferSize;
    return true;
}

// The order counts: the flags come before the identify command that obeys them, the sector size
// before the control record that is bounded by it, and the size before the first sector is read
// through this object.
template <class Drive>
void CTDrive<Drive>::SetUp(IRInfos* infos, bool* ok) noexcept
{
    IRInfosRW* rw = this->m_setupInfos;
    CRConfig* config = GetEngineConfig();
    uint32_t flags = 0;
    if (config != nullptr) {
        if (config->preZeroAllRead.load() != 0) flags |= kDriveFlagPreZero;
        // One setting rules out both kinds of reset, which makes Reset return at once.
        if (config->enableReset.load() == 0) flags |= kDriveFlagNoDeviceReset | kDriveFlagNoBusReset;
        if (config->disableIdeExt.load() != 0) flags |= kDriveFlagNoAta;
        if (config->disableScsi.load() != 0) flags |= kDriveFlagNoScsi;
    }
    if ((GetTraceFlags() & kTraceFlagSimulateBadSectors) != 0) flags |= kDriveFlagSimulateBadSectors;
    m_flags.store(flags);

    ControlRecord control;
    CInfoBytes controlBytes(infos, DI_CONTROL);
    // The answer may be ignored: without a usable record `control` keeps its defaults.
    ReadControl(controlBytes.Data(), uint32_t(controlBytes.Count()), &control);
    m_tries.store(DwordOr(infos, DI_IO_TRIES, 0));

    uint64_t value = 0;
    int64_t size = -1;
    // A forced size is final. DI_SIZE is only a start, which a larger identify size replaces
    // below.
    if (QueryInfoQword(infos, DI_FORCE_SIZE, value)) {
        size = int64_t(value);
        m_sizeForced = true;
    } else if (QueryInfoQword(infos, DI_SIZE, value)) {
        size = int64_t(value);
    }
    m_sectorSize = DwordOr(infos, DI_SECSIZE, 0);
    m_sectorSizeKnown = m_sectorSize != 0;

    // The identify results are written into the infos, hence the need for `rw`. The routine ends
    // in AtaCommand, which reads m_flags, so these must be stored by now.
    if (this->IsPhysical() && rw != nullptr)
        ReadAtaIdentity(rw, &CTDrive::AtaRoutine, this, m_sectorSizeKnown ? m_sectorSize : 0, &m_identifySize);

    uint32_t largestSector = 0;
    uint64_t largestGeometry = 0;
    // The largest sector and the largest size are sought separately and may come from different
    // geometries.
    for (InfoId id : {DI_GEOMETRY_DEV, DI_GEOMETRY_BIOS, DI_GEOMETRY_OS}) {
        Geometry g;
        if (!ReadGeometry(infos, id, &g) || !g.Valid()) continue;
        if (g.bytesPerSector > largestSector) largestSector = g.bytesPerSector;
        if (g.Size() > largestGeometry) largestGeometry = g.Size();
    }
    // The geometries decide the sector size only when DI_SECSIZE gave none.
    if (m_sectorSize == 0) m_sectorSize = largestSector;
    // Catches both a size nobody gave (0) and an unusable one such as 256. The replacement is 2048
    // for optical drives and 512 for others, and it is marked as not known.
    if (m_sectorSize < 512 || m_sectorSize > 65536) {
        m_sectorSize = DefaultSectorSize(this->OsDriveType());
        m_sectorSizeKnown = false;
    } else {
        m_sectorSizeKnown = true;
    }

    // The identify size wins whenever it is larger. The sources after it only fill a gap, in this
    // order, while the size is still 0 or negative; the geometry comes last.
    if (!m_sizeForced) {
        if (m_identifySize > 0 && int64_t(m_identifySize) > size) size = int64_t(m_identifySize);
        if (size <= 0 && QueryInfoQword(infos, DI_PART_SIZE, value)) size = int64_t(value);
        if (size <= 0 && QueryInfoQword(infos, DI_OS_OBJ_SIZE, value)) size = int64_t(value);
        if (size <= 0 && largestGeometry > 0) size = int64_t(largestGeometry);
    }

    // Rounded up to a power of two, since the control record can express only shifts: 1000 would
    // become 1024, while 512 stays.
    const uint32_t n = CeilLog2(m_sectorSize);
    m_sectorSize = 1u << n;
    // At set-up the limit in force is the record's own.
    {
        // ApplyControl replaces the bounce buffer and m_control, which belong to the section. The
        // scope ends before the infos are written and the first sector is read.
        ScopedCriticalSectionLock lock(*CRFileObj::Section());
        if (!ApplyControl(control)) {
            *ok = false;
            return;
        }
    }
    m_size.store(size);
    if (rw != nullptr) {
        // m_control and not `control`: the infos shall show the bounded values in force.
        StoreControl(rw, m_control);
        const uint32_t tries = m_tries.load();
        SetInfoDword(rw, DI_IO_TRIES, &tries, 0, IID_IRIO);
        if (m_sectorSizeKnown) SetInfoDword(rw, DI_SECSIZE, &m_sectorSize, 0, IID_IRIO);
        // An unknown size (-1) is not stored, as it would read as a huge unsigned number; 0 is
        // stored.
        if (size >= 0) {
            const uint64_t stored = uint64_t(size);
            SetInfoQword(rw, DI_SIZE, &stored, kInfoFlagsPhysical, IID_IRIO);
        }
        // A missing mode stays 0, and the first sector is then not read.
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
    if (!Resize(sector, m_sectorSize)) return;
    // Read through the object's own IRIO, so the first sector gets the same splitting and bounce
    // buffer as any request. A short read leaves an empty value and not part of a sector.
    const uint32_t got = this->IoPart()->Read(sector.Data(), 0, m_sectorSize, nullptr);
    if (got == m_sectorSize)
        infos->SetInfo(DI_BOOT_SEC_BIN_HDD, CBufRef(sector.Data(), m_sectorSize), 0, 0);
    else
        infos->SetInfo(DI_BOOT_SEC_BIN_HDD, CBufRef(), 0, 0);
}

// Sees info changes before they are made. A control record is checked and put aside, a tries count
// takes effect at once, and whatever is not refused goes on to the device class.
template <class Drive>
MessageAnswer CTDrive<Drive>::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgInfoBeforeSet && record.data != nullptr && record.size == sizeof(SRInfoNotice) && this->IsValid()) {
        auto* notice = static_cast<SRInfoNotice*>(record.data);
        // Changes the drive makes itself carry IID_IRIO and are already in force.
        if (notice->source != IID_IRIO) {
            const bool deletion = (notice->flags & kInfoWriteDelete) != 0;
            const CBufRef value = notice->buffer != nullptr ? *notice->buffer : CBufRef();
            if (notice->id == DI_CONTROL) {
                ControlRecord control;
                // Refusing here keeps the infos from losing the record or holding one too short to
                // read. Its values are not checked yet; they are bounded when the record is taken
                // up.
                if (deletion || !ReadControl(value.data, value.size, &control)) return kMsgRefused;
                ScopedSpinLock lock(&m_pendingLock);
                m_pendingControl = control;
                m_controlPending = true;
            } else if (notice->id == DI_IO_TRIES) {
                uint32_t tries = 0;
                // A deletion or a value that is too short leaves 0, which returns the drive to the
                // engine's number of tries.
                if (!deletion && value.data != nullptr && value.size >= sizeof tries)
                    std::memcpy(&tries, value.data, sizeof tries);
                m_tries.store(tries);
            }
        }
    }
    return Drive::HandleMessage(type, record);
}

// Brings a waiting control record into force. A large transfer shift may need two changes: with
// limit 15 in force, a record of transfer 18 and limit 18 gives transfer 15 and limit 18, and only
// the same record set again gives transfer 18.
template <class Drive>
void CTDrive<Drive>::TakePendingSettings() noexcept
{
    ControlRecord control;
    {
        // Only the copy is made under the spin lock; ApplyControl, which has a buffer to reserve,
        // runs after it is released.
        ScopedSpinLock lock(&m_pendingLock);
        if (!m_controlPending) return;
        m_controlPending = false;
        control = m_pendingControl;
    }
    // The transfer shift is cut by the limit in force before this change,
    // the new limit by the set-up's bound: a limit of 30 asks for 1 GiB
    // pieces, which no device takes.
    if (control.transferShift > m_control.limit) control.transferShift = m_control.limit;
    // The answer is not needed: on failure m_bounce is null, and Split moves nothing.
    ApplyControl(control);
}

// The number is only told to the hook as maxAttempts; Attempt does not count against it, so ending
// the retries is up to the hook.
template <class Drive>
uint32_t CTDrive<Drive>::Tries() const noexcept
{
    const uint32_t tries = m_tries.load();
    if (tries != 0) return tries;
    CRConfig* config = GetEngineConfig();
    return config != nullptr ? config->ioTries.load() : 2;
}

// Moves the request front to back and answers the bytes done without a gap. With sectors of 512, a
// read of 2000 bytes at offset 700 goes as 324 bytes up to the sector's end, 1536 bytes as three
// whole sectors, and 140 bytes out of a last sector read whole.
template <class Drive>
uint32_t CTDrive<Drive>::Split(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                               CRIoStatus* status) noexcept
{
    // Requests are carried out on the calling thread only, so an asynchronous status is refused
    // before anything is touched.
    if (CRIoStatus::IsAsync(status)) return CRIoStatus::SetError(status, 0u, kStatusNotSupported);
    CRIoStatus local;
    if (status == nullptr) status = &local;
    // The earlier value is kept and put back at the end, so that a nested request does not end the
    // mark of the outer one. From here on the function must be left through that restore.
    const std::thread::id outer = this->m_transferThread.exchange(std::this_thread::get_id());
    // Must come before the sizes below are taken from m_control.
    TakePendingSettings();
    uint32_t done = 0;
    const uint32_t d = m_sectorSize;
    // Never less than a sector; otherwise a piece would round down to 0 and the division by it
    // further down would fail.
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
            // For a tracked request the bounce bytes are tied to the caller's memory while the
            // transfer runs. The tie is removed right after, since the buffer serves other data
            // next.
            const bool marked = tracked && MarkIoRegion(&status->bufferMap, m_bounce, inSector, caller, piece, false);
            uint32_t counted = 0;
            const uint32_t got = PieceTransfer(false, m_bounce, sectorStart, d, status);
            if (!write) {
                // `got` counts from the start of the sector, so the bytes before the wanted ones
                // are taken off: with inSector 188, piece 324 and got 300, 112 bytes reach the
                // caller.
                counted = got > inSector ? (got - inSector < piece ? got - inSector : piece) : 0;
                std::memcpy(caller, m_bounce + inSector, counted);
            } else if (got == d) {
                std::memcpy(m_bounce + inSector, caller, piece);
                const uint32_t wrote = PieceTransfer(true, m_bounce, sectorStart, d, status);
                counted = wrote > inSector ? (wrote - inSector < piece ? wrote - inSector : piece) : 0;
            }
            if (marked) RemoveRegionRef(&status->bufferMap, m_bounce);
            done += counted;
            // A short piece ends the request, because `done` may only count bytes without a gap
            // before them.
            if (counted < piece) break;
            continue;
        }
        uint32_t piece = left < largest ? left : largest;
        // Whole sectors only; a remainder smaller than a sector comes round again as a partial
        // one. Both `left` and `largest` are at least d here, so the piece is not 0.
        piece -= piece % d;
        // Two pieces or more that go straight to the device are read side
        // by side, as the parts of one long transfer reach it; from the
        // first that does not come back whole on, the pieces go one by one
        // with the retries and the error callback of a piece.
        if (!write && !tracked && left / piece >= 2 && reinterpret_cast<uintptr_t>(caller) % alignment == 0 &&
            (m_flags.load() & (kDriveFlagPreZero | kDriveFlagSimulateBadSectors)) == 0) {
            // This path skips RangeTransfer and Attempt, which is why tracked, pre-zeroed and
            // simulated reads are kept out above. With 100 KiB left and pieces of 32 KiB it asks
            // for three; the last 4 KiB follow in a later round.
            const uint32_t together = this->ReadPiecesTogether(caller, position, piece, left / piece);
            done += together * piece;
            if (together != 0) continue;
        }
        uint32_t got;
        if (reinterpret_cast<uintptr_t>(caller) % alignment != 0) {
            // A piece through the bounce buffer must fit it and still consist of whole sectors.
            if (piece > m_transferSize) piece = m_transferSize - m_transferSize % d;
            const bool marked = tracked && MarkIoRegion(&status->bufferMap, m_bounce, 0, caller, piece, false);
            if (write) std::memcpy(m_bounce, caller, piece);
            got = PieceTransfer(write, m_bounce, position, piece, status);
            // Only what was really moved is copied, so the caller's bytes after a failure are left
            // alone.
            if (!write) std::memcpy(caller, m_bounce, got);
            if (marked) RemoveRegionRef(&status->bufferMap, m_bounce);
        } else {
            got = PieceTransfer(write, caller, position, piece, status);
        }
        done += got;
        if (got < piece) break;
    }
    this->m_transferThread.store(outer);
    return done;
}

// Tries the piece as a whole and, when the hook asks for a retry, goes on sector by sector from
// the last whole sector that came through. With sectors of 512 and 5000 bytes moved, 4608 are kept
// and the retries start at the tenth sector. The first sector that still fails ends the piece.
template <class Drive>
uint32_t CTDrive<Drive>::PieceTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                       CRIoStatus* status) noexcept
{
    bool retry = false;
    const uint32_t first = Attempt(write, buffer, offset, length, false, status, &retry);
    if (!retry) return first;
    // The bit stays for the rest of the object's life: later reads clear their buffer first, and
    // Split no longer reads pieces side by side.
    m_flags.fetch_or(kDriveFlagPreZero);
    const uint32_t d = m_sectorSize;
    uint32_t done = first - first % d;
    // The whole sectors of the first attempt are kept, read at once.
    if (done != 0 && status->tracker != nullptr) AddIoRegion(status, kIoRegionReadFirstAttempt, buffer, done);
    while (done < length) {
        bool unused = false;
        const uint32_t piece = length - done < d ? length - done : d;
        if (Attempt(write, buffer + done, offset + done, piece, true, status, &unused) < piece) break;
        done += piece;
    }
    return done;
}

// One transfer together with the hook's verdict on its failure. With `retry` false a wish to retry
// goes back to PieceTransfer through *retryRequested; with `retry` true the loop repeats here
// until the transfer succeeds, the hook answers otherwise or the request is cancelled.
template <class Drive>
uint32_t CTDrive<Drive>::Attempt(bool write, uint8_t* buffer, int64_t offset, uint32_t length, bool retry,
                                 CRIoStatus* status, bool* retryRequested) noexcept
{
    const IoHookRoutine hook = IoHookFor(status);
    if (CRIoStatus::IsCancelRequested(status)) return 0;
    const bool tracked = status->tracker != nullptr;
    for (uint32_t attempt = 1;; ++attempt) {
        // Comes before each transfer of a retry, the first one included. The transfer is made
        // whatever the reset answers.
        if (retry) Reset();
        const uint32_t got = RangeTransfer(write, buffer, offset, length, status);
        if (got == length) {
            if (tracked) AddIoRegion(status, retry ? kIoRegionReadOnRetry : kIoRegionReadFirstAttempt, buffer, length);
            return length;
        }
        // A short transfer is a failure even when the system gave no error:
        // the hook (the recoverer's own one too) must not take it for success.
        if (status->statusCode == 0) CRIoStatus::StoreError(status, write ? kStatusWriteFailed : kStatusReadFailed);
        IoRequest request;
        IoRequest::Init(&request, write ? kIoOperationWrite : kIoOperationRead, status, this->IoPart());
        request.failingOffset = uint64_t(offset) + got;
        request.sectorSize = m_sectorSize;
        // 0 tells the hook that this was the first try of a whole piece; the retries of a single
        // sector count from 1.
        request.attempt = retry ? attempt : 0;
        request.maxAttempts = Tries();
        // Without a hook a failure is final.
        const uint32_t answer = hook != nullptr ? hook(&request) : kIoHookFail;
        if (answer == kIoHookRetry) {
            if (!retry) {
                *retryRequested = true;
                // *retryRequested tells this short count from a final failure; PieceTransfer keeps
                // its whole sectors.
                return got;
            }
            if (CRIoStatus::IsCancelRequested(status)) return 0;
            continue;
        }
        // Skipping counts the whole length as done, so the request goes on behind the bad place. A
        // read gets filler for what is missing, a skipped write has nothing to fill, and the error
        // is cleared, as it would otherwise stay in the status of a request that went on.
        if (answer == kIoHookSkip) {
            if (tracked) {
                // On a retry the whole sector counts as unreadable; on a first attempt the part
                // that arrived is recorded apart from the rest.
                if (retry) {
                    AddIoRegion(status, kIoRegionUnreadableFilled, buffer, length);
                } else {
                    if (got > 0) AddIoRegion(status, kIoRegionReadFirstAttempt, buffer, got);
                    AddIoRegion(status, kIoRegionUnreadableFilled, buffer + got, length - got);
                }
            }
            if (!write) CRIoStatus::FillUnreadable(status, buffer, length, got);
            CRIoStatus::ClearError(status);
            return length;
        }
        if (answer == kIoHookFail && tracked) {
            if (retry) {
                AddIoRegion(status, kIoRegionUnreadable, buffer, length);
            } else {
                if (got > 0) AddIoRegion(status, kIoRegionReadFirstAttempt, buffer, got);
                AddIoRegion(status, kIoRegionUnreadable, buffer + got, length - got);
            }
        }
        return got;
    }
}

// The single place where the device class is called for pieces. It adds the pre-zeroing and the
// simulated bad sectors, so a retry meets them as well.
template <class Drive>
uint32_t CTDrive<Drive>::RangeTransfer(bool write, uint8_t* buffer, int64_t offset, uint32_t length,
                                       CRIoStatus* status) noexcept
{
    const uint32_t flags = m_flags.load();
    // Bytes the device does not deliver then read as zeros and not as old buffer contents.
    if (!write && (flags & kDriveFlagPreZero) != 0) std::memset(buffer, 0, length);
    uint32_t usable = length;
    bool simulated = false;
    // The last sector of every period is bad. If the period were 100, a transfer from sector 130
    // would have rest 30 and meet its bad sector at 130 + 69 = 199.
    if ((flags & kDriveFlagSimulateBadSectors) != 0) {
        const uint64_t d = m_sectorSize;
        const uint64_t firstSector = uint64_t(offset) / d;
        const uint64_t rest = firstSector % kSimulatedBadSectorPeriod;
        const uint64_t bad = firstSector + (kSimulatedBadSectorPeriod - 1 - rest);
        const uint64_t badOffset = bad * d;
        if (badOffset < uint64_t(offset) + length) {
            // Only the sectors before the bad one go to the device; when the first one is bad, the
            // device is not called at all.
            usable = badOffset > uint64_t(offset) ? uint32_t(badOffset - uint64_t(offset)) : 0;
            simulated = true;
        }
    }
    uint32_t got = 0;
    if (usable > 0)
        got =
            write ? this->DriveWrite(buffer, offset, usable, status) : this->DriveRead(buffer, offset, usable, status);
    // The simulated error is stored only when the device delivered all it was asked for, so that a
    // real error before the bad sector keeps its own code.
    if (simulated && got == usable) CRIoStatus::StoreError(status, write ? kStatusWriteFailed : kStatusReadFailed);
    return got;
}

template <class Drive>
bool CTDrive<Drive>::Flush() noexcept
{
    return this->FlushDevice();
}

// Tries the device reset first and the bus reset only when that is ruled out or fails. A kind that
// fails is marked and not tried again on this object; once both are marked, calls return false
// without logging.
template <class Drive>
bool CTDrive<Drive>::Reset() noexcept
{
    const uint32_t flags = m_flags.load();
    if ((flags & kDriveFlagNoDeviceReset) != 0 && (flags & kDriveFlagNoBusReset) != 0) return false;
    if ((flags & kDriveFlagNoDeviceReset) == 0) {
        LogMessageInfo info;
        info.type = kLogKindReset;
        LogText(info, u"Performing device reset");
        if (this->ResetDevice()) return true;
        m_flags.fetch_or(kDriveFlagNoDeviceReset);
    }
    if ((flags & kDriveFlagNoBusReset) == 0) {
        LogMessageInfo info;
        info.type = kLogKindReset;
        LogText(info, u"Performing bus reset");
        if (this->ResetBus()) return true;
        m_flags.fetch_or(kDriveFlagNoBusReset);
    }
    CWideCharArray name;
    if_ptr<IRInfosRW> infos(this->OwnInfos());
    ReadStringProperty(name, infos.get(), DI_NAME);
    // The terminator also makes sure that there is an item 0 to point to when the drive has no
    // name.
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
    // Answers 0 without reaching the device when the configuration turned these commands off at
    // set-up.
    if ((m_flags.load() & kDriveFlagNoAta) != 0) return 0;
    return this->DeviceAtaCommand(command, features, buffer, length);
}

template <class Drive>
uint8_t CTDrive<Drive>::ScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept
{
    // Likewise turned off at set-up; the caller sees a failed command, and `data` and `sense` are
    // left untouched.
    if ((m_flags.load() & kDriveFlagNoScsi) != 0) return kScsiStatusFailed;
    return this->DeviceScsiCommand(cdb, data, sense, write);
}

}  // namespace drive_layer

using drive_layer::CTDrive;
