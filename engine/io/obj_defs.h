// Definitions streams: an I/O object built on other I/O objects writes a
// definition of itself, its sub-objects first, and the importer rebuilds
// the whole graph of objects from such a stream.
//
// Record (little-endian, records follow each other without gaps):
//   0  32-bit type
//   4  32-bit payload length (the bytes after the header)
//   8  32-bit value: the uid of the object the record defines
//   12 payload
// Types: 1 a reference to the object defined earlier under the uid in the
// 4-byte payload; 16 filled object; 17 memory object (its content; empty:
// an empty object); 18 chunked file; 19 volume set. The payload of each type
// belongs to the class that writes it. The last record defines the root.
//
// The stream is outside data: the importer checks every length before it
// reads, the per-type readers refuse what does not describe a valid object,
// and nothing is allocated beyond what the stream itself holds. Writer and
// importer are used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/typed_array.h"

constexpr uint32_t kObjDefHeaderSize = 12;
constexpr uint32_t kObjDefReference = 1;
constexpr uint32_t kObjDefFilled = 16;
constexpr uint32_t kObjDefMemory = 17;
constexpr uint32_t kObjDefChunkedFile = 18;
constexpr uint32_t kObjDefVolumeSet = 19;

class CRFileObjDefsWriter;

// Interface 0x20020 of an object that can define itself.
class IRFileObjDefsExporter : public IRInterface {
public:
    // Slot 3: writes the records of the object `uid` (its own uid), its
    // sub-objects first through ExportObject.
    virtual bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept = 0;

protected:
    ~IRFileObjDefsExporter() = default;
};

class CRFileObjDefsWriter {
public:
    CRFileObjDefsWriter() noexcept = default;
    virtual ~CRFileObjDefsWriter() = default;

    CRFileObjDefsWriter(const CRFileObjDefsWriter&) = delete;
    CRFileObjDefsWriter& operator=(const CRFileObjDefsWriter&) = delete;

    // Appends the header and then the first part of the payload (when not
    // empty); the payload length covers the whole payload, the rest follows
    // through AppendData.
    bool WriteRecord(uint32_t type, uint32_t payloadLength, uint32_t uid, CBufRef firstPart) noexcept;
    bool AppendData(CBufRef data) noexcept;
    // The writer of the current record's payload fields.
    ByteWriter& Bytes() noexcept { return m_bytes; }

    // Writes an object once: true at once when its uid was written before;
    // an object of positive size through its exporter (or ExportOther), one
    // of size 0 or less as an empty type-17 record. The uid is remembered on
    // success.
    bool ExportObject(IRIO* object) noexcept;
    // A type-1 record under `uid` naming the parent (exported first).
    bool AddParentRef(uint32_t uid, IRIO* parent) noexcept;

    const uint8_t* Data() const noexcept { return m_stream.Data(); }
    uint32_t Size() const noexcept { return m_stream.Count(); }
    bool Failed() const noexcept { return m_bytes.Failed(); }

protected:
    // For objects without an exporter; such an object cannot be defined by
    // this writer, so the export fails.
    virtual bool ExportOther(uint32_t uid, IRIO* object) noexcept;

private:
    bool WasExported(uint32_t uid) const noexcept;

    CTypedArray<> m_stream;
    ByteWriter m_bytes{m_stream};
    CADynArray<uint32_t> m_exported;
};

class CRFileObjDefImporter {
public:
    // The stream is not copied; it must outlive the importer.
    CRFileObjDefImporter(const void* stream, uint32_t size) noexcept;
    virtual ~CRFileObjDefImporter();

    CRFileObjDefImporter(const CRFileObjDefImporter&) = delete;
    CRFileObjDefImporter& operator=(const CRFileObjDefImporter&) = delete;

    // Builds every record in order; the root (the last object built) with
    // a new reference, or null for an empty or malformed stream or when a
    // record cannot be built.
    IRIO* Import(void* context) noexcept;

    // Slot 0: the object of the current record with a new reference, or
    // null: by type through the readers of the classes.
    virtual IRIO* BuildObject(void* context) noexcept;

    // The object already built under the uid, with a new reference, or null.
    IRIO* ResolveObject(void* context, uint32_t uid) noexcept;

    // The current record: its bytes (header included) and parts.
    CBufRef CurrentRecord() const noexcept { return CBufRef(m_record, m_recordLength); }
    uint32_t CurrentType() const noexcept { return m_type; }
    uint32_t CurrentUid() const noexcept { return m_uid; }
    // A reader over the current record's payload.
    ByteReader CurrentPayload() const noexcept;

private:
    const uint8_t* m_stream;
    uint32_t m_size;
    const uint8_t* m_record = nullptr;
    uint32_t m_recordLength = 0;
    uint32_t m_type = 0;
    uint32_t m_uid = 0;
    CTHashMap<uint32_t, IRIO*> m_objects{117, 10};  // one reference each
    IRIO* m_last = nullptr;                         // held by the map
};

// The IRFileObjDefsExporter part of an object: its reference slots forward
// to the object, ExportDefinition to the object's own ExportDefinition.
template <class Owner>
class CTDefsExporterPart : public CTIfRedirector<IRFileObjDefsExporter> {
public:
    explicit CTDefsExporterPart(Owner* owner) noexcept
        : CTIfRedirector<IRFileObjDefsExporter>(static_cast<IRObj*>(owner)), m_object(owner)
    {
    }

    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept override
    {
        return writer != nullptr && m_object->ExportDefinition(uid, writer);
    }

private:
    Owner* m_object;
};
