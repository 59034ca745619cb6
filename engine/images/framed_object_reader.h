// TImageObjRead: a framed object of an image archive as a random-access
// IImgIO. Given where the object's index frame lies it loads the index and
// serves reads by decoding the data frame of each block touched; blocks
// without a frame and units a block does not hold read as zeros, or are
// reported absent through a presence bitmap.
//
// Only one decoded block is kept. Decoding happens under the reader lock;
// copying from the decoded block happens under a block holder, so several
// threads may copy from it at once, and a thread that needs another block
// waits until every holder is released. An index larger than the memory
// limit is kept as four windows of entries, reloaded from the index frame
// least-used first. Any number of threads may read one reader.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/images/framed_object_format.h"
#include "engine/images/img_archive.h"
#include "engine/images/img_frame.h"
#include "engine/io/irio_bitmaped.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

constexpr uint32_t kReaderBadKind = 0x123070;
constexpr uint32_t kReaderBadLayout = 0x2B412000;
constexpr uint32_t kReaderFrameTypeMismatch = 0x2B413600;
constexpr uint32_t kReaderIndexTooShort = 0x2B412200;
constexpr uint32_t kReaderBadEntry = 0x2B412300;
constexpr uint32_t kReaderPayloadBelowMap = 0x2B412041;
constexpr uint32_t kReaderPayloadMismatch = 0x2B412044;
constexpr uint32_t kReaderNotAllDecoded = 0xA0003075;
constexpr uint32_t kReaderSparseWindowed = 0xA000304C;
constexpr uint32_t kReaderNoBuffer = 0x12304D;
constexpr uint32_t kReaderNoLimit = 0xFFFFFFFF;

// What a bad-block handler is told: the failure and the object offset of
// the read that met it, with the context the caller put in the extended
// status. Answering 1 substitutes the fill pattern for the block.
struct BadBlockRequest {
    ImgStatus* status;
    int64_t offset;
    void* context;
};
using BadBlockHandler = int (*)(BadBlockRequest* request) noexcept;

// The extended read status of ReadEx: the caller's status and the handler.
struct ImgReadStatusEx {
    ImgStatus status;
    BadBlockHandler handler = nullptr;
    void* handlerContext = nullptr;
    const void* fillPattern = nullptr;
    uint32_t fillLength = 0;
};

struct FramedReaderParams {
    uint8_t keyMaterial[40] = {};
    uint8_t kind = 0;
    uint64_t indexPos = 0;
    uint64_t indexLength = 0;
    uint8_t skipMacs = 0;
    uint32_t memoryLimit = kReaderNoLimit;
};

class CRImgIoObjRead : public TImgObj<IImgIO> {
public:
    bool IsWritable() noexcept override { return false; }
    uint32_t WriteAt(const void*, int64_t, uint32_t, ImgStatus* status) noexcept override
    {
        if (status != nullptr) status->Set(0x100000);
        return 0;
    }
    ~CRImgIoObjRead() override = default;
    virtual void GetLayout(FramedObjectLayout* out) noexcept = 0;
    // Distinct volume numbers holding the object's frames, then the last one.
    virtual uint32_t CollectVolumes(uint32_t* out, uint32_t capacity) noexcept = 0;
    virtual uint32_t ReadEx(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                            ImgReadStatusEx* status) noexcept = 0;
    virtual uint32_t GetIndexCount() noexcept = 0;
    // Copies entry i: 1 sparse, 3 with a MAC, 2 plain; 0 when there is none.
    virtual uint32_t GetIndexEntry(uint32_t i, ObjectIndexEntry* out) noexcept = 0;
};

class CRFramedObjIoReadLayer : public CRImgIoObjRead {
protected:
    uint8_t m_key[40] = {};
    uint8_t m_kind = 0;
    uint64_t m_indexPos = 0;
    uint64_t m_indexLength = 0;
    uint8_t m_skipMacs = 0;
    uint32_t m_memoryLimit = kReaderNoLimit;
    CImgFrame m_frame;
    uint32_t m_blockSize = 0;  // B
    uint32_t m_unitSize = 0;   // U, 0 without a map
    int64_t m_start = 0;       // S
    uint64_t m_objectSize = 0;
    uint32_t m_sparse = 0;
    uint32_t m_hasMac = 0;
    uint32_t m_unit = 0;     // U'
    uint32_t m_mapSize = 0;  // M
};

template <class Layer>
class TImageObjRead : public Layer {
public:
    TImageObjRead(ImgStatus* status, IImgIO* archive, const FramedReaderParams& params) noexcept;
    ~TImageObjRead() override;

    uint64_t GetSize() noexcept override { return this->m_objectSize; }
    uint32_t Read(void* buffer, uint64_t offset, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t GetPartCount() noexcept override { return 1; }
    IImgIO* GetPart(uint32_t index) noexcept override { return index == 0 ? m_archive : nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return ~0ull; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void*, uint32_t, ImgStatus* status) noexcept override;
    uint32_t Finish(void*, uint32_t, ImgStatus* status) noexcept override;

    void GetLayout(FramedObjectLayout* out) noexcept override;
    uint32_t CollectVolumes(uint32_t* out, uint32_t capacity) noexcept override;
    uint32_t ReadEx(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                    ImgReadStatusEx* status) noexcept override;
    uint32_t GetIndexCount() noexcept override { return m_entryCount; }
    uint32_t GetIndexEntry(uint32_t i, ObjectIndexEntry* out) noexcept override;

    // The window size in entries (0: the whole index is in memory).
    uint32_t WindowSize() const noexcept { return m_windowSize; }

private:
    struct IndexWindow {
        uint32_t first;
        uint32_t count;
        uint64_t uses;
    };
    struct BlockHolder {
        CriticalSection section;
        std::atomic<uint32_t> users{0};
        std::atomic<uint32_t> waiters{0};
        BlockHolder* next = nullptr;
    };

    void Construct(ImgStatus* status, const FramedReaderParams& params) noexcept;
    // Reads [first, first + count) of the index (first = kAll: the initial
    // load) into frame; the decoded entries' count in *decoded.
    bool LoadIndex(CImgFrame* frame, uint32_t first, uint32_t count, ImgStatus* status, uint32_t* decoded) noexcept;
    bool ConvertIndexEntries(const uint8_t* entries, uint32_t n, uint8_t* destination,
                             CADynArray<ObjectIndexEntry>* runs) noexcept;
    static bool InsertSparseRange(CADynArray<ObjectIndexEntry>* list, const ObjectIndexEntry& run) noexcept;
    bool LoadWindow(uint32_t w, uint32_t i) noexcept;
    BlockHolder* LoadBlock(int64_t k, ImgReadStatusEx* status, int64_t offset) noexcept;
    bool BuildUnitMap(const uint8_t* payload, uint32_t length) noexcept;
    BlockHolder* AcquireBlockHolder() noexcept;
    void ReleaseBlockHolder(BlockHolder* holder) noexcept;
    uint32_t ReadPlain(uint8_t* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                       ImgReadStatusEx* status) noexcept;
    uint32_t ReadSparse(uint8_t* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                        ImgReadStatusEx* status) noexcept;

    IImgIO* m_archive;
    uint8_t* m_entries = nullptr;
    uint64_t m_entriesBytes = 0;
    uint32_t m_entrySize = 16;
    uint32_t m_entryCount = 0;
    IndexWindow m_windows[4] = {};
    uint32_t m_windowSize = 0;
    SpinLockWord m_windowLock{0};
    uint32_t m_windowStatus = 0;  // failure of the last window load

    static constexpr int64_t kNoBlock = INT64_MIN;
    int64_t m_cachedBlock = kNoBlock;
    uint32_t m_presentUnits = 0;
    int32_t* m_unitOffsets = nullptr;
    const uint8_t* m_cachedData = nullptr;
    uint8_t m_fill = 0;
    uint8_t* m_fillBuffer = nullptr;
    uint32_t m_fillSize = 0;
    CriticalSection m_lock;
    BlockHolder* m_holders = nullptr;
};

using CRFramedObjectReader = TImageObjRead<CRFramedObjIoReadLayer>;

CRFramedObjectReader* CreateFramedObjectReader(ImgStatus* status, IImgIO* archive, uint8_t kind,
                                               const ImageFrameLocation& indexRef, const uint8_t keyMaterial[40],
                                               bool skipMacs, uint32_t memoryLimit) noexcept;
