#include "engine/io/chunked_file.h"

#include <new>

namespace {

constexpr uint32_t kChunkedHeaderSize = 24;
constexpr uint32_t kChunkRecordSize = 32;
// The word after the parent's uid and after each chunk's type: written 0,
// skipped when read.
constexpr size_t kReservedWord = 4;

IRIO* Reference(IRIO* parent) noexcept
{
    return parent != nullptr ? static_cast<IRIO*>(parent->AddRefInterface(parent)) : nullptr;
}

ITChunksAp<CRFileChunk>* ChunksOf(IRIO* file) noexcept
{
    return static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
}

bool AppendTo(IRIO* file, const CRFileChunk& chunk) noexcept
{
    ITChunksAp<CRFileChunk>* chunks = ChunksOf(file);
    if (chunks == nullptr) return false;
    const bool appended = chunks->AppendChunk(chunk);
    chunks->Release();
    return appended;
}

}  // namespace

CRChunkedFile::CRChunkedFile(IRIO* parent, int64_t declaredSize) noexcept
    : m_parent(Reference(parent)),
      m_chunks(static_cast<IRObj*>(this), Section()),
      m_exporter(this),
      m_stored(ValidityMarker(), static_cast<IRObj*>(this), Section(), m_parent, &m_chunks),
      m_expanded(ValidityMarker(), static_cast<IRObj*>(this), Section(), m_parent, &m_chunks),
      m_sized(ValidityMarker(), static_cast<IRObj*>(this), Section(), m_parent, &m_chunks,
              declaredSize < 0 ? -1 : declaredSize)
{
}

CRChunkedFile::~CRChunkedFile()
{
    DestroyBase();
    if (m_parent != nullptr) m_parent->Release();
}

IRInterface* CRChunkedFile::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRIO:
        return static_cast<IRIO*>(&m_sized);
    case IID_IRIOChunkedCompressed:
        return static_cast<IRIO*>(&m_expanded);
    case IID_IRIOChunkedDirect:
        return static_cast<IRIO*>(&m_stored);
    case IID_ChunksFile:
        return &m_chunks;
    case IID_IRFileObjDefsExporter:
        return &m_exporter;
    default:
        return CRFileObj::GetInterface(id);
    }
}

bool CRChunkedFile::ProvidesDynInfo(InfoId id) noexcept
{
    return id == DI_PARENTS || id == DI_SIZE || id == DI_PART_SIZE || id == DI_PART_PAR_OFS;
}

bool CRChunkedFile::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    if (!writer->ExportObject(m_parent)) return false;
    CADynArray<CRFileChunk> chunks;
    if (!m_chunks.Snapshot(&chunks)) return false;
    const uint64_t payload = kChunkedHeaderSize + uint64_t(chunks.Count()) * kChunkRecordSize;
    if (payload > UINT32_MAX) return false;
    const int64_t size = m_sized.GetSize();
    writer->WriteRecord(kObjDefChunkedFile, uint32_t(payload), uid, CBufRef());
    ByteWriter& bytes = writer->Bytes();
    bytes.WriteU32(m_parent->GetUid());
    bytes.WriteU32(0);
    bytes.WriteI64(size);
    bytes.WriteI64(size);  // valid length
    for (const CRFileChunk& chunk : chunks) {
        bytes.WriteU32(chunk.type);
        bytes.WriteU32(0);
        bytes.WriteI64(chunk.parentOffset);
        bytes.WriteI64(chunk.storedLength);
        bytes.WriteI64(chunk.length);
    }
    return bytes.Ok();
}

IRIO* CreateChunkedFile(IRIO* parent, int64_t declaredSize) noexcept
{
    auto* object = new (std::nothrow) CRChunkedFile(parent, declaredSize);
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr && object->Constructed()));
}

IRIO* CreateChunkedFileRange(IRIO* parent, int64_t offset, int64_t size) noexcept
{
    return CreateChunkedFileRange(parent, offset, size, size);
}

IRIO* CreateChunkedFileRange(IRIO* parent, int64_t offset, int64_t size, int64_t declaredSize) noexcept
{
    if (declaredSize < size) return nullptr;
    IRIO* file = CreateChunkedFile(parent, declaredSize);
    if (file == nullptr) return nullptr;
    if (!AppendTo(file, CRFileChunk{kChunkStored, offset, size, size, 0, 0})) {
        file->Release();
        return nullptr;
    }
    return file;
}

IRIO* CreateZeroTailFile(IRIO* source, int64_t validLength) noexcept
{
    if (source == nullptr) return nullptr;
    const int64_t size = source->GetSize();
    if (size < 0 || validLength < 0 || validLength > size) return nullptr;
    IRIO* file = CreateChunkedFile(source, size);
    if (file == nullptr) return nullptr;
    const int64_t tail = size - validLength;
    if (!AppendTo(file, CRFileChunk{kChunkStored, 0, validLength, validLength, 0, 0}) ||
        !AppendTo(file, CRFileChunk{kChunkZeroFilled, validLength, tail, tail, 0, 0})) {
        file->Release();
        return nullptr;
    }
    return file;
}

IRIO* ImportChunkedFileDef(CRFileObjDefImporter* importer, void* context) noexcept
{
    if (importer == nullptr) return nullptr;
    ByteReader payload = importer->CurrentPayload();
    if (payload.Size() < kChunkedHeaderSize || (payload.Size() - kChunkedHeaderSize) % kChunkRecordSize != 0)
        return nullptr;
    const uint32_t parentUid = payload.ReadU32();
    payload.Skip(kReservedWord);
    const int64_t size = payload.ReadI64();
    const int64_t validLength = payload.ReadI64();
    if (payload.Failed() || size < 0 || validLength < 0 || validLength > size) return nullptr;
    IRIO* parent = importer->ResolveObject(context, parentUid);
    if (parent == nullptr) return nullptr;
    IRIO* file = CreateChunkedFile(parent, size);
    parent->Release();
    if (file == nullptr) return nullptr;
    ITChunksAp<CRFileChunk>* chunks = ChunksOf(file);
    bool ok = chunks != nullptr;
    while (ok && payload.Remaining() != 0) {
        CRFileChunk chunk{};
        chunk.type = payload.ReadU32();
        payload.Skip(kReservedWord);
        chunk.parentOffset = payload.ReadI64();
        chunk.storedLength = payload.ReadI64();
        chunk.length = payload.ReadI64();
        // The list itself refuses negative values and sums past the range.
        ok = payload.Ok() && IsKnownChunkType(chunk.type) && chunks->AppendChunk(chunk);
    }
    if (chunks != nullptr) chunks->Release();
    if (!ok) {
        file->Release();
        return nullptr;
    }
    if (validLength < size) {
        IRIO* tailed = CreateZeroTailFile(file, validLength);
        file->Release();
        return tailed;
    }
    return file;
}
