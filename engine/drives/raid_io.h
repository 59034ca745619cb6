// CRRaidIO: what every virtual RAID shares: the member list with the start
// offset of the RAID's data in each member, the read and write core that
// passes "Unable to regenerate RAID checksum" failures to the I/O hook, and
// the message handling that picks up the sector size and the I/O tries of
// the object's property set.
//
// Members are added only through the chunk list (interface 0x12001,
// ITChunksAp<CRRaidChunk>); an absent member keeps its position as a null
// entry. The list holds one reference per present member. A change of the
// members rebuilds the whole object from its infos (ProvidesDynInfo).
//
// The classes built on it (the mirror, raid_mirror_io.h; the striped and
// parity sets, raid_block_io.h) are used as CRLoopIO<X>, which splits a
// request into the pieces X's PieceLength allows and sends each through
// TransferWithRetry to RawRead or RawWrite.
#pragma once

#include <cstdint>

#include "engine/io/file_chunks.h"
#include "engine/io/file_std.h"
#include "engine/io/loop_io.h"
#include "engine/io/obj_defs.h"
#include "engine/objects/infos.h"

// One member of a RAID set: its IRIO (null when absent) and the byte
// position inside it where the RAID's data begins.
struct CRRaidChunk {
    IRIO* member;
    int64_t start;
};
static_assert(sizeof(CRRaidChunk) == 16, "member records are 16 bytes");

// Where the member's bytes for [offset, offset + length) of the RAID's data
// begin; false when that range passes 64 bits: a start read from a stored
// definition may be anything, and such a member holds nothing there.
inline bool MemberPosition(const CRRaidChunk& chunk, int64_t offset, int64_t length, int64_t* at) noexcept
{
    int64_t end = 0;
    return !__builtin_add_overflow(chunk.start, offset, at) && !__builtin_add_overflow(*at, length, &end);
}

template <>
class ITChunksAp<CRRaidChunk> : public IRInterface {
public:
    // Slot 3: the number of members, absent ones included.
    virtual uint32_t GetChunkCount() noexcept = 0;
    // Slot 4: copies the member record out, a present member with a new
    // reference; an index at or past the end gives the first member. False
    // for an empty list.
    virtual bool GetChunk(uint32_t index, CRRaidChunk* chunk) noexcept = 0;
    // Slot 5: offers the member to the owning RAID, which may refuse it
    // (false, nothing appended) or take it as absent, and appends it.
    virtual bool AppendChunk(const CRRaidChunk& chunk) noexcept = 0;

protected:
    ~ITChunksAp() = default;
};

class CRRaidIO;

class CRRaidChunks final : public CTIfRedirector<ITChunksAp<CRRaidChunk>> {
public:
    explicit CRRaidChunks(CRRaidIO* owner) noexcept;
    ~CRRaidChunks();

    uint32_t GetChunkCount() noexcept override;
    bool GetChunk(uint32_t index, CRRaidChunk* chunk) noexcept override;
    bool AppendChunk(const CRRaidChunk& chunk) noexcept override;

    // Plain access for the owner, under the owner's critical section.
    uint32_t Count() const noexcept { return m_chunks.Count(); }
    const CRRaidChunk& At(uint32_t index) const noexcept { return m_chunks[index]; }

private:
    CRRaidIO* m_raid;
    CADynArray<CRRaidChunk> m_chunks;  // one reference per present member
};

class CRRaidIO : public CRFileStd {
public:
    CRRaidIO() noexcept;
    ~CRRaidIO() override;

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    bool ProvidesDynInfo(InfoId id) noexcept override;

    uint32_t GetAccessMode() noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;

    // Whether the member may join (false refuses it); it may be set to null
    // to join as an absent member.
    virtual bool AcceptMember(IRIO*& member) noexcept = 0;
    // After a member joined, with its usable length (size - start offset).
    virtual void OnMemberAdded(int64_t usableLength) noexcept = 0;
    // Writes the layout values into the object's property set.
    virtual void ExportRaidInfos(IRInfosRW* infos) noexcept;
    // One piece: at most PieceLength(offset, length) bytes.
    virtual uint32_t RawRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept = 0;
    virtual uint32_t RawWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept = 0;
    // The bytes from the offset one RawRead or RawWrite handles.
    virtual uint32_t PieceLength(int64_t offset, uint32_t length) noexcept
    {
        (void)offset;
        return length;
    }
    // The object's record (20 or 21) behind its members' records.
    virtual bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept = 0;

    // The read and write core: one attempt through RawRead / RawWrite with
    // a fresh status record, its code copied back to the caller's; a
    // regeneration failure goes to the I/O hook (retry, fail, or skip with
    // the unread tail filled).
    uint32_t TransferWithRetry(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept;

    // The piece transfer of CRLoopIO.
    uint32_t TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                           uint32_t* pieceLength) noexcept;

    CRRaidChunks& Chunks() noexcept { return m_chunks; }
    uint32_t SectorSize() const noexcept { return m_sectorSize; }
    uint32_t IoTries() const noexcept { return m_ioTries; }

protected:
    // Writes every present member's definition, then the record header of
    // `type` with `payload` bytes whose first part is `head`, then the
    // 16-byte member entries {present flag, member uid, start}.
    bool ExportRecord(uint32_t type, uint32_t uid, CRFileObjDefsWriter* writer, CBufRef head, CBufRef table) noexcept;

private:
    CRRaidChunks m_chunks;
    CTDefsExporterPart<CRRaidIO> m_exporter;
    uint32_t m_ioTries = 0;
    uint32_t m_sectorSize = 512;
};

// 'RAID':3: the 16-byte member entries {array index, absent flag, start
// offset} of a RAID drive object (the id-name dictionary has no name for it).
constexpr InfoId kRaidMemberEntries = MakeInfoId("RAID", 3);

// Size of one member entry of records 20 and 21.
constexpr uint32_t kRaidMemberEntrySize = 16;

// The hook of the fresh status records of member transfers: the strict
// decision (retry as the member's tries allow, then fail), so a failing
// member comes back short instead of filled.
uint32_t RaidMemberIoHook(IoRequest* request) noexcept;
