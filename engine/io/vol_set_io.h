// CRVolumeSet: several members laid end to end (a spanned volume).
//
// The members (interface 0x12002, ITChunksAp<CRVolChunk>) are kept in the
// order of their starts; each member is read from its own offset 0. A
// member's length is its size when it was added; a start of -1 places it
// after the last member. Members are not checked for overlap; a gap
// between members ends every transfer that reaches it. The set holds one
// reference to every member. GetInterface: 0x12002 the member list, 0x20020
// the exporter, 0x11001 the I/O part, 1 the object. A change of DI_PARENTS
// rebuilds it.
//
// Definition, type 19 (payload 16 x member count): per member at 16i its
// uid (4), zero (4), its start (8).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/file_chunks.h"
#include "engine/io/file_std.h"
#include "engine/io/loop_io.h"
#include "engine/io/obj_defs.h"

struct CRVolChunk {
    IRIO* member;
    int64_t start;
    int64_t length;
};

template <>
class ITChunksAp<CRVolChunk> : public IRInterface {
public:
    // Slot 3.
    virtual uint32_t GetCount() noexcept = 0;
    // Slot 4: copies the member record out, its IRIO with a new reference;
    // an index beyond the list gives the first member; false for an empty
    // list.
    virtual bool GetChunk(uint32_t index, CRVolChunk* chunk) noexcept = 0;
    // Slot 5: adds the record's member at its start (-1: after the last
    // member); the record's length is not used. Refuses a member that
    // cannot be referenced or has no known size, a start below -1 and an
    // end beyond the 64-bit range.
    virtual bool AddMember(const CRVolChunk& record) noexcept = 0;

protected:
    ~ITChunksAp() = default;
};

class CRVolMembers final : public CTIfRedirector<ITChunksAp<CRVolChunk>> {
public:
    CRVolMembers(IRInterface* owner, CriticalSection* section) noexcept;
    ~CRVolMembers();

    uint32_t GetCount() noexcept override;
    bool GetChunk(uint32_t index, CRVolChunk* chunk) noexcept override;
    bool AddMember(const CRVolChunk& record) noexcept override;

    // The member holding the offset, with a new reference; cursor as for
    // file chunks.
    bool FindMember(int64_t offset, std::atomic<uint32_t>* cursor, CRVolChunk* chunk) noexcept;
    int64_t End() noexcept;
    // AND of the members' access modes (3 without members).
    uint32_t AccessMode() noexcept;
    // Copies of the records, each member with a new reference.
    bool Snapshot(CADynArray<CRVolChunk>* copy) noexcept;

private:
    CriticalSection* m_section;
    CADynArray<CRVolChunk> m_members;  // one reference per member
};

// The multi-parent reader: each member is its own parent. It transfers
// one piece (up to the end of the member holding the offset) per call;
// CRLoopIO turns that into whole transfers.
class CRChunkMultiParentIO : public CRIOStd {
public:
    using CRIOStd::CRIOStd;

    void AttachMembers(CRVolMembers* members) noexcept { m_members = members; }

    uint32_t GetAccessMode() noexcept override;
    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;

    uint32_t TransferPiece(bool write, void* buffer, int64_t offset, uint32_t length, CRIoStatus* status,
                           uint32_t* pieceLength) noexcept;

protected:
    ~CRChunkMultiParentIO() = default;

private:
    CRVolMembers* m_members = nullptr;
    std::atomic<uint32_t> m_cursor{0};
};

class CRVolumeSet final : public CTFileStd<CRLoopIO<CRChunkMultiParentIO>> {
public:
    CRVolumeSet() noexcept;
    ~CRVolumeSet() override;

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool ProvidesDynInfo(InfoId id) noexcept override { return id == DI_PARENTS; }
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept;

private:
    CRVolMembers m_members;
    CTDefsExporterPart<CRVolumeSet> m_exporter;
};

// The IRIO of a new empty volume set, or null.
IRIO* CreateVolumeSet() noexcept;

class CRFileObjDefImporter;
// The reader of a type-19 record: refuses a payload that is not a multiple
// of 16 bytes, an unknown or refused member and a start below -1.
IRIO* ImportVolumeSetDef(CRFileObjDefImporter* importer, void* context) noexcept;
