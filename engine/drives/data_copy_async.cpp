#include "engine/drives/data_copy_async.h"

#include <cstring>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_wnt.h"
#include "engine/io/irio_sequential.h"
#include "engine/io/os_file.h"
#include "platform/win32/last_error.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/event.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/thread.h"

namespace {

constexpr DWORD kPoolWaitMs = 100;
constexpr int64_t kUnusedClusterUnits = 20;
constexpr int64_t kMaxCopyBytes = INT64_MAX;

// Asks the target to write its data to the disk: the OS file's handle, a
// drive's device; a target holding nothing of the system's cache has
// nothing to flush. False with the OS error when the flush failed.
bool FlushTarget(IRIO* target, CROSFile* file, uint32_t* osError) noexcept
{
    bool ok = true;
    if (file != nullptr) {
        ok = file->FlushBuffers();
    } else if (if_ptr<IRInterface> drive(target->QueryInterface(IID_IRDriveExtension)); drive) {
        ok = static_cast<IRDriveExtension*>(drive.get())->Flush();
    } else if (if_ptr<IRInterface> sequential(target->QueryInterface(IID_IRIOSequential)); sequential) {
        ok = static_cast<IRIOSequential*>(sequential.get())->Flush();
    }
    *osError = ok ? 0 : GetLastError();
    return ok;
}

}  // namespace

// ---- TAsyncRwBuffers --------------------------------------------------

template <class Buffer>
bool TAsyncRwBuffers<Buffer>::AnyInState(int32_t state) const noexcept
{
    for (const Buffer& entry : m_entries)
        if (entry.state == state) return true;
    return false;
}

template <class Buffer>
bool TAsyncRwBuffers<Buffer>::AcquireBuffer(Buffer* out, int32_t sequence) noexcept
{
    m_cond.Lock();
    bool taken = false;
    while (!taken && !IsStopped()) {
        Buffer* found = nullptr;
        if (sequence < 0) {
            for (Buffer& entry : m_entries)
                if (entry.state == 0) {
                    found = &entry;
                    break;
                }
            if (found == nullptr && m_entries.Count() < m_maxBuffers) {
                Buffer fresh;
                if (NewBuffer(&fresh, m_entries.Count()) && fresh.capacity != 0) {
                    fresh.id = m_nextId++;
                    if (m_entries.Append(fresh)) {
                        found = &m_entries[m_entries.Count() - 1];
                        if (m_entries.Count() > m_largestPool) m_largestPool = m_entries.Count();
                    } else {
                        fresh.Free();
                    }
                } else {
                    fresh.Free();
                }
            }
            if (found != nullptr) {
                found->state = 1;
                found->sequence = m_nextSequence++;
            }
        } else {
            for (Buffer& entry : m_entries)
                if (entry.state == 2 && entry.sequence == sequence) {
                    found = &entry;
                    break;
                }
            if (found != nullptr) {
                found->state = 3;
            } else if (!HasMoreToRead() && !AnyInState(1)) {
                break;
            }
        }
        if (found != nullptr) {
            ++m_inUse;
            if (m_inUse > m_peak) m_peak = m_inUse;
            *out = *found;
            taken = true;
            break;
        }
        m_cond.Wait(kPoolWaitMs);
    }
    m_cond.Unlock();
    return taken;
}

template <class Buffer>
void TAsyncRwBuffers<Buffer>::ReleaseBuffer(const Buffer& entry) noexcept
{
    m_cond.Lock();
    for (Buffer& own : m_entries) {
        if (own.id != entry.id) continue;
        const int32_t state = own.state;
        own = entry;
        if (state == 1) {
            own.state = 2;
            // A filled buffer is still in use until it is written.
        } else if (state == 3) {
            own.state = 0;
            if (m_inUse > 0) --m_inUse;
            if (++m_releases >= m_shrinkPeriod) Trim();
        }
        break;
    }
    if (m_inUse > m_peak) m_peak = m_inUse;
    m_cond.Unlock();
    m_cond.Notify(true);
}

template <class Buffer>
void TAsyncRwBuffers<Buffer>::Trim() noexcept
{
    const uint32_t keep = (m_entries.Count() + m_peak + 1) / 2;
    uint32_t i = m_entries.Count();
    while (m_entries.Count() > keep && i > 0) {
        --i;
        if (m_entries[i].state == 0) {
            m_entries[i].Free();
            m_entries.RemoveItems(i, 1);
        }
    }
    m_releases = 0;
    m_peak = 0;
}

template <class Buffer>
void TAsyncRwBuffers<Buffer>::FreeAll() noexcept
{
    m_cond.Lock();
    for (Buffer& entry : m_entries) entry.Free();
    m_entries.Free();
    m_inUse = 0;
    m_cond.Unlock();
}

template class TAsyncRwBuffers<CRDataCopyBuf>;

// ---- CRDataCopyAsync --------------------------------------------------

CRDataCopyAsync::CRDataCopyAsync(DataCopyContext* context, IRProgressSimple* progress, uint32_t mapSize,
                                 uint32_t bufferSize, bool useMap, int64_t sourceOffset, int64_t targetOffset,
                                 int64_t length, int64_t expectedUnits) noexcept
    : TAsyncRwBuffers(GetAsyncCopyBufferCount()),
      m_context(context),
      m_progress(progress),
      m_mapSize(mapSize),
      m_bufferSize(bufferSize),
      m_useMap(useMap),
      m_readOffset(sourceOffset),
      m_writeOffset(targetOffset),
      m_toRead(length),
      m_expectedUnits(expectedUnits)
{
}

bool CRDataCopyAsync::IsStopped() noexcept
{
    if (m_progress == nullptr) return true;
    if (m_progress->IsCanceled() && m_progress->GetState() == kStatusInProgress) m_progress->SetState(kStatusCancelled);
    return m_progress->GetState() != kStatusInProgress;
}

bool CRDataCopyAsync::HasMoreToRead() noexcept { return m_toRead.load() > 0; }

bool CRDataCopyAsync::NewBuffer(CRDataCopyBuf* entry, uint32_t) noexcept
{
    entry->Init(m_mapSize, m_bufferSize);
    return entry->capacity != 0;
}

void CRDataCopyAsync::Fail(uint32_t status) noexcept
{
    if (m_progress->GetState() == kStatusInProgress) m_progress->SetState(status);
    WakeAll();
}

unsigned CRDataCopyAsync::ReaderThread(void* self)
{
    static_cast<CRDataCopyAsync*>(self)->ReadLoop();
    return 0;
}

unsigned CRDataCopyAsync::WriterThread(void* self)
{
    static_cast<CRDataCopyAsync*>(self)->WriteLoop();
    return 0;
}

int64_t CRDataCopyAsync::Run() noexcept
{
    if (m_context == nullptr || m_progress == nullptr) return 0;
    CAThread reader;
    CAThread writer;
    const bool readerStarted = reader.Start(&ReaderThread, this);
    const bool writerStarted = writer.Start(&WriterThread, this);
    if (!readerStarted || !writerStarted) Fail(kStatusInternalError);
    if (readerStarted) reader.Join();
    if (writerStarted) writer.Join();
    return m_written.load();
}

void CRDataCopyAsync::ReadLoop() noexcept
{
    const uint32_t clusterSize = m_context->clusterSize;
    while (m_toRead.load() > 0 && !IsStopped()) {
        CRDataCopyBuf entry;
        if (!AcquireBuffer(&entry, -1)) {
            if (m_toRead.load() > 0 && !IsStopped()) Fail(kStatusCopyReaderNoBuffer);
            break;
        }
        const int64_t left = m_toRead.load();
        uint32_t n = uint32_t(left < int64_t(m_bufferSize) ? left : m_bufferSize);
        if (m_useMap) {
            const int64_t boundary = m_context->ClusterBoundaryBelow(m_readOffset + n);
            if (boundary > m_readOffset) n = uint32_t(boundary - m_readOffset);
        }
        entry.position = m_readOffset;
        entry.length = n;
        CopyBitmapRef bitmap;
        if (m_useMap) {
            bitmap.bits = entry.Bitmap();
            bitmap.length = entry.bitmapSize;
            for (uint32_t i = 0; i < bitmap.length; ++i) bitmap.bits[i] = 0;
        }
        CRIoStatus status;
        status.hook = &CopyErrorHookWrapper;
        status.hookContext = m_context;
        const uint32_t got = m_context->ReadChunk(entry.data, m_readOffset, n, bitmap, &status);
        if (got < n) {
            Fail(status.statusCode != 0 && status.statusCode != kStatusInProgress ? status.statusCode
                                                                                  : kStatusReadFailed);
            // The unfilled buffer stays out of the writer's reach; the pool
            // is freed when the copy ends.
            break;
        }
        int64_t units = n;
        if (m_useMap && clusterSize != 0) {
            units = 0;
            uint32_t at = 0;
            uint32_t piece = uint32_t(m_context->ClusterBoundaryBelow(m_readOffset) + clusterSize - m_readOffset);
            for (uint32_t i = 0; at < n; ++i) {
                const uint32_t size = piece < n - at ? piece : n - at;
                const bool used = i / 8 < bitmap.length && (bitmap.bits[i / 8] >> (i % 8) & 1) != 0;
                units += used ? size : kUnusedClusterUnits;
                at += size;
                piece = clusterSize;
            }
        }
        m_progress->AddDone(units);
        // Advance before the buffer is handed on, so the writer never sees
        // an empty remainder while this buffer is still being filled.
        m_readOffset += n;
        m_toRead.fetch_sub(n);
        ReleaseBuffer(entry);
    }
    WakeAll();
}

void CRDataCopyAsync::WriteLoop() noexcept
{
    if (IsStopped()) return;
    int32_t sequence = 0;
    bool haveExpected = false;
    int64_t expectedOffset = 0;
    const uint32_t clusterSize = m_context->clusterSize;
    for (;;) {
        CRDataCopyBuf entry;
        if (!AcquireBuffer(&entry, sequence)) {
            if (m_toRead.load() > 0 && !IsStopped()) Fail(kStatusCopyWriterNoBuffer);
            break;
        }
        if (haveExpected && expectedOffset != entry.position) {
            Fail(kStatusCopyOutOfOrder);
            break;
        }
        CopyBitmapRef bitmap;
        uint32_t firstPiece = 0;
        uint32_t clusters = 0;
        if (m_useMap && clusterSize != 0) {
            bitmap.bits = entry.Bitmap();
            bitmap.length = entry.bitmapSize;
            firstPiece = uint32_t(m_context->ClusterBoundaryBelow(entry.position) + clusterSize - entry.position);
            // The first piece may be partial, so one more block than the
            // buffer holds whole clusters can be touched.
            clusters = m_bufferSize / clusterSize + 1;
        }
        CRIoStatus status;
        status.hook = &CopyErrorHookWrapper;
        status.hookContext = m_context;
        const uint32_t done = m_context->WriteChunk(entry.data, m_writeOffset, entry.length, bitmap, firstPiece,
                                                    clusters, &status, &m_context->status);
        if (done < entry.length || (status.statusCode != 0 && status.statusCode != kStatusInProgress)) {
            Fail(status.statusCode != 0 && status.statusCode != kStatusInProgress ? status.statusCode
                                                                                  : kStatusWriteFailed);
            break;
        }
        m_writeOffset += entry.length;
        m_written.fetch_add(entry.length);
        ReleaseBuffer(entry);
        ++sequence;
        haveExpected = true;
        expectedOffset = entry.position + entry.length;
        if (IsStopped()) break;
    }
    WakeAll();
}

// ---- Entry points -----------------------------------------------------

int64_t StartAsyncCopy(DataCopyContext* context, IRProgressSimple* progress, int64_t sourceOffset, int64_t targetOffset,
                       int64_t most, bool useMapWish) noexcept
{
    if (context == nullptr || progress == nullptr) return 0;
    context->status.Clear();
    context->skippedErrors = 0;
    context->skippedKind2Errors = 0;
    const bool targetSized = (context->flags & (kCopyImageWriter | kCopyNoTarget)) == 0;
    int64_t length = most;
    if (context->sourceSize - sourceOffset < length) length = context->sourceSize - sourceOffset;
    if (targetSized && context->targetSize - targetOffset < length) length = context->targetSize - targetOffset;
    if (length <= 0) return 0;
    const bool useMap = useMapWish && context->clusterSize != 0 && context->usedMap;
    if (!context->source) {
        progress->SetState(kStatusCopyNoSource);
        return 0;
    }
    if (!context->ioTarget && context->imageTarget == nullptr && (context->flags & kCopyNoTarget) == 0) {
        progress->SetState(kStatusCopyNoTarget);
        return 0;
    }
    uint32_t bufferSize = kAsyncCopyBufferSize;
    uint32_t mapSize = 0;
    const uint32_t clusterSize = context->clusterSize;
    if (useMap) {
        bufferSize = (kAsyncCopyBufferSize + clusterSize - 1) / clusterSize * clusterSize;
        mapSize = bufferSize / clusterSize / 8 + 2;
    }
    int64_t units = length;
    uint64_t used = 0;
    if (useMap && QueryInfoQword(context->sourceInfos.get(), DI_VOL_USED_CLUSTERS, used)) {
        const int64_t start = context->clusterStart;
        int64_t all = (context->sourceSize - start) / int64_t(clusterSize);
        int64_t inUse = int64_t(used);
        if (all >= 0 && inUse >= 0) {
            units = start - sourceOffset > 0 ? start - sourceOffset : 0;
            if (units < length) {
                if (sourceOffset <= start && sourceOffset + length >= context->sourceSize) {
                    units += inUse * int64_t(clusterSize);
                } else if (all > 0) {
                    while ((inUse < all ? inUse : all) > 65536) {
                        inUse /= 2;
                        all /= 2;
                    }
                    units += (length - units) * inUse / all;
                }
                units += ((length - units) / int64_t(clusterSize)) * kUnusedClusterUnits;
            }
        }
    }
    CRDataCopyAsync copier(context, progress, mapSize, bufferSize, useMap, sourceOffset, targetOffset, length, units);
    if (useMap) progress->SetTotal(progress->GetDone() + units);
    // An OS file or drive target is written without waiting for the disk
    // on every write: the copy flushes it once at the end and reports
    // success only when that worked, then the target waits again as its
    // other users expect.
    CROSFile* file = targetSized ? dynamic_cast<CROSFile*>(context->ioTarget.get()) : nullptr;
    const bool cached = file != nullptr && file->SetWriteThrough(false);
    const int64_t written = copier.Run();
    if (targetSized && context->ioTarget && progress->GetState() == kStatusInProgress) {
        uint32_t osError = 0;
        if (!FlushTarget(context->ioTarget.get(), file, &osError)) {
            context->status.Set(kStatusWriteFailed);
            context->status.flags = kImgDetailOsError;
            context->status.systemError = osError;
            progress->SetState(kStatusWriteFailed);
        }
    }
    if (cached) file->SetWriteThrough(true);
    if (targetSized && context->ioTarget) {
        // The target's file systems are looked at again.
        if_ptr<IRInterface> array(context->ioTarget->QueryInterface(IID_IRDriveArray));
        if_ptr<IRInterface> found(array ? array->QueryInterface(IID_IRDriveFsInfoUpdater) : nullptr);
        if (auto* updater = static_cast<IRDriveFsInfoUpdater*>(found.get()))
            updater->FsInfoChanged(context->ioTarget.get());
    }
    copier.FreeAll();
    return written;
}

uint32_t PrepareCopySource(DataCopyContext* context, IRInterface* sourceObject, uint32_t flags) noexcept
{
    if (context == nullptr) return kStatusInvalidParameter;
    context->flags = flags;
    if (sourceObject == nullptr) return kStatusCopyNoSourceObject;
    sourceObject->AddRefInterface(sourceObject);
    context->sourceObject.attach(sourceObject);
    uint32_t computerType = 0;
    bool typeKnown = false;
    // A required view needs the computer as much as a wanted one: without
    // it a copy that requires a snapshot would read the live volume.
    if ((flags & (kCopyUseSnapshot | kCopyRequireSnapshot | kCopyFindUsedMap)) != 0) {
        if_ptr<IRInfos> computer(static_cast<IRInfos*>(GetDriveComputer(sourceObject, IID_IRInfos)));
        typeKnown = QueryInfoDword(computer.get(), DI_COMPUTER_TYPE, computerType);
    }
    if_ptr<IRDriveArray> array(static_cast<IRDriveArray*>(sourceObject->QueryInterface(IID_IRDriveArray)));
    if (!context->sourceInfos)
        context->sourceInfos.attach(static_cast<IRInfos*>(sourceObject->QueryInterface(IID_IRInfos)));
    int32_t equal = -1;
    uint32_t index = 0;
    if (array && QueryInfoDword(context->sourceInfos.get(), DI_ARR_IDX, index))
        equal = FindEqualDriveOfType(array.get(), int32_t(index));
    if_ptr<IRIO> view;
    if (typeKnown && computerType == 1 && (flags & (kCopyUseSnapshot | kCopyRequireSnapshot)) != 0 && equal >= 0) {
        // The computer's snapshot service, where one answers (none of this
        // system does: the live volume is read then).
        if_ptr<IRInterface> found(GetDriveComputer(sourceObject, IID_IRVolumeSnapshots));
        auto* snapshots = static_cast<IRVolumeSnapshots*>(found.get());
        uint32_t reason = 0;
        if (snapshots != nullptr) {
            if_ptr<IRInterface> volume(array->GetObject(nullptr, equal, IID_IRIO));
            IRIO* made = nullptr;
            uint32_t values[3] = {};
            const bool ok =
                snapshots->SnapshotVolume(volume ? volume.get() : sourceObject,
                                          context->usedSpaceInfoSet ? context->usedSpaceInfo : nullptr, &made, values);
            std::memcpy(context->sourceInfo, values, sizeof values);
            context->sourceInfoSet = true;
            if (ok && made != nullptr)
                view.attach(made);
            else if (made != nullptr)
                made->Release();
            reason = values[0];
        }
        context->snapshotMade = bool(view);
        if (!view) {
            if (reason == kSnapshotRefusedBusy || reason == kSnapshotRefusedDenied) return kStatusSnapshotFailed;
            if ((flags & kCopyRequireSnapshot) != 0) return kStatusSnapshotRequired;
        }
    }
    if (equal >= 0 && array) {
        if_ptr<IRInterface> io(array->GetObject(nullptr, equal, IID_IRIO));
        if (io) {
            if_ptr<IRInterface> extension(io->QueryInterface(IID_IRDriveExtension));
            if (auto* drive = static_cast<IRDriveExtension*>(extension.get())) drive->Flush();
        }
    }
    if (view)
        context->source.attach(view.detach());
    else
        context->source.attach(static_cast<IRIO*>(sourceObject->QueryInterface(IID_IRIO)));
    if (!context->source) return kStatusCopyNoSourceObject;
    context->sourceSize = context->source->GetSize();
    context->usedMap.attach(static_cast<IRIOBitmaped*>(context->source->QueryInterface(IID_IRIOBitmaped)));
    if (!context->usedMap && (flags & kCopyFindUsedMap) != 0) {
        // Ask the file-system database for a map; it also remembers that a
        // map was wanted.
        if_ptr<IRInfosRW> writable(static_cast<IRInfosRW*>(sourceObject->QueryInterface(IID_IRInfosRW)));
        uint32_t options = 0;
        QueryInfoDword(writable.get(), DI_FS_CREATE_OPTS, options);
        options |= 0x1;
        SetInfoDword(writable.get(), DI_FS_CREATE_OPTS, &options);
        if_ptr<IRInterface> database(sourceObject->QueryInterface(IID_IRFsEnum));
        if (database)
            context->usedMap.attach(static_cast<IRIOBitmaped*>(database->QueryInterface(IID_Unanswered11102)));
    }
    if (context->usedMap) {
        context->clusterSize = context->usedMap->GetUnitSize();
        context->clusterStart = context->usedMap->GetUnitStart();
        const int64_t size = context->clusterSize;
        const int64_t start = context->clusterStart;
        if (size != 0 && start != 0) {
            context->clusterCount = start >= 0 ? (start + size - 1) / size : -((-start) / size);
            context->clusterShift = context->clusterCount * size - start;
        } else {
            context->clusterCount = 0;
            context->clusterShift = 0;
        }
    }
    return 0;
}

void CopyObjectData(IRInterface* sourceObject, IRIO* writer, IRProgressSimple* progress, uint32_t flags,
                    CopyErrorHook hook, void* hookData, uint32_t ignored[2]) noexcept
{
    DataCopyContext context;
    context.SetErrorHook(hook, hookData);
    uint32_t status = PrepareCopySource(&context, sourceObject, flags);
    if (status == 0) status = context.AttachImageWriter(writer);
    if (status != 0) {
        if (progress != nullptr) progress->SetState(status);
    } else {
        StartAsyncCopy(&context, progress, 0, 0, kMaxCopyBytes, true);
    }
    if (ignored != nullptr) {
        ignored[0] = context.skippedErrors.load();
        ignored[1] = context.skippedKind2Errors.load();
    }
    context.Cleanup();
}
