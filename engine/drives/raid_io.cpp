/*
 * Carries what a RAID object needs around its actual block arithmetic: the list of members, the
 * retry loop of transfers, the settings taken over on placement and the export of its description.
 * Reads and writes come down to TransferWithRetry, which runs RawRead or RawWrite with a status of
 * its own and consults the caller's hook only when regeneration failed. The member list holds one
 * reference per present member, from AppendChunk until its destruction. The list and the RAID
 * share the file object's section as their lock; the retry loop does not take it itself.
 */
#include "engine/drives/raid_io.h"

#include <cstring>

#include "engine/drives/drive_info_copy.h"
#include "engine/io/io_hook.h"
#include "engine/objects/engine_config.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kLogTypeRaid = 1028;
constexpr uint32_t kTextCantRegenerate = 45829;  // "Can't regenerate RAID5 parity"

// Only the upper 16 bits name the kind of failure; codes differing in the lower 16 count as the
// same one.
bool IsRegenerationFailure(uint32_t code) noexcept { return (code & 0xFFFF0000u) == kStatusRaidChecksum; }

// Copies the outcome only, so the caller's hook, tracker and buffer map stay as they were.
void CopyStatus(CRIoStatus* target, const CRIoStatus& source) noexcept
{
    if (target == nullptr) return;
    target->statusCode = source.statusCode;
    std::memcpy(target->statusText, source.statusText, sizeof target->statusText);
}

// The caller's region tracker and buffer map travel with the attempt, so
// the members report their regions in the caller's terms.
void ShareRegions(CRIoStatus* local, const CRIoStatus* caller) noexcept
{
    if (caller == nullptr || caller->tracker == nullptr) return;
    local->tracker = caller->tracker;
    local->bufferMap.base = caller->bufferMap.base;
    const uint32_t count = caller->bufferMap.entries.Count();
    if (count != 0 && !local->bufferMap.entries.InsertItems(caller->bufferMap.entries.Items(), 0, count))
        local->tracker = nullptr;  // without the map the regions could not be placed
}

}  // namespace

// Set on the status of each attempt, so failures of a member go to this hook and not to the
// caller's, which TransferWithRetry asks about the RAID as a whole.
uint32_t RaidMemberIoHook(IoRequest* request) noexcept { return StrictIoHook(request); }

// ---- Member list -------------------------------------------------------------------------

CRRaidChunks::CRRaidChunks(CRRaidIO* owner) noexcept
    : CTIfRedirector<ITChunksAp<CRRaidChunk>>(static_cast<IRObj*>(owner)), m_raid(owner)
{
}

CRRaidChunks::~CRRaidChunks()
{
    for (CRRaidChunk& chunk : m_chunks) {
        if (chunk.member != nullptr) chunk.member->Release();
    }
    m_chunks.Free();
}

uint32_t CRRaidChunks::GetChunkCount() noexcept
{
    ScopedCriticalSectionLock lock(*m_raid->CRFileObj::Section());
    return m_chunks.Count();
}

// An index past the end yields the first entry: with 3 members, index 7 gives member 0. The copy
// carries a reference of its own, taken while the lock still keeps the entry in place, and the
// caller has to release it.
bool CRRaidChunks::GetChunk(uint32_t index, CRRaidChunk* chunk) noexcept
{
    ScopedCriticalSectionLock lock(*m_raid->CRFileObj::Section());
    if (chunk == nullptr || m_chunks.Count() == 0) return false;
    *chunk = m_chunks[index < m_chunks.Count() ? index : 0];
    if (chunk->member != nullptr) chunk->member->AddRefInterface(chunk->member);
    return true;
}

// A null member is a valid entry for an absent disk, if AcceptMember agrees. The list takes its
// own reference, so the caller keeps the one it came with.
bool CRRaidChunks::AppendChunk(const CRRaidChunk& chunk) noexcept
{
    ScopedCriticalSectionLock lock(*m_raid->CRFileObj::Section());
    CRRaidChunk entry = chunk;
    if (!m_raid->AcceptMember(entry.member)) return false;
    if (entry.member != nullptr) {
        entry.member = static_cast<IRIO*>(entry.member->AddRefInterface(entry.member));
        if (entry.member == nullptr) return false;
    }
    // The space from start to the end of the member: size 1000 with start 200 leaves 800. An
    // absent member counts as size 0, so the result can be negative; only an overflow is turned
    // into 0.
    int64_t usable = 0;
    const int64_t size = entry.member != nullptr ? entry.member->GetSize() : 0;
    if (__builtin_sub_overflow(size, entry.start, &usable)) usable = 0;
    if (!m_chunks.Append(entry)) {
        if (entry.member != nullptr) entry.member->Release();
        return false;
    }
    // Reported only once the entry is in the list, and still under the lock.
    m_raid->OnMemberAdded(usable);
    return true;
}

// ---- RAID object --------------------------------------------------------------------------

CRRaidIO::CRRaidIO() noexcept : m_chunks(this), m_exporter(this) {}

// This body runs before m_chunks is destroyed, so the members are still referenced during
// DestroyBase.
CRRaidIO::~CRRaidIO() { DestroyBase(); }

IRInterface* CRRaidIO::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_ChunksRaid) return &m_chunks;
    if (id == IID_IRFileObjDefsExporter) return &m_exporter;
    return CRFileStd::GetInterface(id);
}

MessageAnswer CRRaidIO::HandleMessage(MessageType type, CBufRef record) noexcept
{
    if (type == kMsgPlacement && record.data != nullptr && record.size == sizeof(int32_t) && IsValid()) {
        int32_t placement;
        // The record is plain bytes with no promise of alignment, so the value is copied out.
        std::memcpy(&placement, record.data, sizeof placement);
        if (placement != -1) {
            if (IRInterface* found = QueryInterface(IID_IRInfosRW)) {
                auto* infos = static_cast<IRInfosRW*>(found);
                ScopedCriticalSectionLock lock(*CRFileObj::Section());
                m_sectorSize = GetDriveSectorSize(infos);
                // A count of 0 makes TransferWithRetry fall back to the engine's configured number
                // of tries.
                uint32_t tries = 0;
                QueryInfoDword(infos, DI_IO_TRIES, tries);
                m_ioTries = tries;
                SetInfoDword(infos, DI_IO_TRIES, &tries, 0, IID_IRIO);
                ExportRaidInfos(infos);
                found->Release();
            }
        }
    }
    return CRFileStd::HandleMessage(type, record);
}

bool CRRaidIO::ProvidesDynInfo(InfoId id) noexcept { return id == DI_PARENTS || id == kRaidMemberEntries; }

// Adds nothing here. HandleMessage calls it with the section held, after the sector size and tries
// are set.
void CRRaidIO::ExportRaidInfos(IRInfosRW*) noexcept {}

// The RAID can do only what all present members can: one read-only member makes it read-only.
// Empty slots don't restrict it, so a list without members answers read and write.
uint32_t CRRaidIO::GetAccessMode() noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    uint32_t mode = kIoAccessRead | kIoAccessWrite;
    for (uint32_t i = 0; i < m_chunks.Count() && mode != 0; ++i) {
        if (IRIO* member = m_chunks.At(i).member) mode &= member->GetAccessMode();
    }
    return mode;
}

uint32_t CRRaidIO::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    return TransferWithRetry(false, buffer, offset, length, status);
}

uint32_t CRRaidIO::WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    // Dropping const is acceptable because the write path only passes the buffer to RawWrite and
    // never fills it.
    return TransferWithRetry(true, const_cast<void*>(buffer), offset, length, status);
}

uint32_t CRRaidIO::TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                                 uint32_t* pieceLength) noexcept
{
    // Each piece is retried and, on a skip, filled on its own: a failing
    // block never takes the readable blocks after it down with it.
    const uint32_t piece = PieceLength(offset, length);
    *pieceLength = piece;
    if (piece == 0) return 0;
    return TransferWithRetry(write, buffer, offset, piece, status);
}

uint32_t CRRaidIO::TransferWithRetry(bool write, void* buffer, int64_t offset, uint32_t length,
                                     CRIoStatus* status) noexcept
{
    const IoHookRoutine hook = IoHookFor(status);
    if (CRIoStatus::CheckCanceled(status)) return 0;
    uint32_t retries = 0;
    for (;;) {
        uint32_t result;
        uint32_t code;
        {
            // A fresh status per attempt keeps an earlier error from being taken for the result of
            // a retry. It is gone before the hook runs, so its outcome is copied out first.
            CRIoStatus local;
            local.hook = &RaidMemberIoHook;
            ShareRegions(&local, status);
            result = write ? RawWrite(buffer, offset, length, &local) : RawRead(buffer, offset, length, &local);
            CopyStatus(status, local);
            code = local.statusCode;
        }
        // Other failures go back to the caller at once, with the bytes done so far; they are
        // neither retried nor skipped here.
        if (result == length || !IsRegenerationFailure(code)) return result;

        IoRequest request;
        IoRequest::Init(&request, write ? kIoOperationWrite : kIoOperationRead, status, IoPart());
        // The first byte not transferred: offset 65536 with 4096 bytes done gives 69632.
        request.failingOffset = uint64_t(offset) + result;
        request.sectorSize = m_sectorSize;
        request.attempt = retries;
        // The loop doesn't enforce this limit. It only tells the hook, whose answer alone decides
        // whether to go on.
        request.maxAttempts = m_ioTries;
        if (request.maxAttempts == 0) {
            if (CRConfig* config = GetEngineConfig()) request.maxAttempts = config->ioTries.load();
        }
        const uint32_t answer = hook(&request);
        if (answer == kIoHookRetry) {
            // Without this test a hook that keeps answering retry would hold a canceled transfer
            // in the loop.
            if (CRIoStatus::CheckCanceled(status)) return 0;
            ++retries;
            continue;
        }
        LogText(LogMessageInfo{kLogTypeRaid, nullptr, nullptr}, GetEngineText(kTextCantRegenerate));
        if (answer != kIoHookSkip) return result;
        // A skip counts as a complete transfer, so the error is cleared and the full length
        // returned. For a read, result is passed along to tell the bytes already delivered from
        // those to fill.
        if (!write) CRIoStatus::FillUnreadable(status, buffer, length, result);
        CRIoStatus::ClearError(status);
        return length;
    }
}

bool CRRaidIO::ExportRecord(uint32_t type, uint32_t uid, CRFileObjDefsWriter* writer, CBufRef head,
                            CBufRef table) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    const uint32_t count = m_chunks.Count();
    // Members are exported before the record is begun, so its entries name objects already handed
    // to the writer and no other record lands in the middle of it.
    for (uint32_t i = 0; i < count; ++i) {
        IRIO* member = m_chunks.At(i).member;
        if (member != nullptr && !writer->ExportObject(member)) return false;
    }
    // Summed in 64 bits because the record's size field has only 32; a wrapped sum would announce
    // too short a record.
    const uint64_t payload = uint64_t(head.size) + table.size + uint64_t(count) * kRaidMemberEntrySize;
    if (payload > UINT32_MAX) return false;
    if (!writer->WriteRecord(type, uint32_t(payload), uid, head)) return false;
    if (table.size != 0 && !writer->AppendData(table)) return false;
    ByteWriter& bytes = writer->Bytes();
    for (uint32_t i = 0; i < count; ++i) {
        const CRRaidChunk& chunk = m_chunks.At(i);
        // Each entry takes 4 + 4 + 8 = 16 bytes, which has to agree with kRaidMemberEntrySize,
        // since the size was already announced above. An absent member still gets its entry, with
        // zeros and its start, so the positions in the list are kept.
        bytes.WriteU32(chunk.member != nullptr ? 1 : 0);
        bytes.WriteU32(chunk.member != nullptr ? chunk.member->GetUid() : 0);
        bytes.WriteI64(chunk.start);
    }
    // The single writes are not tested; a failure among them is picked up here.
    return bytes.Ok();
}
