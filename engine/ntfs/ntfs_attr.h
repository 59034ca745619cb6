// NTFS attribute objects: every attribute of an opened MFT record becomes a
// file object whose IRIO reads the attribute's value.
//
// The attribute context is shared by the attribute objects of one file.
// CRNtfsAttrRes holds a resident value (a copy of it, with the record's
// update sequence words restored); its writes and region mappings go
// through a chunked view of the $MFT data made on first need, whose pieces
// skip the sector-end words the disk keeps in the update sequence array.
// CRNtfsAttrNonRes turns the run lists of all extents of one attribute into
// chunks of a chunked file over the volume: plain runs, holes for sparse
// runs, and compression units (kinds 257/256) when the attribute's flags
// say it is compressed. Every run-list problem sets a bit of its error
// flags and logs its message when the mask asks for it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/chunked_io.h"
#include "engine/io/file_chunks.h"
#include "engine/io/file_std.h"
#include "engine/io/obj_defs.h"
#include "engine/ntfs/mft_record.h"
#include "engine/runtime/region_list.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/spin_lock.h"

struct SNtfsAttrContext {
    IRIO* volume = nullptr;  // not owned; the objects take their own references
    IRIO* mftData = nullptr;
    uint32_t clusterSize = 0;
    uint32_t recordSize = 0;
    int64_t recordNumber = -1;
    uint32_t headerValue = 0;
    uint16_t sequenceOffset = 0;
    uint32_t messageMask = 0xFFFFFFFF;
    // The unreadable parts met while the file's records were read, in the
    // $MFT data's offsets (not owned; resident attributes keep a copy).
    const IoRegionsByKind* regions = nullptr;
};

// A self-contained copy of a descriptor: name, non-resident header and the
// resident value live in the copy, so the object outlives the record bytes.
struct SNtfsAttrHeld {
    SNtfsAttrDesc desc;
    char16_t name[256] = {};
    uint8_t header[kNonResidentWithCompressed] = {};  // attribute bytes 0..71
    uint8_t* value = nullptr;                         // owned (resident value)
};
bool HoldAttrDesc(const SNtfsAttrDesc& from, SNtfsAttrHeld* to) noexcept;
void FreeAttrDesc(SNtfsAttrHeld* held) noexcept;

class IRNtfsAttrInfo : public IRInterface {
public:
    virtual const SNtfsAttrDesc* GetDescriptor() noexcept = 0;
    virtual bool AddExtent(const SNtfsAttrDesc& desc) noexcept = 0;

protected:
    ~IRNtfsAttrInfo() = default;
};

class IRNtfsAttrInfoNonRes : public IRInterface {
public:
    virtual const uint8_t* GetNonResHeader() noexcept = 0;
    virtual void Finish() noexcept = 0;
    virtual uint32_t GetErrorFlags() noexcept = 0;

protected:
    ~IRNtfsAttrInfoNonRes() = default;
};

// Error flags of a non-resident attribute.
constexpr uint32_t kAttrErrStartVcn = 0x1;
constexpr uint32_t kAttrErrEndOfRuns = 0x2;
constexpr uint32_t kAttrErrLongField = 0x4;
constexpr uint32_t kAttrErrNegative = 0x8;
constexpr uint32_t kAttrErrLastVcn = 0x10;
constexpr uint32_t kAttrErrSparseUncompressed = 0x20;
constexpr uint32_t kAttrErrAfterSparse = 0x40;
constexpr uint32_t kAttrErrInitialized = 0x100;
constexpr uint32_t kAttrErrEngine = 0x200;
constexpr uint32_t kAttrErrDraft = 0x400;
constexpr uint32_t kAttrErrAllocated = 0x800;

class CRNtfsAttrRes final : public CTFileStd<CRIOStd> {
public:
    CRNtfsAttrRes(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc) noexcept;
    ~CRNtfsAttrRes() override;

    bool Constructed() const noexcept { return m_constructed; }
    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }

    uint32_t GetAccessMode() noexcept override;
    int64_t GetSize() noexcept override { return m_held.desc.valueLength; }
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;

    uint32_t Mode() const noexcept { return m_mode.load(); }
    const char16_t* HeldName() const noexcept { return m_held.name; }
    // Exports the mapped view (a chunked file over the $MFT data).
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept;

private:
    class InfoPart final : public CTIfRedirector<IRNtfsAttrInfo> {
    public:
        explicit InfoPart(CRNtfsAttrRes* a) noexcept : CTIfRedirector<IRNtfsAttrInfo>(static_cast<IRObj*>(a)), m_a(a) {}
        const SNtfsAttrDesc* GetDescriptor() noexcept override { return &m_a->m_held.desc; }
        bool AddExtent(const SNtfsAttrDesc&) noexcept override { return true; }

    private:
        CRNtfsAttrRes* m_a;
    };
    // Switches to the mapped view; false in the volume-only mode.
    bool EnsureMapped() noexcept;
    // Calls piece(value offset, $MFT data offset, length) for each piece of
    // the value as the disk holds it; stops at the first false.
    template <class Piece>
    bool ForEachPiece(Piece piece) const noexcept;
    // Reports the copied regions that the read range's pieces meet.
    void ReportRegions(uint8_t* buffer, int64_t offset, uint32_t length, CRIoStatus* status) const noexcept;

    InfoPart m_info;
    CTDefsExporterPart<CRNtfsAttrRes> m_exporter;
    SNtfsAttrContext m_context;
    SNtfsAttrHeld m_held;
    IoRegionsByKind m_regions;
    IRIO* m_held_io = nullptr;  // the $MFT data or the volume, one reference
    IRIO* m_mapped = nullptr;   // mode 3
    SpinLockWord m_lock{0};
    std::atomic<uint32_t> m_mode{1};
    bool m_constructed = false;
};

class CRNtfsAttrNonRes final : public CTFileStd<CRIOStd> {
public:
    CRNtfsAttrNonRes(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc) noexcept;
    ~CRNtfsAttrNonRes() override;

    bool Constructed() const noexcept { return m_constructed; }
    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool ProvidesDynInfo(InfoId) noexcept override { return false; }

    uint32_t GetAccessMode() noexcept override { return m_expanded.GetAccessMode(); }
    int64_t GetSize() noexcept override { return m_realSize; }
    // The chunks' mapping up to the initialized size; from there to the
    // real size, as far as the run list reaches, bytes never written (they
    // read as zeros): no parent data stands behind them.
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;

    bool AddExtent(const SNtfsAttrDesc& desc) noexcept;
    void Finish() noexcept;
    uint32_t ErrorFlags() const noexcept { return m_errors; }
    const char16_t* HeldName() const noexcept { return m_held.name; }
    CRFileChunks& Chunks() noexcept { return m_chunks; }
    // Exports as a chunked file (type 18) over the volume: the real size,
    // valid up to the initialized size.
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept;

private:
    struct HeldRun {
        int64_t position;
        int64_t length;
    };
    class InfoPart final : public CTIfRedirector<IRNtfsAttrInfo> {
    public:
        explicit InfoPart(CRNtfsAttrNonRes* a) noexcept : CTIfRedirector<IRNtfsAttrInfo>(static_cast<IRObj*>(a)), m_a(a)
        {
        }
        const SNtfsAttrDesc* GetDescriptor() noexcept override { return &m_a->m_held.desc; }
        bool AddExtent(const SNtfsAttrDesc& desc) noexcept override { return m_a->AddExtent(desc); }

    private:
        CRNtfsAttrNonRes* m_a;
    };
    class NonResPart final : public CTIfRedirector<IRNtfsAttrInfoNonRes> {
    public:
        explicit NonResPart(CRNtfsAttrNonRes* a) noexcept
            : CTIfRedirector<IRNtfsAttrInfoNonRes>(static_cast<IRObj*>(a)), m_a(a)
        {
        }
        const uint8_t* GetNonResHeader() noexcept override { return m_a->m_held.desc.nonResHeader; }
        void Finish() noexcept override { m_a->Finish(); }
        uint32_t GetErrorFlags() noexcept override { return m_a->m_errors; }

    private:
        CRNtfsAttrNonRes* m_a;
    };

    enum class Mode { Plain, BadClusters, Compressed };
    void Flag(uint32_t flag, uint32_t message, int64_t a2, int64_t a3, bool hexPosition) noexcept;
    bool AddRun(Mode mode, int64_t position, int64_t length, bool sparse, uint64_t pairOffset) noexcept;
    bool Append(uint32_t type, int64_t position, int64_t stored, int64_t covered) noexcept;
    void FlushUnit() noexcept;
    void DropHeld() noexcept;

    InfoPart m_info;
    NonResPart m_nonRes;
    CTDefsExporterPart<CRNtfsAttrNonRes> m_exporter;
    SNtfsAttrContext m_context;
    SNtfsAttrHeld m_held;
    IRIO* m_volume;  // one reference
    CRFileChunks m_chunks;
    CRChunkCompressedLoopIO m_expanded;
    CADynArray<HeldRun> m_heldRuns;
    int64_t m_heldData = 0;
    int64_t m_heldSparse = 0;
    int64_t m_realSize = 0;
    int64_t m_initialized = 0;
    uint32_t m_mask;
    uint32_t m_errors = 0;
    bool m_constructed = false;
};

// The attribute object of a descriptor: resident or not; null when it
// cannot be made. With heldName, *heldName is set to the object's own copy
// of the attribute's name (valid while the object lives), as its
// IRNtfsAttrInfo descriptor answers it.
IRIO* CreateNtfsAttr(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc,
                     const char16_t** heldName = nullptr) noexcept;
IRNtfsAttrInfo* CreateNtfsAttrRes(const SNtfsAttrContext& context, const SNtfsAttrDesc& desc) noexcept;
