#include "engine/images/image_object_copy.h"

#include <cstring>
#include <memory>

#include "engine/drives/data_copy_async.h"
#include "engine/images/framed_object_reader.h"
#include "engine/images/gost.h"
#include "engine/images/framed_object_writer.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr int64_t kWholeSource = INT64_MAX;

void Fail(CKsiImageBuilderProgress* progress, ImgStatus* detail, uint32_t code, const ImgStatus* from) noexcept
{
    if (detail != nullptr) {
        if (from != nullptr)
            detail->CopyFrom(*from);
        else
            detail->Clear();
        detail->code = code;
    }
    progress->SetState(code);
}

bool StateIsGood(CKsiImageBuilderProgress* progress) noexcept
{
    const uint32_t state = progress->GetState();
    return state == 0 || state == 0x10000;
}

}  // namespace

uint32_t ImageCopyMode(uint32_t itemFlags) noexcept
{
    uint32_t mode = kCopyImageWriter;
    if ((itemFlags & kImageItemUsedData) != 0) mode |= kCopyFindUsedMap;
    if ((itemFlags & kImageItemSnapshotWanted) != 0) mode |= kCopyUseSnapshot;
    if ((itemFlags & kImageItemSnapshotRequired) != 0) mode |= kCopyRequireSnapshot;
    return mode;
}

bool ImageObjectData(CRFramedImageDataBuilder* imageData, const ImageObjectRequest& request,
                     CKsiImageBuilderProgress* progress, ImgStatus* detail, uint32_t* skipped,
                     ImageSnapshotReport* snapshot) noexcept
{
    if (request.source == nullptr) {
        Fail(progress, detail, kStatusImageNoSourceIo, nullptr);
        return false;
    }
    DataCopyContext copy;
    if (request.errorHook != nullptr) copy.SetErrorHook(request.errorHook, request.errorHookData);
    if (request.snapshotBlock != nullptr) copy.SetUsedSpaceInfo(request.snapshotBlock);
    uint32_t s = PrepareCopySource(&copy, request.source, ImageCopyMode(request.itemFlags));
    if (snapshot != nullptr) snapshot->set = copy.GetSourceInfo(snapshot->values);
    const bool usedOnly = (request.itemFlags & kImageItemUsedData) != 0 && copy.clusterSize != 0;
    std::unique_ptr<CRFramedObjectReader> base;
    std::unique_ptr<CRFramedObjectWriter> writer;
    if (s == 0) {
        if (progress->IsCanceled()) return true;
        FramedWriterParams params;
        SetFrameKeyMaterial(&params.coding, request.keyMaterial);
        params.coding.flags = 0;
        params.coding.level = static_cast<int32_t>(request.compressionLevel);
        if (request.compressionLevel != 0) params.coding.flags |= FRAME_F_ZIP;
        if (request.encipher) params.coding.flags |= FRAME_F_GOST;
        params.imageData = imageData;
        params.objectId = request.objectNumber;
        params.objectTag = static_cast<uint32_t>(request.baseObjectNumber);
        params.macMode = (request.itemFlags & kImageItemMacCompareBase) != 0 ? 2
                         : (request.itemFlags & kImageItemMacPerBlock) != 0  ? 1
                                                                             : 0;
        ImgStatus status;
        if (request.baseObjectNumber < 0) {
            const FramedObjectLayout layout =
                FullObjectLayout(uint64_t(copy.sourceSize), params.macMode != 0, usedOnly ? copy.clusterSize : 0,
                                 usedOnly ? copy.clusterStart : 0);
            params.layout = layout;
            writer.reset(CreateFramedObjectWriter(&status, imageData->GetArchive(), params, layout));
            if (!writer) LogImagingStepFailure(u"Creating full backup write object", status);
        } else {
            ImageFrameLocation location{};
            uint8_t kind = OBJ_INDEX_MAC;
            const uint32_t number = static_cast<uint32_t>(request.baseObjectNumber);
            bool found = imageData->LocateObject(number, kind, &location);
            if (!found) {
                kind = OBJ_INDEX_PLAIN;
                found = imageData->LocateObject(number, kind, &location);
            }
            if (found) {
                // The base was written with the image's own key material.
                const FrameCodingSettings* coding = imageData->GetCodingSettings();
                uint8_t key[40];
                std::memcpy(key, coding->synchro, kFrameSynchroSize);
                std::memcpy(key + kFrameKeyAt, coding->key, kGostKeySize);
                if (request.encipher) std::memcpy(key, request.keyMaterial, 40);
                base.reset(CreateFramedObjectReader(&status, imageData->GetArchive(), kind, location, key, false,
                                                    kReaderNoLimit));
                if (!base) {
                    LogImagingStepFailure(u"Creating differential backup read object", status);
                } else {
                    writer.reset(CreateFramedObjectWriterOnBase(&status, imageData->GetArchive(), params, base.get()));
                    if (!writer) LogImagingStepFailure(u"Creating differential backup write object", status);
                }
            }
        }
        s = writer ? copy.AttachImageWriter(static_cast<IImgIOWithAbsent*>(writer.get())) : kStatusImageNoWriter;
    }
    if (progress->IsCanceled()) return true;
    if (s != 0) {
        Fail(progress, detail, s, nullptr);
        return false;
    }
    if (request.scanObserver != nullptr) copy.SetReadObserver(PushChunkToScan, request.scanObserver);
    StartAsyncCopy(&copy, progress, 0, 0, kWholeSource, true);
    if (skipped != nullptr) *skipped += copy.skippedErrors.load();
    if (!StateIsGood(progress)) {
        if (detail != nullptr) {
            const uint32_t code = progress->GetState();
            detail->CopyFrom(copy.status);
            detail->code = code;
        }
        return false;
    }
    // The writer's last frames and its index are written here: a failure
    // fails the object.
    ImgStatus finished;
    writer->Finish(nullptr, 0, &finished);
    if (finished.code != 0) {
        Fail(progress, detail, finished.code, &finished);
        return false;
    }
    return StateIsGood(progress);
}

void LogImagingStepFailure(const char16_t* step, const ImgStatus& status) noexcept
{
    char16_t text[256] = {};
    GetErrorText(status.code, text, 256, true);
    LogFormat(kLogImagingFailure, u"%s failed with code 0x%X, %s", step, status.code, text);
    if ((status.flags & kImgDetailOsError) != 0)
        LogFormat(kLogImagingFailure, u"Extended VFS status: (%d) %s", static_cast<int32_t>(status.systemError),
                  status.text);
    LogFormat(kLogImagingFailure, u"Extended file info: (%u) %s", status.flags, status.path);
}
