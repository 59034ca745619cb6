#include "engine/io/obj_defs.h"

#include "engine/io/chunked_file.h"
#include "engine/io/filled_io.h"
#include "engine/io/memory_io.h"
#include "engine/io/vol_set_io.h"

// ---- Writer ---------------------------------------------------------------------

bool CRFileObjDefsWriter::WriteRecord(uint32_t type, uint32_t payloadLength, uint32_t uid, CBufRef firstPart) noexcept
{
    m_bytes.WriteU32(type);
    m_bytes.WriteU32(payloadLength);
    m_bytes.WriteU32(uid);
    if (firstPart.size != 0) m_bytes.WriteBytes(firstPart.data, firstPart.size);
    return m_bytes.Ok();
}

bool CRFileObjDefsWriter::AppendData(CBufRef data) noexcept { return m_bytes.WriteBytes(data.data, data.size); }

bool CRFileObjDefsWriter::WasExported(uint32_t uid) const noexcept
{
    for (uint32_t exported : m_exported) {
        if (exported == uid) return true;
    }
    return false;
}

bool CRFileObjDefsWriter::ExportOther(uint32_t, IRIO*) noexcept { return false; }

bool CRFileObjDefsWriter::ExportObject(IRIO* object) noexcept
{
    if (object == nullptr || m_bytes.Failed()) return false;
    const uint32_t uid = object->GetUid();
    if (WasExported(uid)) return true;
    bool done;
    if (object->GetSize() > 0) {
        IRInterface* found = object->QueryInterface(IID_IRFileObjDefsExporter);
        if (found != nullptr) {
            done = static_cast<IRFileObjDefsExporter*>(found)->ExportDefinition(uid, this);
            found->Release();
        } else {
            done = ExportOther(uid, object);
        }
    } else {
        done = WriteRecord(kObjDefMemory, 0, uid, CBufRef());
    }
    done = done && m_bytes.Ok();
    if (done && !m_exported.Append(uid)) done = false;
    return done;
}

bool CRFileObjDefsWriter::AddParentRef(uint32_t uid, IRIO* parent) noexcept
{
    if (parent == nullptr || !ExportObject(parent)) return false;
    const uint32_t parentUid = parent->GetUid();
    WriteRecord(kObjDefReference, 4, uid, CBufRef());
    return m_bytes.WriteU32(parentUid);
}

// ---- Importer ---------------------------------------------------------------------

CRFileObjDefImporter::CRFileObjDefImporter(const void* stream, uint32_t size) noexcept
    : m_stream(static_cast<const uint8_t*>(stream)), m_size(stream != nullptr ? size : 0)
{
}

CRFileObjDefImporter::~CRFileObjDefImporter()
{
    HashMapPos position = kHashMapStart;
    while (IRIO** object = m_objects.Next(position, nullptr)) {
        if (*object != nullptr) (*object)->Release();
    }
    m_objects.Destroy();
}

ByteReader CRFileObjDefImporter::CurrentPayload() const noexcept
{
    if (m_record == nullptr || m_recordLength < kObjDefHeaderSize) return ByteReader();
    return ByteReader(m_record + kObjDefHeaderSize, m_recordLength - kObjDefHeaderSize);
}

IRIO* CRFileObjDefImporter::ResolveObject(void*, uint32_t uid) noexcept
{
    IRIO** found = m_objects.Find(uid);
    if (found == nullptr || *found == nullptr) return nullptr;
    return static_cast<IRIO*>((*found)->AddRefInterface(*found));
}

IRIO* CRFileObjDefImporter::BuildObject(void* context) noexcept
{
    switch (m_type) {
    case kObjDefReference: {
        ByteReader payload = CurrentPayload();
        if (payload.Size() != 4) return nullptr;
        return ResolveObject(context, payload.ReadU32());
    }
    case kObjDefFilled:
        return ImportFilledIoDef(this, context);
    case kObjDefMemory:
        return ImportMemoryIoDef(this, context);
    case kObjDefChunkedFile:
        return ImportChunkedFileDef(this, context);
    case kObjDefVolumeSet:
        return ImportVolumeSetDef(this, context);
    default:
        return nullptr;
    }
}

IRIO* CRFileObjDefImporter::Import(void* context) noexcept
{
    if (m_stream == nullptr || m_size == 0) return nullptr;
    ByteReader stream(m_stream, m_size);
    while (true) {
        if (stream.Remaining() == 0)
            return m_last != nullptr ? static_cast<IRIO*>(m_last->AddRefInterface(m_last)) : nullptr;
        const size_t start = stream.Position();
        const uint32_t type = stream.ReadU32();
        const uint32_t payloadLength = stream.ReadU32();
        const uint32_t uid = stream.ReadU32();
        if (stream.Failed() || !stream.Skip(payloadLength))
            return nullptr;  // a cut header or a payload longer than the rest
        m_record = m_stream + start;
        m_recordLength = kObjDefHeaderSize + payloadLength;
        m_type = type;
        m_uid = uid;
        IRIO* built = BuildObject(context);
        if (built == nullptr) return nullptr;
        bool isNew = false;
        auto* node = m_objects.FindOrInsert(uid, &isNew);
        if (node == nullptr) {
            built->Release();
            return nullptr;
        }
        if (!isNew && node->Value() != nullptr) node->Value()->Release();
        node->Value() = built;
        m_last = built;
    }
}
