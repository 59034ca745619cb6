// Imaging the data of one drive object into a framed image: the framed
// object writer is made for the object (a full object sized by
// FullObjectLayout, or a differential one over the same object of the image
// being continued), the asynchronous data copy appends the source to it
// (used clusters only when asked and a used-cluster map is known), and the
// writer is finished. Failures land in the progress state with their
// details; a cancel before the copy leaves the state as it is.
#pragma once

#include <cstdint>

#include "engine/drives/data_copy_context.h"
#include "engine/images/framed_image_data.h"
#include "engine/images/image_builder_parts.h"

class IRScanPure;

// Item flags of the objects the builder images.
constexpr uint32_t kImageItemAllData = 0x1;
constexpr uint32_t kImageItemUsedData = 0x2;
constexpr uint32_t kImageItemLayoutRegions = 0x4;
constexpr uint32_t kImageItemSnapshotWanted = 0x100;
constexpr uint32_t kImageItemSnapshotRequired = 0x200;
constexpr uint32_t kImageItemMacPerBlock = 0x1000;
constexpr uint32_t kImageItemMacCompareBase = 0x2000;

constexpr uint32_t kStatusImageNoSourceIo = 0x2B813052;
constexpr uint32_t kStatusImageNoWriter = 0x2B823053;

struct ImageObjectRequest {
    IRInterface* source = nullptr;  // the drive object (its IRIO is read)
    uint32_t itemFlags = kImageItemAllData;
    uint32_t objectNumber = 0;
    int32_t baseObjectNumber = -1;  // an object of the continued image, -1 for a full object
    uint8_t keyMaterial[40] = {};   // synchro and key of enciphered frames
    bool encipher = false;
    uint32_t compressionLevel = 1;
    CopyErrorHook errorHook = nullptr;
    void* errorHookData = nullptr;
    IRScanPure* scanObserver = nullptr;  // told about every chunk read, when given
    // The snapshot parameter block for the copy (kSnapshotBlockSize bytes),
    // null for none.
    const uint8_t* snapshotBlock = nullptr;
};

// What the snapshot service reported for the source, when it was asked:
// {result or refusal reason, snapshot used, system error}.
struct ImageSnapshotReport {
    bool set = false;
    uint32_t values[3] = {};
};

// Images the object. The progress gets the copy's bytes and any failure
// (its details in *detail); *skipped grows by the read errors the hook let
// pass. True when the state afterwards is 0 or 0x10000.
bool ImageObjectData(CRFramedImageDataBuilder* imageData, const ImageObjectRequest& request,
                     CKsiImageBuilderProgress* progress, ImgStatus* detail, uint32_t* skipped,
                     ImageSnapshotReport* snapshot = nullptr) noexcept;

// The read observer that hands each chunk to a pushed scan (its data is the
// IRScanPure).
void PushChunkToScan(void* scan, const void* buffer, int64_t position, uint32_t length) noexcept;

class IRVfs;

// The scan made while an object is imaged: a detailed scan whose data is
// pushed to it chunk by chunk, saving its scan information into a file.
class ImagingScan {
public:
    ImagingScan() noexcept = default;
    ~ImagingScan() { Close(); }
    ImagingScan(const ImagingScan&) = delete;
    ImagingScan& operator=(const ImagingScan&) = delete;
    // False when no scanner or pushed scan could be made.
    bool Open(int64_t size, uint32_t options, IRVfs* fileSystem, const char16_t* path) noexcept;
    IRScanPure* Push() const noexcept { return m_push; }
    void Close() noexcept;

private:
    IRInterface* m_scanner = nullptr;
    IRScanPure* m_push = nullptr;
};

// The log level of imaging failures.
constexpr uint32_t kLogImagingFailure = 0x10004;

// Logs a failed writer or reader creation with the status's details.
void LogImagingStepFailure(const char16_t* step, const ImgStatus& status) noexcept;

// The copy mode of an item: append to an image writer, find a used-cluster
// map for a used-data item, and the snapshot bits.
uint32_t ImageCopyMode(uint32_t itemFlags) noexcept;
