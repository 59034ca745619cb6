// Object definitions at the drive level: writing the definition of a drive
// object's I/O into a stream and rebuilding the object graph from one.
//
// The record framing, the writer and the importer of the file objects
// (types 1 and 16 to 19) live with the I/O objects (engine/io/obj_defs.h).
// The drive importer adds the record types of the RAID objects, 20 (mirror)
// and 21 (block RAID), whose readers the RAID construction code installs;
// until one is installed such a record makes the import fail, like any
// other type the importer cannot build.
//
// A stream is outside data: the whole stream must fit the importer's
// 32-bit sizes (checked in 64 bits before anything is read), every record's
// length is checked against the bytes left, and a short, malformed or
// unbuildable record rebuilds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/io/irio.h"
#include "engine/io/obj_defs.h"
#include "engine/runtime/typed_array.h"

constexpr uint32_t kObjDefMirror = 20;
constexpr uint32_t kObjDefBlockRaid = 21;

// Reader of one RAID record type: the object of the importer's current
// record with a new reference, or null.
using ObjDefBuilder = IRIO* (*)(CRFileObjDefImporter* importer, void* context) noexcept;

// Installs (or, with null, removes) the reader of record type 20 or 21;
// false for any other type.
bool SetRaidObjDefBuilder(uint32_t type, ObjDefBuilder builder) noexcept;

// The importer of drive object definitions: the file-object types of the
// base importer plus the RAID types.
class CRDriveObjDefImporter : public CRFileObjDefImporter {
public:
    CRDriveObjDefImporter(const void* stream, uint32_t size) noexcept : CRFileObjDefImporter(stream, size) {}

    IRIO* BuildObject(void* context) noexcept override;
};

// Writes the definitions of `root` (its sub-objects first) and, only when
// the whole export succeeded, replaces `stream` with them. A partial export
// is never handed out.
bool ExportObjectDefinitions(IRIO* root, CTypedArray<>& stream) noexcept;

// Rebuilds the object graph of a stream and answers its root (the object of
// the last record) with a new reference, or null for an empty, oversized,
// truncated or malformed stream.
IRIO* RebuildFromObjectDefinitions(const void* stream, size_t size, void* context) noexcept;
