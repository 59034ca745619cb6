#include "engine/io/io_std.h"

#include "engine/runtime/status_codes.h"

namespace {

// The uid counter: every new part takes the next value that is neither 0
// nor 0xFFFFFFFF. Parts are made on many threads, so the step is atomic.
std::atomic<uint32_t> g_uidCounter{0x3183A029};

void ReleaseIo(IRIO* io) noexcept
{
    if (io != nullptr) io->Release();
}

// Adds a region of a parent's tracker to this object's tracker, cut to the
// piece [pieceStart, pieceEnd).
void AddCut(IoRegionsByKind* tracker, uint32_t kind, int64_t start, int64_t length, int64_t pieceStart,
            int64_t pieceEnd) noexcept
{
    int64_t end;
    if (__builtin_add_overflow(start, length, &end)) end = INT64_MAX;
    if (start < pieceStart) start = pieceStart;
    if (start < 0) start = 0;
    if (end > pieceEnd) end = pieceEnd;
    if (end > start) tracker->Add(kind, IoRegion{start, end - start});
}

// Moves the regions a parent reported for its range into the caller's
// tracker, in the caller's offsets: byte for byte for a stored piece, as
// the whole piece under the worst kind for a derived one.
void MoveRegions(const IoRegionsByKind& from, IoRegionsByKind* to, uint32_t mappingKind, int64_t offset,
                 int64_t pieceLength, int64_t parentOffset) noexcept
{
    int64_t pieceEnd;
    if (__builtin_add_overflow(offset, pieceLength, &pieceEnd)) pieceEnd = INT64_MAX;
    if (mappingKind == kIoMapByteForByte) {
        for (uint32_t k = 0; k < from.Count(); ++k) {
            const RegionList& list = from.ListAt(k);
            for (uint32_t i = 0; i < list.Count(); ++i) {
                const IoRegion& region = list.At(i);
                int64_t start;
                if (__builtin_sub_overflow(region.start, parentOffset, &start) ||
                    __builtin_add_overflow(start, offset, &start))
                    continue;
                AddCut(to, from.KindAt(k), start, region.length, offset, pieceEnd);
            }
        }
        return;
    }
    const int32_t worst = from.HighestKindIndex();
    if (worst >= 0) AddCut(to, from.KindAt(uint32_t(worst)), offset, pieceLength, offset, pieceEnd);
}

}  // namespace

uint32_t NewIoObjectUid() noexcept
{
    uint32_t old = g_uidCounter.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = old + 1;
        while (next == 0 || next == 0xFFFFFFFFu) ++next;
    } while (!g_uidCounter.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return next;
}

void SetIoObjectUidCounterForTest(uint32_t value) noexcept { g_uidCounter.store(value); }

CRIOStd::CRIOStd(const std::atomic<uint32_t>* validity, IRInterface* owner, CriticalSection* section) noexcept
    : m_owner(owner), m_validity(validity), m_section(section), m_uid(NewIoObjectUid())
{
}

IRInterface* CRIOStd::QueryInterface(InterfaceId id) noexcept
{
    return m_owner != nullptr ? m_owner->QueryInterface(id) : nullptr;
}

IRInterface* CRIOStd::AddRefInterface(IRInterface* part) noexcept
{
    return m_owner != nullptr ? m_owner->AddRefInterface(part) : nullptr;
}

void CRIOStd::Release() noexcept
{
    if (m_owner != nullptr) m_owner->Release();
}

bool CRIOStd::Prepare(const void* buffer, int64_t offset, uint32_t* length, bool write, CRIoStatus* status) noexcept
{
    if (m_validity == nullptr || m_validity->load(std::memory_order_acquire) != kFileObjValid)
        return CRIoStatus::SetError(status, false, kStatusInternalError);
    if (status != nullptr && CRIoStatus::CheckCanceled(status)) return false;
    if (buffer == nullptr || offset < 0) return false;
    int64_t size = m_rememberSize && !write ? m_seenSize.load(std::memory_order_relaxed) : -1;
    if (size < offset || uint64_t(size - offset) < *length) {
        size = GetSize();
        if (m_rememberSize) NoteSize(size);
    }
    if (size >= 0) {
        if (offset > size) return false;
        if (uint64_t(size - offset) < *length) *length = uint32_t(size - offset);
    }
    return *length != 0;
}

uint32_t CRIOStd::Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (!Prepare(buffer, offset, &length, false, status)) return 0;
    ScopedCriticalSectionLock lock(*m_section);
    const bool pushed =
        status != nullptr && status->tracker != nullptr && status->bufferMap.PushTop(buffer, offset, length);
    const uint32_t done = ReadImpl(buffer, offset, length, status);
    if (pushed) status->bufferMap.PopTop();
    return done;
}

uint32_t CRIOStd::Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (!Prepare(buffer, offset, &length, true, status)) return 0;
    ScopedCriticalSectionLock lock(*m_section);
    const bool pushed =
        status != nullptr && status->tracker != nullptr && status->bufferMap.PushTop(buffer, offset, length);
    const uint32_t done = WriteImpl(buffer, offset, length, status);
    if (pushed) status->bufferMap.PopTop();
    return done;
}

IRIO* CRIOStd::MapRegion(void*, int64_t, int64_t, IoRegionMapping* mapping) noexcept
{
    if (mapping != nullptr) *mapping = IoRegionMapping{};
    return nullptr;
}

int64_t CRIOStd::CollectRegions(uint32_t kind, int64_t offset, int64_t length, CRIoStatus* status) noexcept
{
    int64_t end;
    if (length < 0 || __builtin_add_overflow(offset, length, &end))
        return CRIoStatus::SetError(status, int64_t(0), kStatusInvalidParameter);
    int64_t covered = 0;
    int64_t remaining = length;
    bool firstPass = true;
    while (firstPass || remaining > 0) {
        firstPass = false;
        IoRegionMapping mapping;
        IRIO* parent = MapRegion(nullptr, offset, remaining, &mapping);
        const int64_t piece = mapping.length;
        if (piece < 0 || (remaining > 0 && piece <= 0)) {
            ReleaseIo(parent);
            return CRIoStatus::SetError(status, covered, kStatusNotSupported);
        }
        if (mapping.kind == kIoMapNoParentData) {
            ReleaseIo(parent);
            if (remaining <= 0) return CRIoStatus::SetError(status, covered, kStatusNotSupported);
        } else if (mapping.kind == kIoMapByteForByte || mapping.kind == kIoMapDerived) {
            if (mapping.parentLength >= 0) {
                if (parent == nullptr) return CRIoStatus::SetError(status, covered, kStatusNotSupported);
                CRIoStatus local;
                CRIoStatus* record = status != nullptr ? status : &local;
                // The parent reports into a tracker of its own, in its own
                // offsets; the regions are translated below.
                IoRegionsByKind fresh;
                IoRegionsByKind* callers = record->tracker;
                if (callers != nullptr) record->tracker = &fresh;
                int64_t parentCount = parent->CollectRegions(kind, mapping.parentOffset, mapping.parentLength, record);
                if (parentCount > mapping.parentLength) parentCount = mapping.parentLength;
                record->tracker = callers;
                if (callers != nullptr && mapping.parentLength > 0)
                    MoveRegions(fresh, callers, mapping.kind, offset, piece, mapping.parentOffset);
                if (record->statusCode != 0 || parentCount < mapping.parentLength) {
                    if (record->statusCode == 0) CRIoStatus::StoreError(record, kStatusReadFailed);
                    parent->Release();
                    return covered + (mapping.kind == kIoMapByteForByte && parentCount > 0 ? parentCount : 0);
                }
            }
            ReleaseIo(parent);
            if (remaining <= 0) return covered;
        } else {
            ReleaseIo(parent);
            return CRIoStatus::SetError(status, covered, kStatusNotSupported);
        }
        offset += piece;
        covered += piece;
        remaining -= piece;
    }
    return covered;
}
