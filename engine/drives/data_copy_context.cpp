#include "engine/drives/data_copy_context.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/status_codes.h"
#include "engine/runtime/system_info.h"

namespace {

std::atomic<uint64_t> g_memoryForTest{0};

bool BitSet(const CopyBitmapRef& bitmap, uint32_t i) noexcept
{
    const uint32_t byte = i / 8;
    return byte < bitmap.length && (bitmap.bits[byte] >> (i % 8) & 1) != 0;
}

// Marks a short write that came without a usable code.
void MarkShortWrite(CRIoStatus* ioStatus, uint32_t code) noexcept
{
    if (ioStatus != nullptr && (ioStatus->statusCode == 0 || ioStatus->statusCode == kStatusInProgress))
        CRIoStatus::StoreError(ioStatus, code);
}

}  // namespace

void DataCopyContext::Cleanup() noexcept
{
    flags = 0;
    sourceObject.reset();
    source.reset();
    sourceInfos.reset();
    usedMap.reset();
    ioTarget.reset();
    imageTarget = nullptr;
    readObserver = nullptr;
    readObserverData = nullptr;
    sourceSize = 0;
    targetSize = 0;
    clusterSize = 0;
    clusterStart = 0;
    clusterCount = 0;
    clusterShift = 0;
    errorHook = nullptr;
    errorHookData = nullptr;
    skippedErrors = 0;
    skippedKind2Errors = 0;
    status.Clear();
    usedSpaceInfoSet = false;
    std::memset(usedSpaceInfo, 0, sizeof usedSpaceInfo);
    sourceInfoSet = false;
    std::memset(sourceInfo, 0, sizeof sourceInfo);
    snapshotMade = false;
}

void DataCopyContext::SetUsedSpaceInfo(const void* block) noexcept
{
    std::memcpy(usedSpaceInfo, block, sizeof usedSpaceInfo);
    usedSpaceInfoSet = true;
}

bool DataCopyContext::GetSourceInfo(uint32_t out[3]) const noexcept
{
    if (!sourceInfoSet) return false;
    std::memcpy(out, sourceInfo, sizeof sourceInfo);
    return true;
}

uint32_t DataCopyContext::AttachImageWriter(IRIO* writer) noexcept
{
    if (!source) return kStatusCopyTargetNoSource;
    if ((flags & kCopyNoTarget) == 0 && writer == nullptr) return kStatusCopyNoWriter;
    if (writer != nullptr) writer->AddRefInterface(writer);
    ioTarget.attach(writer);
    if ((flags & (kCopyImageWriter | kCopyNoTarget)) == 0 && writer != nullptr) targetSize = writer->GetSize();
    return 0;
}

uint32_t DataCopyContext::AttachImageWriter(IImgIOWithAbsent* writer) noexcept
{
    if (!source) return kStatusCopyTargetNoSource;
    if ((flags & kCopyNoTarget) == 0 && writer == nullptr) return kStatusCopyNoWriter;
    imageTarget = writer;
    if ((flags & (kCopyImageWriter | kCopyNoTarget)) == 0 && writer != nullptr)
        targetSize = int64_t(writer->GetMaxSize());
    return 0;
}

void DataCopyContext::SetErrorHook(CopyErrorHook hook, void* data) noexcept
{
    errorHook = hook;
    errorHookData = data;
}

void DataCopyContext::SetReadObserver(CopyReadObserver observer, void* data) noexcept
{
    readObserver = observer;
    readObserverData = data;
}

IRInterface* DataCopyContext::QuerySource(InterfaceId id) noexcept
{
    return sourceObject ? sourceObject->QueryInterface(id) : nullptr;
}

IRInterface* DataCopyContext::QueryTarget(InterfaceId id) noexcept
{
    return ioTarget ? ioTarget->QueryInterface(id) : nullptr;
}

int64_t DataCopyContext::ClusterBoundaryBelow(int64_t position) const noexcept
{
    if (clusterSize == 0) return position;
    return position - (position + clusterShift) % int64_t(clusterSize);
}

uint32_t DataCopyContext::ReadChunk(void* buffer, int64_t position, uint32_t length, CopyBitmapRef bitmap,
                                    CRIoStatus* ioStatus) noexcept
{
    uint32_t got = 0;
    if (bitmap.length != 0 && usedMap) {
        got =
            usedMap->ReadWithPresence(buffer, position, length, IoPresenceBitmap{bitmap.bits, bitmap.length}, ioStatus);
    } else if (source) {
        got = source->Read(buffer, position, length, ioStatus);
    }
    if (readObserver != nullptr) readObserver(readObserverData, buffer, position, length);
    return got;
}

uint32_t DataCopyContext::WriteChunk(const void* buffer, int64_t position, uint32_t length, CopyBitmapRef bitmap,
                                     uint32_t firstBlockLength, uint32_t blockCount, CRIoStatus* ioStatus,
                                     ImgStatus* detail) noexcept
{
    if ((flags & kCopyNoTarget) != 0) return CRIoStatus::SetError(ioStatus, length, 0);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const bool append = (flags & kCopyImageWriter) != 0;
    ImgStatus writerStatus;
    // One run of data; false (with the codes set) when it came up short.
    auto writeRun = [&](uint32_t at, uint32_t size, uint32_t shortCode) noexcept {
        uint32_t done = 0;
        if (append) {
            done = imageTarget != nullptr ? imageTarget->Append(bytes + at, size, &writerStatus) : 0;
        } else if (ioTarget) {
            done = ioTarget->Write(bytes + at, position + at, size, ioStatus);
        }
        if (done == size) return true;
        if (detail != nullptr && writerStatus.code != 0) detail->CopyFrom(writerStatus);
        MarkShortWrite(ioStatus, shortCode);
        return false;
    };
    if (bitmap.length == 0) {
        if (!writeRun(0, length, kStatusCopyShortWrite)) return 0;
        return CRIoStatus::SetError(ioStatus, length, 0);
    }
    const uint32_t blockSize = clusterSize != 0 ? clusterSize : length;
    uint32_t covered = 0;
    uint32_t block = 0;
    uint32_t runStart = 0;
    bool runUsed = false;
    auto endRun = [&](uint32_t end) noexcept {
        if (end == runStart) return true;
        if (runUsed) return writeRun(runStart, end - runStart, kStatusCopyMapShortWrite);
        if (append && (imageTarget == nullptr ||
                       imageTarget->AppendAbsent(end - runStart, &writerStatus) != uint64_t(end - runStart))) {
            if (detail != nullptr) detail->CopyFrom(writerStatus);
            MarkShortWrite(ioStatus, kStatusCopyMapShortWrite);
            return false;
        }
        return true;
    };
    while (covered < length && block < blockCount) {
        const uint32_t want = block == 0 ? firstBlockLength : blockSize;
        const uint32_t size = want < length - covered ? want : length - covered;
        if (size == 0) break;
        const bool used = BitSet(bitmap, block);
        if (block == 0) {
            runUsed = used;
        } else if (used != runUsed) {
            if (!endRun(covered)) return runStart;
            runStart = covered;
            runUsed = used;
        }
        covered += size;
        ++block;
    }
    if (!endRun(covered)) return runStart;
    if (covered == length) return CRIoStatus::SetError(ioStatus, length, 0);
    return CRIoStatus::SetError(ioStatus, covered, kStatusCopyMapTooShort);
}

uint32_t CopyErrorHookWrapper(IoRequest* request) noexcept
{
    if (request == nullptr) return kIoHookFail;
    auto* context = request->status != nullptr ? static_cast<DataCopyContext*>(request->status->hookContext) : nullptr;
    uint32_t answer = kIoHookFail;
    if (context != nullptr && context->errorHook != nullptr) {
        answer = context->errorHook(request, context->errorHookData);
    } else if (IoHookRoutine hook = GetIoHook()) {
        answer = hook(request);
    }
    if (answer == kIoHookSkip && context != nullptr) {
        if (request->operation == kIoOperationWrite)
            context->skippedKind2Errors.fetch_add(1);
        else
            context->skippedErrors.fetch_add(1);
    }
    return answer;
}

uint32_t DefaultCopyErrorHook(IoRequest* request, void*) noexcept { return DefaultIoHook(request); }

void CRDataCopyBuf::Free() noexcept
{
    std::free(allocation);
    allocation = nullptr;
    data = nullptr;
    capacity = 0;
}

void CRDataCopyBuf::Init(uint32_t size) noexcept
{
    Free();
    state = 0;
    id = -1;
    sequence = -1;
    position = 0;
    length = 0;
    bitmapSize = 0;
    if (size == 0) return;
    allocation = std::malloc(size_t(size) + 4095);
    if (allocation == nullptr) return;
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(allocation) + 4095) & ~uintptr_t(4095));
    capacity = size;
}

void CRDataCopyBuf::Init(uint32_t bitmapBytes, uint32_t dataBytes) noexcept
{
    Init(dataBytes + bitmapBytes);
    if (capacity != 0) bitmapSize = bitmapBytes;
}

uint32_t AsyncCopyBufferCountFor(uint64_t physicalMemory) noexcept
{
    const uint64_t count = physicalMemory >> 25;
    return count < 4 ? 4 : count > 16 ? 16 : uint32_t(count);
}

uint32_t GetAsyncCopyBufferCount() noexcept
{
    const uint64_t forTest = g_memoryForTest.load();
    return AsyncCopyBufferCountFor(forTest != 0 ? forTest : CRSystemInfoWin32::instance().GetPhysicalMemory());
}

void SetAsyncCopyMemoryForTest(uint64_t bytes) noexcept { g_memoryForTest.store(bytes); }
