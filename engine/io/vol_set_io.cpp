#include "engine/io/vol_set_io.h"

#include <new>

namespace {

constexpr uint32_t kMemberRecordSize = 16;
// The word after a member's uid: written 0, skipped when read.
constexpr size_t kReservedWord = 4;

int Compare(const CRVolChunk& member, int64_t offset) noexcept
{
    if (offset < member.start) return -1;
    return offset - member.start >= member.length ? 1 : 0;
}

}  // namespace

// ---- Member list ----------------------------------------------------------------------

CRVolMembers::CRVolMembers(IRInterface* owner, CriticalSection* section) noexcept
    : CTIfRedirector<ITChunksAp<CRVolChunk>>(owner), m_section(section)
{
}

CRVolMembers::~CRVolMembers()
{
    for (CRVolChunk& member : m_members) member.member->Release();
    m_members.Free();
}

uint32_t CRVolMembers::GetCount() noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    return m_members.Count();
}

bool CRVolMembers::GetChunk(uint32_t index, CRVolChunk* chunk) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    if (chunk == nullptr || m_members.Count() == 0) return false;
    *chunk = m_members[index < m_members.Count() ? index : 0];
    chunk->member->AddRefInterface(chunk->member);
    return true;
}

bool CRVolMembers::AddMember(const CRVolChunk& record) noexcept
{
    if (record.member == nullptr || record.start < -1) return false;
    auto* member = static_cast<IRIO*>(record.member->AddRefInterface(record.member));
    if (member == nullptr) return false;
    const int64_t length = member->GetSize();
    ScopedCriticalSectionLock lock(*m_section);
    int64_t start = record.start;
    if (start == -1) {
        start = 0;
        if (m_members.Count() != 0) {
            const CRVolChunk& last = m_members[m_members.Count() - 1];
            start = last.start + last.length;
        }
    }
    int64_t end;
    if (length < 0 || __builtin_add_overflow(start, length, &end)) {
        member->Release();
        return false;
    }
    // After every member whose start is not above the new one.
    uint32_t position = 0;
    while (position < m_members.Count() && m_members[position].start <= start) ++position;
    const CRVolChunk entry{member, start, length};
    if (!m_members.InsertItems(&entry, position, 1)) {
        member->Release();
        return false;
    }
    return true;
}

bool CRVolMembers::FindMember(int64_t offset, std::atomic<uint32_t>* cursor, CRVolChunk* chunk) noexcept
{
    if (offset < 0) return false;
    ScopedCriticalSectionLock lock(*m_section);
    const uint32_t count = m_members.Count();
    if (count == 0) return false;
    uint32_t at = cursor->load(std::memory_order_relaxed);
    if (at >= count) at = count - 1;
    int64_t found = -1;
    if (Compare(m_members[at], offset) == 0) {
        found = at;
    } else {
        int64_t low = 0;
        int64_t high = int64_t(count) - 1;
        int64_t probe = int64_t(at) + 1 <= high ? int64_t(at) + 1 : high;
        while (low <= high) {
            const int side = Compare(m_members[uint32_t(probe)], offset);
            if (side == 0) {
                found = probe;
                break;
            }
            if (side < 0)
                high = probe - 1;
            else
                low = probe + 1;
            probe = low + (high - low) / 2;
        }
    }
    if (found < 0) return false;
    cursor->store(uint32_t(found), std::memory_order_relaxed);
    *chunk = m_members[uint32_t(found)];
    chunk->member->AddRefInterface(chunk->member);
    return true;
}

int64_t CRVolMembers::End() noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    if (m_members.Count() == 0) return 0;
    const CRVolChunk& last = m_members[m_members.Count() - 1];
    return last.start + last.length;
}

uint32_t CRVolMembers::AccessMode() noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    uint32_t mode = kIoAccessRead | kIoAccessWrite;
    for (uint32_t i = 0; i < m_members.Count() && mode != 0; ++i) mode &= m_members[i].member->GetAccessMode();
    return mode;
}

bool CRVolMembers::Snapshot(CADynArray<CRVolChunk>* copy) noexcept
{
    ScopedCriticalSectionLock lock(*m_section);
    copy->RemoveAll();
    if (m_members.Count() != 0 && !copy->InsertItems(m_members.Items(), 0, m_members.Count())) return false;
    for (CRVolChunk& member : *copy) member.member->AddRefInterface(member.member);
    return true;
}

// ---- Multi-parent reader ------------------------------------------------------------------

uint32_t CRChunkMultiParentIO::GetAccessMode() noexcept
{
    return m_members != nullptr ? m_members->AccessMode() : (kIoAccessRead | kIoAccessWrite);
}

int64_t CRChunkMultiParentIO::GetSize() noexcept { return m_members != nullptr ? m_members->End() : 0; }

uint32_t CRChunkMultiParentIO::TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length,
                                             CRIoStatus* status, uint32_t* pieceLength) noexcept
{
    *pieceLength = 0;
    CRVolChunk member;
    if (m_members == nullptr || !m_members->FindMember(offset, &m_cursor, &member)) return 0;
    const int64_t inMember = offset - member.start;
    const int64_t rest = member.length - inMember;
    const uint32_t piece = rest < int64_t(length) ? uint32_t(rest) : length;
    *pieceLength = piece;
    const uint32_t done = write ? member.member->Write(buffer, inMember, piece, status)
                                : member.member->Read(buffer, inMember, piece, status);
    member.member->Release();
    return done;
}

IRIO* CRChunkMultiParentIO::MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping == nullptr) return nullptr;
    *mapping = IoRegionMapping{};
    CRVolChunk member;
    if (m_members == nullptr || offset < 0 || !m_members->FindMember(offset, &m_cursor, &member)) return nullptr;
    int64_t usable = length;
    const int64_t size = GetSize();
    if (size >= 0 && size - offset < usable) usable = size - offset;
    const int64_t rest = member.start + member.length - offset;
    const int64_t covered = usable < rest ? usable : rest;
    if (covered < 0) {
        member.member->Release();
        return nullptr;
    }
    // The reference FindMember took is the one handed out.
    mapping->kind = kIoMapByteForByte;
    mapping->parentOffset = offset - member.start;
    mapping->parentLength = covered;
    mapping->length = covered;
    return member.member;
}

// ---- Volume set -------------------------------------------------------------------------------

CRVolumeSet::CRVolumeSet() noexcept : m_members(static_cast<IRObj*>(this), CRFileObj::Section()), m_exporter(this)
{
    AttachMembers(&m_members);
}

CRVolumeSet::~CRVolumeSet() { DestroyBase(); }

IRInterface* CRVolumeSet::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_ChunksVolSet) return &m_members;
    if (id == IID_IRFileObjDefsExporter) return &m_exporter;
    return CTFileStd<CRLoopIO<CRChunkMultiParentIO>>::GetInterface(id);
}

bool CRVolumeSet::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    CADynArray<CRVolChunk> members;
    if (!m_members.Snapshot(&members)) return false;
    bool ok = true;
    for (CRVolChunk& member : members) ok = ok && writer->ExportObject(member.member);
    const uint64_t payload = uint64_t(members.Count()) * kMemberRecordSize;
    if (ok && payload <= UINT32_MAX) {
        writer->WriteRecord(kObjDefVolumeSet, uint32_t(payload), uid, CBufRef());
        ByteWriter& bytes = writer->Bytes();
        for (CRVolChunk& member : members) {
            bytes.WriteU32(member.member->GetUid());
            bytes.WriteU32(0);
            bytes.WriteI64(member.start);
        }
        ok = bytes.Ok();
    } else {
        ok = false;
    }
    for (CRVolChunk& member : members) member.member->Release();
    return ok;
}

IRIO* CreateVolumeSet() noexcept
{
    auto* object = new (std::nothrow) CRVolumeSet();
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}

IRIO* ImportVolumeSetDef(CRFileObjDefImporter* importer, void* context) noexcept
{
    if (importer == nullptr) return nullptr;
    ByteReader payload = importer->CurrentPayload();
    if (payload.Size() % kMemberRecordSize != 0) return nullptr;
    IRIO* set = CreateVolumeSet();
    if (set == nullptr) return nullptr;
    auto* members = static_cast<ITChunksAp<CRVolChunk>*>(set->QueryInterface(IID_ChunksVolSet));
    bool ok = members != nullptr;
    while (ok && payload.Remaining() != 0) {
        const uint32_t uid = payload.ReadU32();
        payload.Skip(kReservedWord);
        const int64_t start = payload.ReadI64();
        IRIO* member = payload.Ok() && start >= -1 ? importer->ResolveObject(context, uid) : nullptr;
        ok = member != nullptr && members->AddMember(CRVolChunk{member, start, 0});
        if (member != nullptr) member->Release();
    }
    if (members != nullptr) members->Release();
    if (!ok) {
        set->Release();
        return nullptr;
    }
    return set;
}
