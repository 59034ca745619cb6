#include "engine/ntfs/ntfs_attr.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/io/chunked_file.h"
#include "engine/ntfs/run_pair.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"

namespace {

IRIO* Ref(IRIO* io) noexcept { return io != nullptr ? static_cast<IRIO*>(io->AddRefInterface(io)) : nullptr; }

}  // namespace

bool HoldAttrDesc(const SNtfsAttrDesc& from, SNtfsAttrHeld* to) noexcept
{
    to->desc = from;
    const uint32_t n = from.nameLength < 255 ? from.nameLength : 255;
    for (uint32_t i = 0; i < n; ++i) to->name[i] = char16_t(Le16(from.name + 2 * i));
    to->name[n] = 0;
    to->desc.name = reinterpret_cast<const uint8_t*>(to->name);
    to->desc.nameLength = n;
    to->value = nullptr;
    if (from.nonResHeader != nullptr) {
        const uint32_t h =
            from.headerLength < kNonResidentWithCompressed ? from.headerLength : kNonResidentWithCompressed;
        std::memset(to->header, 0, sizeof to->header);
        std::memcpy(to->header, from.nonResHeader - kAhCommonSize, h);
        to->desc.nonResHeader = to->header + kAhCommonSize;
        to->desc.headerLength = h;
        to->desc.value = nullptr;  // the mapping pairs are decoded as extents arrive
        to->desc.valueLength = 0;
        return true;
    }
    to->desc.nonResHeader = nullptr;
    if (from.valueLength > 0) {
        to->value = static_cast<uint8_t*>(std::malloc(from.valueLength));
        if (to->value == nullptr) return false;
        std::memcpy(to->value, from.value, from.valueLength);
    }
    to->desc.value = to->value;
    return true;
}

void FreeAttrDesc(SNtfsAttrHeld* held) noexcept
{
    std::free(held->value);
    held->value = nullptr;
}

// ---- Resident ----

CRNtfsAttrRes::CRNtfsAttrRes(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc) noexcept
    : m_info(this), m_exporter(this), m_context(context)
{
    if (context.mftData != nullptr) {
        m_held_io = Ref(context.mftData);
        m_mode = 2;
        for (uint32_t i = 0; context.regions != nullptr && i < context.regions->Count(); ++i) {
            const RegionList& list = context.regions->ListAt(i);
            for (uint32_t j = 0; j < list.Count(); ++j) m_regions.Add(context.regions->KindAt(i), list.At(j));
        }
    } else {
        m_held_io = Ref(context.volume);
        m_mode = 1;
    }
    m_constructed = desc.type != 0 && HoldAttrDesc(desc, &m_held);
}

CRNtfsAttrRes::~CRNtfsAttrRes()
{
    DestroyBase();
    if (m_mapped != nullptr) m_mapped->Release();
    if (m_held_io != nullptr) m_held_io->Release();
    FreeAttrDesc(&m_held);
}

IRInterface* CRNtfsAttrRes::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRIOAttrView:
        return IoPart();
    case IID_IRNtfsAttrInfo:
        return &m_info;
    case IID_IRFileObjDefsExporter:
        return &m_exporter;
    default:
        return CTFileStd<CRIOStd>::GetInterface(id);
    }
}

bool CRNtfsAttrRes::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    if (!EnsureMapped()) return false;
    auto* exporter = static_cast<IRFileObjDefsExporter*>(m_mapped->QueryInterface(IID_IRFileObjDefsExporter));
    if (exporter == nullptr) return false;
    const bool ok = writer->ExportObject(m_held_io) && exporter->ExportDefinition(uid, writer);
    exporter->Release();
    return ok;
}

uint32_t CRNtfsAttrRes::GetAccessMode() noexcept
{
    return m_mode.load() == 1 ? kIoAccessRead : kIoAccessRead | kIoAccessWrite;
}

bool CRNtfsAttrRes::EnsureMapped() noexcept
{
    ScopedSpinLock lock(&m_lock);
    if (m_mode.load() == 3) return true;
    if (m_mode.load() != 2 || m_context.recordSize == 0 || m_context.recordNumber < 0) return false;
    const uint32_t length = m_held.desc.valueLength;
    IRIO* mapped = CreateChunkedFile(m_held_io, length);
    if (mapped == nullptr) return false;
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(mapped->QueryInterface(IID_ChunksFile));
    bool ok = chunks != nullptr;
    ok = ok && ForEachPiece([&](int64_t, int64_t parent, int64_t piece) {
             return chunks->AppendChunk(CRFileChunk{kChunkStored, parent, piece, piece, 0, 0});
         });
    if (chunks != nullptr) chunks->Release();
    if (!ok) {
        mapped->Release();
        return false;
    }
    m_mapped = mapped;
    m_mode = 3;
    return true;
}

template <class Piece>
bool CRNtfsAttrRes::ForEachPiece(Piece piece) const noexcept
{
    if (m_context.recordSize == 0 || m_context.recordNumber < 0 ||
        uint64_t(m_context.recordNumber) > uint64_t(INT64_MAX) / m_context.recordSize)
        return false;
    const int64_t base = int64_t(m_context.recordSize) * m_context.recordNumber;
    const uint64_t start = m_held.desc.valueOffset, end = start + m_held.desc.valueLength;
    const uint64_t usa = m_context.sequenceOffset;
    uint64_t at = start;
    while (at < end) {
        const uint64_t sectorEnd = (at / 512 + 1) * 512;
        int64_t parent;
        uint64_t length;
        if (at >= sectorEnd - 2) {
            // The sector's last word lives in the update sequence array.
            const uint64_t sector = at / 512;
            parent = base + int64_t(usa + 2 * (sector + 1) + (at - (sectorEnd - 2)));
            length = sectorEnd - at;
        } else {
            parent = base + int64_t(at);
            length = sectorEnd - 2 - at;
        }
        if (length > end - at) length = end - at;
        if (!piece(int64_t(at - start), parent, int64_t(length))) return false;
        at += length;
    }
    return true;
}

void CRNtfsAttrRes::ReportRegions(uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) const noexcept
{
    if (status == nullptr || status->tracker == nullptr || m_regions.Count() == 0) return;
    const int64_t readEnd = offset + int64_t(length);
    ForEachPiece([&](int64_t valueAt, int64_t parent, int64_t piece) {
        const int64_t from = valueAt > offset ? valueAt : offset;
        const int64_t to = valueAt + piece < readEnd ? valueAt + piece : readEnd;
        for (uint32_t i = 0; from < to && i < m_regions.Count(); ++i) {
            const RegionList& list = m_regions.ListAt(i);
            for (uint32_t j = 0; j < list.Count(); ++j) {
                // The region in the value's offsets, cut to this piece of the read.
                const IoRegion& r = list.At(j);
                const int64_t a = r.start - parent + valueAt, b = a + r.length;
                const int64_t lo = a > from ? a : from, hi = b < to ? b : to;
                if (lo < hi) AddIoRegion(status, m_regions.KindAt(i), buffer + (lo - offset), uint32_t(hi - lo));
            }
        }
        return true;
    });
}

IRIO* CRNtfsAttrRes::MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping != nullptr) *mapping = IoRegionMapping{};
    if (!EnsureMapped()) return nullptr;
    return m_mapped->MapRegion(context, offset, length, mapping);
}

uint32_t CRNtfsAttrRes::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (m_mode.load() == 3) return m_mapped->Read(buffer, offset, length, status);
    const uint64_t size = m_held.desc.valueLength;
    if (uint64_t(offset) >= size) return 0;
    const uint64_t n = size - uint64_t(offset) < length ? size - uint64_t(offset) : length;
    std::memcpy(buffer, m_held.value + offset, size_t(n));
    ReportRegions(static_cast<uint8_t*>(buffer), offset, uint32_t(n), status);
    return uint32_t(n);
}

uint32_t CRNtfsAttrRes::WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    if (!EnsureMapped()) return 0;
    const uint32_t written = m_mapped->Write(buffer, offset, length, status);
    if (uint64_t(offset) < m_held.desc.valueLength && written > 0) {
        const uint64_t n =
            m_held.desc.valueLength - uint64_t(offset) < written ? m_held.desc.valueLength - uint64_t(offset) : written;
        std::memcpy(m_held.value + offset, buffer, size_t(n));
    }
    return written;
}

// ---- Non-resident ----

CRNtfsAttrNonRes::CRNtfsAttrNonRes(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc) noexcept
    : m_info(this),
      m_nonRes(this),
      m_exporter(this),
      m_context(context),
      m_volume(Ref(context.volume)),
      m_chunks(static_cast<IRObj*>(this), CRFileObj::Section()),
      m_expanded(ValidityMarker(), static_cast<IRObj*>(this), CRFileObj::Section(), m_volume, &m_chunks),
      m_mask(context.messageMask)
{
    SNtfsNonResHeader h;
    if (m_volume == nullptr || !ReadNonResHeader(desc, &h) || !HoldAttrDesc(desc, &m_held)) return;
    m_realSize = h.dataSize;
    m_initialized = h.initializedSize;
    AddExtent(desc);
    if (m_realSize < m_initialized) {
        Flag(kAttrErrInitialized, 47873, m_initialized, m_realSize, false);
        m_initialized = m_realSize;
        PutLe64(m_held.desc.nonResHeader + kNrInitialized, m_realSize);
    }
    m_constructed = context.clusterSize != 0;
}

CRNtfsAttrNonRes::~CRNtfsAttrNonRes()
{
    DestroyBase();
    if (m_volume != nullptr) m_volume->Release();
    FreeAttrDesc(&m_held);
}

IRInterface* CRNtfsAttrNonRes::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRIOAttrView:
        return IoPart();
    case IID_ChunksFile:
        return &m_chunks;
    case IID_IRNtfsAttrInfo:
        return &m_info;
    case IID_IRNtfsAttrInfoNonRes:
        return &m_nonRes;
    case IID_IRFileObjDefsExporter:
        return &m_exporter;
    default:
        return CTFileStd<CRIOStd>::GetInterface(id);
    }
}

bool CRNtfsAttrNonRes::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    if (!writer->ExportObject(m_volume)) return false;
    CADynArray<CRFileChunk> chunks;
    if (!m_chunks.Snapshot(&chunks)) return false;
    const uint64_t payload = 24 + uint64_t(chunks.Count()) * 32;
    if (payload > UINT32_MAX) return false;
    writer->WriteRecord(kObjDefChunkedFile, uint32_t(payload), uid, CBufRef());
    ByteWriter& bytes = writer->Bytes();
    bytes.WriteU32(m_volume->GetUid());
    bytes.WriteU32(0);
    bytes.WriteI64(m_realSize);
    bytes.WriteI64(m_initialized < 0 ? 0 : m_initialized);
    for (const CRFileChunk& chunk : chunks) {
        bytes.WriteU32(chunk.type);
        bytes.WriteU32(0);
        bytes.WriteI64(chunk.parentOffset);
        bytes.WriteI64(chunk.storedLength);
        bytes.WriteI64(chunk.length);
    }
    return bytes.Ok();
}

void CRNtfsAttrNonRes::Flag(uint32_t flag, uint32_t message, int64_t a2, int64_t a3, bool hexPosition) noexcept
{
    m_errors |= flag;
    if ((m_mask & flag) == 0) return;
    const uint32_t kind = (message == 47874 || (message >= 47877 && message <= 47881)) ? 0x4004 : 0x4002;
    CAFmtArg id, second, third;
    id.SetInt64(m_context.recordNumber, 0, kFmtSigned);
    second.SetInt64(a2, 0, hexPosition ? (kFmtHexUpper | kFmtUnsigned) : kFmtSigned);
    third.SetInt64(a3, 0, kFmtSigned);
    if (message == 47882)
        LogMessageArg1(kind, GetEngineText(message), id);
    else if ((message >= 47877 && message <= 47881) || message == 47874)
        TraceW2(kind, GetEngineText(message), id, second);
    else
        TraceW3(kind, GetEngineText(message), id, second, third);
}

bool CRNtfsAttrNonRes::Append(uint32_t type, int64_t position, int64_t stored, int64_t covered) noexcept
{
    return m_chunks.AppendChunk(CRFileChunk{type, position, stored, covered, 0, 0});
}

void CRNtfsAttrNonRes::DropHeld() noexcept
{
    m_heldRuns.RemoveAll();
    m_heldData = m_heldSparse = 0;
}

void CRNtfsAttrNonRes::FlushUnit() noexcept
{
    const int64_t unit = 16 * int64_t(m_context.clusterSize);
    const int64_t whole = m_heldData / unit * unit;
    const int64_t partial = m_heldData - whole;
    int64_t plainLeft = whole;
    bool firstPiece = true;
    const uint32_t count = m_heldRuns.Count();
    // Pieces of the compressed unit, gathered to mark the last one.
    CADynArray<HeldRun> pieces;
    for (uint32_t i = 0; i < count; ++i) {
        HeldRun run = m_heldRuns.Items()[i];
        if (plainLeft > 0) {
            const int64_t n = run.length < plainLeft ? run.length : plainLeft;
            Append(kChunkStored, run.position, n, n);
            plainLeft -= n;
            run.position += n;
            run.length -= n;
        }
        if (run.length > 0) pieces.Append(run);
    }
    for (uint32_t i = 0; i < pieces.Count(); ++i) {
        const HeldRun& p = pieces.Items()[i];
        const bool last = i + 1 == pieces.Count();
        Append(last ? kChunkCompressed : kChunkCompressedAlt, p.position, p.length, firstPiece ? unit : 0);
        firstPiece = false;
    }
    // Sparse bytes beyond the compressed unit (all of them when the data is
    // a whole number of units) read as zeros.
    int64_t hole = m_heldSparse;
    if (partial != 0) hole -= unit - partial;
    if (hole > 0) Append(kChunkZeroFilled, 0, 0, hole);
    DropHeld();
}

bool CRNtfsAttrNonRes::AddRun(Mode mode, int64_t position, int64_t length, bool sparse, uint64_t pairOffset) noexcept
{
    switch (mode) {
    case Mode::Plain:
        if (sparse) {
            // A sparse run of an uncompressed attribute is a hole; it is
            // flagged only when the attribute does not say it is sparse.
            if ((m_held.desc.flags & 0x8000) == 0)
                Flag(kAttrErrSparseUncompressed, 47880, int64_t(pairOffset), 0, true);
            return Append(kChunkZeroFilled, 0, 0, length);
        }
        return Append(kChunkStored, position, length, length);
    case Mode::BadClusters:
        return sparse ? Append(kChunkZeroFilled, 0, 0, length) : Append(kChunkStored, position, length, length);
    case Mode::Compressed: {
        const int64_t unit = 16 * int64_t(m_context.clusterSize);
        if (sparse) {
            m_heldSparse += length;
        } else {
            if (m_heldSparse > 0) {
                Flag(kAttrErrAfterSparse, 47881, int64_t(pairOffset), 0, true);
                return false;
            }
            m_heldData += length;
            if (!m_heldRuns.Append(HeldRun{position, length})) return false;
        }
        if ((m_heldData + m_heldSparse) % unit == 0) FlushUnit();
        return true;
    }
    }
    return false;
}

bool CRNtfsAttrNonRes::AddExtent(const SNtfsAttrDesc& desc) noexcept
{
    SNtfsNonResHeader h;
    if (!ReadNonResHeader(desc, &h)) return false;
    const uint32_t cluster = m_context.clusterSize;
    if (cluster == 0) return false;
    Mode mode = Mode::Plain;
    const bool compressedFlag = (m_held.desc.flags & 0x00FF) != 0;
    if (compressedFlag) {
        if (h.compressionUnit != 4) {
            Flag(kAttrErrEngine, 47874, h.compressionUnit, 0, false);
            return false;
        }
        mode = Mode::Compressed;
    } else if (m_context.recordNumber == 8 && desc.type == kAttrData && desc.nameLength == 4 &&
               std::memcmp(desc.name, "$\0B\0a\0d\0", 8) == 0) {
        mode = Mode::BadClusters;
    }
    const int64_t listEnd = m_chunks.End(ChunkView::Expanded) + m_heldData + m_heldSparse;
    const int64_t nextVcn = listEnd / int64_t(cluster);
    if (nextVcn != h.startVcn) Flag(kAttrErrStartVcn, 47875, nextVcn, h.startVcn, false);
    SRunCursor cursor{desc.value, desc.valueLength};
    int64_t lcn = 0;
    // The bytes the list covers with what is held; every run must keep it
    // within 64 bits.
    int64_t covered = listEnd;
    while (cursor.remaining > 0) {
        SRunPair pair;
        const uint64_t pairOffset = uint64_t(cursor.bytes - desc.value);
        const int8_t size = DecodeRunPair(cursor, &pair);
        if (size <= 0) break;
        if (uint64_t(size) > cursor.remaining) {
            Flag(kAttrErrEndOfRuns, 47877, int64_t(pairOffset), 0, true);
            break;
        }
        cursor.bytes += size;
        cursor.remaining -= uint64_t(size);
        if (pair.overLong) Flag(kAttrErrLongField, 47878, int64_t(pairOffset), 0, true);
        bool sparse = pair.sparse;
        int64_t newLcn = lcn;
        if (!sparse) {
            if (__builtin_add_overflow(lcn, pair.delta, &newLcn)) {
                Flag(kAttrErrEndOfRuns, 47877, int64_t(pairOffset), 0, true);
                break;
            }
            if (newLcn == -1)
                sparse = true;
            else
                lcn = newLcn;
        }
        int64_t position = 0, length = 0;
        if (pair.length > uint64_t(INT64_MAX) / cluster ||
            (!sparse && __builtin_mul_overflow(lcn, int64_t(cluster), &position))) {
            Flag(kAttrErrEndOfRuns, 47877, int64_t(pairOffset), 0, true);
            break;
        }
        length = int64_t(pair.length) * int64_t(cluster);
        if (!sparse && position < 0) {
            Flag(kAttrErrNegative, 47879, int64_t(pairOffset), 0, true);
            break;
        }
        int64_t runEnd = 0;
        if (__builtin_add_overflow(covered, length, &covered) ||
            (!sparse && __builtin_add_overflow(position, length, &runEnd))) {
            Flag(kAttrErrEndOfRuns, 47877, int64_t(pairOffset), 0, true);
            break;
        }
        if (!AddRun(mode, sparse ? 0 : position, length, sparse, pairOffset)) {
            DropHeld();
            break;
        }
    }
    const int64_t endVcn = (m_chunks.End(ChunkView::Expanded) + m_heldData + m_heldSparse) / int64_t(cluster);
    if (endVcn - 1 != h.lastVcn) Flag(kAttrErrLastVcn, 47876, endVcn - 1, h.lastVcn, false);
    return true;
}

void CRNtfsAttrNonRes::Finish() noexcept
{
    if (m_heldRuns.Count() > 0 || m_heldSparse > 0) {
        Flag(kAttrErrDraft, 47882, 0, 0, false);
        DropHeld();
    }
    SNtfsNonResHeader h;
    if (ReadNonResHeader(m_held.desc, &h)) {
        const int64_t end = m_chunks.End(ChunkView::Expanded);
        if (end != h.allocatedSize) Flag(kAttrErrAllocated, 47883, end, h.allocatedSize, false);
    }
}

IRIO* CRNtfsAttrNonRes::MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping == nullptr) return nullptr;
    if (offset >= 0 && offset >= m_initialized && offset < m_realSize) {
        *mapping = IoRegionMapping{};
        const int64_t runsEnd = m_expanded.GetSize();
        const int64_t end = runsEnd < m_realSize ? runsEnd : m_realSize;
        if (offset >= end) return nullptr;
        mapping->kind = kIoMapNoParentData;
        mapping->length = length < end - offset ? length : end - offset;
        return nullptr;
    }
    if (offset >= 0 && offset < m_initialized && length > m_initialized - offset) length = m_initialized - offset;
    return m_expanded.MapRegion(context, offset, length, mapping);
}

uint32_t CRNtfsAttrNonRes::ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    const int64_t valid = m_initialized - offset;
    const uint32_t n = valid <= 0 ? 0 : (uint64_t(valid) < length ? uint32_t(valid) : length);
    const uint32_t got = n > 0 ? m_expanded.Read(buffer, offset, n, status) : 0;
    if (got != n) return got;
    std::memset(static_cast<uint8_t*>(buffer) + n, 0, length - n);
    return length;
}

uint32_t CRNtfsAttrNonRes::WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    const int64_t valid = m_initialized - offset;
    const uint32_t n = valid <= 0 ? 0 : (uint64_t(valid) < length ? uint32_t(valid) : length);
    return n > 0 ? m_expanded.Write(buffer, offset, n, status) : 0;
}

IRIO* CreateNtfsAttr(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc, const char16_t** heldName) noexcept
{
    IRIO* io = nullptr;
    const char16_t* name = nullptr;
    if (desc.nonResHeader == nullptr) {
        auto* a = new (std::nothrow) CRNtfsAttrRes(context, desc);
        if (a == nullptr) return nullptr;
        name = a->HeldName();
        io = static_cast<IRIO*>(TakeInterface(a, IID_IRIO, a->Constructed()));
    } else {
        auto* a = new (std::nothrow) CRNtfsAttrNonRes(context, desc);
        if (a == nullptr) return nullptr;
        name = a->HeldName();
        io = static_cast<IRIO*>(TakeInterface(a, IID_IRIO, a->Constructed()));
    }
    if (heldName != nullptr) *heldName = io != nullptr ? name : nullptr;
    return io;
}

IRNtfsAttrInfo* CreateNtfsAttrRes(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc) noexcept
{
    auto* a = new (std::nothrow) CRNtfsAttrRes(context, desc);
    return a != nullptr ? static_cast<IRNtfsAttrInfo*>(TakeInterface(a, IID_IRNtfsAttrInfo, a->Constructed()))
                        : nullptr;
}
