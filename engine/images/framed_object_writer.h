// TImgObjWrite: turns a byte stream appended by its caller (or written at
// rising offsets) into the data frames and index frames of a framed object,
// appended to an image archive.
//
// Blocks collect in a small ring of slots. Without compression or cipher a
// full slot is encoded and written on the caller's thread; otherwise W =
// min(processors, 4) encoder threads take slots in parallel, and their
// frames still reach the archive strictly in block order (each waits until
// its slot is the oldest pending one). A differential writer compares each
// block with the same block of a base object and, for an unchanged one,
// keeps the base's index entry instead of writing a frame. The base object
// may lie in the archive being appended to (a differential copy into the
// same image): an archive need not be read while it grows, so the encoder
// threads read the base under the shared hold of the archive lock, and the
// thread whose frame is next appends it under the exclusive hold. The first
// failure of any block is kept as the shared status: no later frame is
// written, no later block is indexed, and later appends and Finish report
// it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/images/framed_object_format.h"
#include "engine/images/framed_object_reader.h"
#include "engine/images/img_archive.h"
#include "engine/images/img_frame.h"
#include "engine/images/vhash.h"
#include "engine/runtime/cond_var.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/rw_lock.h"
#include "engine/runtime/thread.h"

constexpr uint32_t kWriterNoArchive = 0x123071;
constexpr uint32_t kWriterBadBlockSize = 0x123072;
constexpr uint32_t kWriterBadLayout = 0x120000;
constexpr uint32_t kWriterOutOfOrder = 0x123048;
constexpr uint32_t kWriterNotNextByte = 0xA0000000;
constexpr uint32_t kWriterNoBuffer = 0x12304E;
constexpr uint32_t kWriterRead = 0x10303B;

struct FramedWriterParams {
    FrameCodingSettings coding{};
    ObjectIndexListener* imageData = nullptr;
    uint32_t objectId = 0;
    uint32_t objectTag = 0;
    uint8_t sparse = 0;
    uint32_t macMode = 0;
    FramedObjectLayout layout;
    CRImgIoObjRead* base = nullptr;
};

class CRImgIoObjWrite : public TImgObj<IImgIOWithAbsent> {
public:
    bool IsWritable() noexcept override { return true; }
    ~CRImgIoObjWrite() override = default;
    virtual void GetLayout(FramedObjectLayout* out) noexcept = 0;
};

class CRFramedObjIoWriteLayer : public CRImgIoObjWrite {
protected:
    ObjectIndexListener* m_imageData = nullptr;
    uint32_t m_objectId = 0;
    uint32_t m_objectTag = 0;
    CImgFrame m_frame;  // holds the coding settings
    FramedObjectLayout m_layout;
    uint32_t m_unit = 0;     // U'
    uint32_t m_mapSize = 0;  // M
};

template <class Layer>
class TImgObjWrite : public Layer {
public:
    TImgObjWrite(ImgStatus* status, IImgIO* archive, const FramedWriterParams& params) noexcept;
    ~TImgObjWrite() override;

    uint64_t GetSize() noexcept override { return m_total; }
    uint32_t Read(void*, uint64_t, uint32_t, ImgStatus* status) noexcept override;
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return ~0ull; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t Finish(void* buffer, uint32_t size, ImgStatus* status) noexcept override;
    uint32_t WriteAt(const void* buffer, int64_t offset, uint32_t size, ImgStatus* status) noexcept override;

    void GetLayout(FramedObjectLayout* out) noexcept override;
    uint64_t AppendAbsent(uint64_t size, ImgStatus* status) noexcept override;

    uint32_t WorkerCount() const noexcept { return m_workers; }

    struct WriteSlot {
        uint8_t* data;
        uint32_t capacity;
        uint32_t filled;
        uint32_t blockIndex;
        int64_t blockOffset;
        uint8_t busy;
        ImgStatus status;
    };

private:
    class PendingWaiter;

    uint64_t PutData(const uint8_t* data, bool hasOffset, int64_t offset, uint64_t size, ImgStatus* status) noexcept;
    void SubmitSlot(ImgStatus* status) noexcept;
    // One pass; false when the writer is shutting its threads down.
    bool EncodeBlocks() noexcept;
    void WriteDataFrame(WriteSlot* slot, uint32_t present, ObjectIndexEntry* entry) noexcept;
    bool WriteIndexFrame(uint8_t kind, uint32_t n, ImgStatus* status) noexcept;
    WriteSlot* NextSlot(WriteSlot* slot) noexcept { return slot + 1 == m_slots + m_workers ? m_slots : slot + 1; }
    void StoreShared(const ImgStatus& status) noexcept;
    static unsigned WorkerMain(void* self);

    IImgIO* m_archive = nullptr;
    CRImgIoObjRead* m_base = nullptr;
    uint32_t m_macMode = 0;
    uint8_t m_sparse = 0;
    VhashContext m_vhash{};
    CADynArray<ObjectIndexEntry> m_index;
    uint64_t m_total = 0;
    uint32_t m_workers = 1;
    WriteSlot* m_slots = nullptr;
    uint8_t* m_dataBuffer = nullptr;
    WriteSlot* m_fill = nullptr;     // guarded by the monitor; null when shutting down
    WriteSlot* m_pending = nullptr;  // oldest pending slot; guarded by the monitor
    uint32_t m_pendingCount = 0;     // guarded by the monitor
    ImgStatus m_shared;              // guarded by the monitor
    std::atomic<uint32_t> m_sharedCode{0};
    CAThread* m_threads = nullptr;
    uint32_t m_threadsStarted = 0;
    CriticalSection m_lock;
    CACondVar m_monitor;
    // Shared while an encoder thread reads the base, exclusive while a frame
    // is appended to the archive; never taken with the monitor held.
    CARWLock m_archiveLock;
};

using CRFramedObjectWriter = TImgObjWrite<CRFramedObjIoWriteLayer>;

CRFramedObjectWriter* CreateFramedObjectWriter(ImgStatus* status, IImgIO* archive, const FramedWriterParams& params,
                                               const FramedObjectLayout& layout) noexcept;
CRFramedObjectWriter* CreateFramedObjectWriterOnBase(ImgStatus* status, IImgIO* archive,
                                                     const FramedWriterParams& params,
                                                     CRImgIoObjRead* baseReader) noexcept;

// Caps the encoder threads of writers created afterwards (0: no cap beyond
// the processors and 4). Tests and the benchmark pick W with it.
void SetFramedWriterWorkerLimit(uint32_t limit) noexcept;
