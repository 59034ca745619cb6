// CRChunkedFile: a file made of chunks of one parent (a partition over a
// disk, a found file over its volume, a file whose tail reads as zeros).
//
// Three I/O views share the parent and the chunk list: 0x11001 the sized
// view (the expanded chunks cut or extended to the declared size), 0x11002
// the expanded view (compressed units expanded, zero-filled chunks as
// zeros), 0x11003 the stored view (the chunks' stored bytes). 0x12003 is
// the chunk list, 0x20020 the exporter, 1 the object. The object holds one
// reference to the parent. A change of DI_PARENTS, DI_SIZE, DI_PART_SIZE or
// DI_PART_PAR_OFS in its property set rebuilds it.
//
// Definition, type 18 (payload 24 + 32 x chunk count):
//   0 parent uid (4), 4 zero (4), 8 size of the sized view (8), 16 valid
//   length (8); per chunk at 24 + 32i: type (4), zero (4), parent offset
//   (8), stored length (8), length (8).
#pragma once

#include <cstdint>

#include "engine/io/chunked_io.h"
#include "engine/io/file_obj.h"
#include "engine/io/obj_defs.h"

class CRChunkedFile final : public CRFileObj {
public:
    // A negative declared size stands for the end of the last chunk.
    CRChunkedFile(IRIO* parent, int64_t declaredSize) noexcept;
    ~CRChunkedFile() override;

    // False when the parent could not be referenced.
    bool Constructed() const noexcept { return m_parent != nullptr; }

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool ProvidesDynInfo(InfoId id) noexcept override;
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept;

private:
    IRIO* m_parent;  // one reference
    CRFileChunks m_chunks;
    CTDefsExporterPart<CRChunkedFile> m_exporter;
    CRChunkDirectLoopIO m_stored;
    CRChunkCompressedLoopIO m_expanded;
    CRChunkSizedIO m_sized;
};

// The sized view of a new chunked file over the parent with no chunks, or
// null when the parent cannot be referenced.
IRIO* CreateChunkedFile(IRIO* parent, int64_t declaredSize) noexcept;
// A chunked file of one stored chunk: `size` bytes of the parent from
// `offset`; null when it cannot be made.
IRIO* CreateChunkedFileRange(IRIO* parent, int64_t offset, int64_t size) noexcept;
// The same chunk in a file of `declaredSize` bytes (at least `size`): a
// found file whose extent the volume holds only in part keeps its size,
// and the part past the chunk is not held.
IRIO* CreateChunkedFileRange(IRIO* parent, int64_t offset, int64_t size, int64_t declaredSize) noexcept;
// The source up to `validLength`, zeros from there to the source's size;
// null for a source of unknown size or a valid length outside [0, size].
IRIO* CreateZeroTailFile(IRIO* source, int64_t validLength) noexcept;

class CRFileObjDefImporter;
// The reader of a type-18 record. Refuses a payload that is not exactly
// 24 + 32n bytes, an unknown parent, a negative size, a valid length outside
// [0, size], an unknown chunk type, a negative offset or length and any sum
// beyond the 64-bit range.
IRIO* ImportChunkedFileDef(CRFileObjDefImporter* importer, void* context) noexcept;
