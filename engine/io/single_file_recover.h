// CRSingleFileRecover: writes one found file (or folder) to a target path
// through the target's IRVfs: its data, then its other attributes (named
// data streams, security descriptor, extended attributes, Mac forks, the
// raw form of an encrypted file), then its attributes, times and owner.
// It never asks anything: it ends with a status code that the front end
// turns into a prompt and a new attempt with a new recoverer.
//
// Calling order: create, Prepare once, then Recover (or Check and, while
// GetState still answers 0x10000, DoRecover); then GetState and the infos.
// Cancel may come from any thread at any time; the infos may be read from
// another thread while the recovery runs.
#pragma once

#include <cstdint>

#include "engine/io/fs_enum.h"
#include "engine/io/recovered_file_writer.h"
#include "engine/io/stream_region_map.h"
#include "engine/io/written_side_files.h"
#include "engine/objects/progress.h"

// The found-file information block handed to Prepare (56 bytes, copied).
constexpr uint32_t kRecoverInfoFolder = 0x2;
constexpr uint32_t kRecoverInfoAttributes = 0x20000;
constexpr uint32_t kRecoverInfoTimesMask = 0x40000 | 0x80000 | 0x100000;

struct RecoverFileInfo {
    uint32_t flags = 0;
    uint32_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t reserved3[8] = {};
    uint32_t attributes = 0;
    int64_t creationTime = 0;
    int64_t lastWriteTime = 0;
    int64_t lastAccessTime = 0;
    uint8_t reserved4[8] = {};
};
static_assert(sizeof(RecoverFileInfo) == 56, "the found-file information block is 56 bytes");

// One file handed to Prepare.
struct RecoverFileRecord {
    uint32_t options = 0;
    const char16_t* targetPath = nullptr;
    void* userContext = nullptr;
    uint8_t folder = 0;
    const RecoverFileInfo* info = nullptr;
    const uint32_t* owner = nullptr;  // user id, group id
    IRInterface* sourceObject = nullptr;
    IRFsEnum* fileSystem = nullptr;
    const void* fileKey = nullptr;
    uint32_t fileKeyLength = 0;
};

// Info ids of a recoverer beside the progress ones.
constexpr InfoId DI_REC_STATUS_DETAIL = MakeInfoId("ROPI", 0x32);
constexpr InfoId DI_REC_USER_CONTEXT = MakeInfoId("ROPI", 0x70);
constexpr InfoId DI_REC_MD5 = MakeInfoId("ROPI", 0x71);
constexpr InfoId DI_REC_READ_ERRORS = MakeInfoId("ROPI", 0x72);
constexpr InfoId DI_REC_REGIONS = MakeInfoId("ROPI", 0x73);
// Of DI_SIZE, the bytes of holes passed over in the target, not written.
constexpr InfoId DI_REC_HOLE_BYTES = MakeInfoId("ROPI", 0x74);

constexpr uint32_t kRecoverOpCode = 0x4E410001;

// Interface 0x20300.
class IRSingleFileRecover : public IRProgress {
public:
    // Slot 9.
    virtual void Cancel() noexcept = 0;
    // Slot 10: takes the file; answers its total size (0 when there is
    // nothing to recover).
    virtual int64_t Prepare(const RecoverFileRecord* record, CRIoStatus* status) noexcept = 0;
    // Slot 11.
    virtual uint32_t GetFlags() noexcept = 0;
    // Slots 12 to 14.
    virtual void Recover() noexcept = 0;
    virtual void Check() noexcept = 0;
    virtual void DoRecover() noexcept = 0;
    // Slot 15.
    virtual const char16_t* GetTargetPath() noexcept = 0;
    // Slot 16.
    virtual void GetRecord(RecoverFileRecord* record, int64_t* bytesDone) noexcept = 0;
    // Slot 17.
    virtual void SetResult(uint32_t code, uint32_t detail, int64_t bytesDone, CBufRef digest, int32_t readErrors,
                           const StreamRegionMap* regions) noexcept = 0;

protected:
    ~IRSingleFileRecover() = default;
};

class CRSingleFileRecover final : public CTRObjWithIfs<IRSingleFileRecover>, public RecoverContext {
public:
    CRSingleFileRecover(IRInterface* target, uint32_t options) noexcept;

    IRInterface* GetInterface(InterfaceId id) noexcept override;

    uint32_t GetInfoSize(InfoId id) noexcept override;
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override;
    uint32_t GetOpCode() noexcept override { return kRecoverOpCode; }
    uint32_t GetState() noexcept override { return m_resultCode.load(); }
    uint16_t GetOpProgress() noexcept override;
    uint16_t GetTotalProgress() noexcept override { return GetOpProgress(); }
    void Cancel() noexcept override;
    int64_t Prepare(const RecoverFileRecord* record, CRIoStatus* status) noexcept override;
    uint32_t GetFlags() noexcept override { return options; }
    void Recover() noexcept override;
    void Check() noexcept override;
    void DoRecover() noexcept override;
    const char16_t* GetTargetPath() noexcept override { return TargetPath(); }
    void GetRecord(RecoverFileRecord* record, int64_t* bytesDone) noexcept override;
    void SetResult(uint32_t code, uint32_t detail, int64_t bytesDone, CBufRef digest, int32_t readErrors,
                   const StreamRegionMap* regions) noexcept override;

    uint32_t ReadWithRecoverHook(IRIO* source, void* buffer, int64_t offset, uint32_t size, const StreamKey& key,
                                 int32_t* state) noexcept override;

    // The path that names a stream in the log: the target path, then ":"
    // and the stream's name ("$Security", "$EA", "$EFS", "$" and the name of
    // a Mac fork); the plain path for the unnamed data.
    void StreamDisplayName(const StreamKey& key, CWideCharArray& out) const noexcept;

    const StreamRegionMap& Regions() const noexcept { return m_regions; }
    const OperationStatus& Result() const noexcept { return m_result; }

    // The read hook: counts and logs failed reads, and gives the file up at
    // the first one under option 0x800.
    static uint32_t RecoverReadHook(IoRequest* request) noexcept;

protected:
    ~CRSingleFileRecover() override;

private:
    struct HookContext {
        CRSingleFileRecover* recoverer;
        const StreamKey* key;
        int32_t* state;
    };

    void SetResultCode(uint32_t code, uint32_t detail) noexcept;
    void StoreResult(const OperationStatus& status) noexcept;
    void CheckExtents() noexcept;
    void DeleteTargetIfAsked() noexcept;
    OperationStatus ApplyInfo() noexcept;
    bool RecoverNamedStream(IRIO* attribute, const StreamKey& key) noexcept;
    // `status`, when given, receives the side file's outcome.
    bool SaveAttributeAsFile(IRIO* attribute, const char16_t* displayName, const char16_t* suffix,
                             OperationStatus* status = nullptr) noexcept;
    // Whether a side file may be written at the target path as it stands
    // (the file's path of `fileLength` units with a suffix, or with "._"
    // before its name): success, or 0x1E810000 when that is the file's own
    // path or, without the replace option, an existing item's.
    OperationStatus SideFilePlace(uint32_t fileLength) const noexcept;
    // Writes the stream there when SideFilePlace allows it.
    OperationStatus WriteSideFile(IRIO* stream, const StreamKey& key, uint32_t fileLength) noexcept;
    // Writes a stream at the target path as it stands, beside the file's own
    // data: the file's digest stays, the stream's goes to m_sideFiles.
    OperationStatus WriteBesideFile(IRIO* stream, const StreamKey& key) noexcept;
    OperationStatus CopyMainData(bool replacing) noexcept;
    bool MakeTemporaryName(CWideCharArray& path) noexcept;
    // With option 0x10000 creates the folders of the target path; false
    // (result 0x66C20000) when a share connection was refused.
    bool CreateMissingFolders() noexcept;
    // Without the replace option, on a VFS that can refuse an existing
    // name, makes the file at the target path (into openedFile) without a
    // look before: true when that answered (the file made, or result
    // 0x1E810000 for a name that exists); false when the look, the
    // folders' creation and the plain open are to run as without it.
    bool OpenNewTarget() noexcept;
    void LogRegionLists() noexcept;
    bool TargetHasDotComponent() const noexcept;
    void RecoverData(IRFileAttr* attributes, bool* dataWritten) noexcept;
    bool RecoverFolder(bool* dataWritten) noexcept;
    void RecoverAttributes(IRFileAttr* attributes, bool dataWritten) noexcept;

    StreamRegionMap m_regions;
    WrittenSideFiles m_sideFiles;
    IRIO* m_source = nullptr;  // one reference
    uint8_t m_folder = 0;
    // A named stream written to its side file as far as its volume gives
    // it: the file is not recovered whole.
    bool m_streamIncomplete = false;
    void* m_userContext = nullptr;
    uint8_t m_infoPresent = 0;
    RecoverFileInfo m_info;
    uint8_t m_ownerPresent = 0;
    uint32_t m_owner[2] = {};
    uint8_t m_encrypted = 0;
    std::atomic<int64_t> m_totalSize{0};
    OperationStatus m_result;
    // The result code as readers on other threads see it.
    std::atomic<uint32_t> m_resultCode{0x10000};
};

// A new recoverer over the target (its VFS object, or null) with one
// reference, answered as its IRSingleFileRecover part (also in *out); null
// when memory is short.
IRSingleFileRecover* CreateSingleFileRecover(IRSingleFileRecover** out, IRInterface* target, uint32_t options) noexcept;

// Room for a stream's side-file name (units, without the terminating zero).
constexpr uint32_t kStreamSideFileUnits = 2 * 255 + 15;

// The name (one component) of the side file into which a recovery writes
// the named data stream `stream` of the file named `fileName` when the
// target holds no named streams: the file's name, ".$data." and the
// stream's name made safe (`relaxed`: the target's relaxed-names flag).
// Its length in out (kStreamSideFileUnits units and a zero); 0 when the
// stream's name leaves nothing safe, and no side file is written.
uint32_t StreamSideFileName(const char16_t* fileName, uint32_t fileUnits, const char16_t* stream, uint32_t streamUnits,
                            bool relaxed, char16_t* out) noexcept;

// Whether a recovery with `options` writes the attribute as a named data
// stream of its file (or as that stream's side file).
bool IsRecoveredNamedStream(const AttrDescriptor& descriptor, uint32_t options) noexcept;
