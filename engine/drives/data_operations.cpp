#include "engine/drives/data_operations.h"

#include <memory>
#include <new>

#include "engine/drives/computer_generic.h"
#include "engine/drives/data_copy_async.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_control.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/ranges_overlap.h"
#include "engine/drives/volume_locator.h"
#include "engine/drives/wipe_patterns.h"
#include "engine/io/cached_io.h"
#include "engine/io/volume_lock_prompt.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/used_data_estimate.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/status_codes.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kStatusReadProgressMissing = 0x123816;
constexpr uint32_t kStatusCopyProgressMissing = 0x123818;
constexpr uint32_t kStatusWipeProgressMissing = 0x123819;
constexpr uint32_t kStatusCheckProgressMissing = 0x12381A;
constexpr uint32_t kStatusNoShadowForPlan = 0x12381B;
constexpr uint16_t kWipeBufferSite = 0x383F;
constexpr uint32_t kPieceSize = kAsyncCopyBufferSize;
constexpr uint32_t kReadPassFlags = kCopyNoTarget | kCopyFindUsedMap;
constexpr uint32_t kAccessReadWrite = 3;
constexpr uint32_t kFlagIoFromParents = 0x100;
constexpr uint32_t kFlagsKeptOutOfRelations = 0xC0;
constexpr uint32_t kSysVolumeBufferUnits = 256;

constexpr InfoId kPlannedCopyIds[] = {
    DI_PART_LAYOUTS,       DI_FS_TYPE,     DI_FSNAME,       DI_CLUSTER_SIZE, DI_ZERO_CLUSTER_OFS,
    DI_FIRST_DATA_CLUSTER, DI_VOLUME_SIZE, DI_VOLUME_LABEL, DI_VOLUME_UID,   0};
constexpr InfoId kNotReplicatedIds[] = {DI_COMPUTERS,          DI_ARR_IDX, DI_PARENTS, DI_CHILDREN, DI_EQUALS,
                                        DI_REC_PART_MATCH_IDX, 0};

template <class T>
if_ptr<T> ArrayObject(IRDriveArray* array, int32_t index, InterfaceId id) noexcept
{
    return if_ptr<T>(array != nullptr && index >= 0 ? static_cast<T*>(array->GetObject(nullptr, index, id)) : nullptr);
}

uint64_t Qword(IRInfos* infos, InfoId id, uint64_t absent = 0) noexcept
{
    uint64_t value = absent;
    QueryInfoQword(infos, id, value);
    return value;
}

uint32_t Dword(IRInfos* infos, InfoId id, uint32_t absent = 0) noexcept
{
    uint32_t value = absent;
    QueryInfoDword(infos, id, value);
    return value;
}

void PutDuration(OperationContext& context, int64_t bytes) noexcept
{
    const uint32_t ms = uint32_t(EstimateOperationMs(bytes));
    SetInfoDword(context.results, DI_OP_DURATION, &ms);
}

void PutIgnored(OperationContext& context, const uint32_t ignored[2]) noexcept
{
    SetInfoDword(context.results, DI_OP_IGNORED_READ, &ignored[0]);
    SetInfoDword(context.results, DI_OP_IGNORED_WRITE, &ignored[1]);
}

// The progress's final state as the operation's status.
uint32_t Outcome(IRProgressSimple* progress) noexcept
{
    const uint32_t state = progress->GetState();
    return state == kStatusInProgress ? 0 : state;
}

// A started progress object of the operation, handed to the queue as its
// progress source; null (with the status written) when none can be made.
IRProgressSimple* StartProgress(OperationContext& context, if_ptr<CRDataCopyProgress>& holder, uint32_t code,
                                int64_t total, uint32_t missingStatus) noexcept
{
    holder.attach(new (std::nothrow) CRDataCopyProgress());
    if (!holder) {
        SetOperationStatus(context.results, missingStatus);
        return nullptr;
    }
    IRProgressSimple* progress = holder->Progress();
    progress->Start(code, total);
    if (context.control != nullptr) context.control->SetProgressSource(progress);
    return progress;
}

// The queue's observer pair as the copy's I/O-error callback.
void ObserverHook(OperationContext& context, CopyErrorHook* hook, void** data) noexcept
{
    uint64_t a = 0;
    uint64_t b = 0;
    if (context.control != nullptr) context.control->GetObserver(&a, &b);
    *hook = reinterpret_cast<CopyErrorHook>(static_cast<uintptr_t>(a));
    *data = reinterpret_cast<void*>(static_cast<uintptr_t>(b));
}

bool ListIsExactly(IRInfos* infos, InfoId id, uint32_t value) noexcept
{
    CADynArray<uint32_t> list;
    return ReadInfoIndexList(infos, id, list) && list.Count() == 1 && list[0] == value;
}

// The volume locker of a wipe or copy, whose busy prompts go to the queue.
struct OperationLocker {
    OperationLocker(OperationContext& context) noexcept
        : params{context.control, context.results},
          locker(CreateMultipleVolumeLocker(context.array, &ForwardVolumeLockPrompt, &params, 0))
    {
    }
    ~OperationLocker()
    {
        if (locker) {
            locker->UnlockAll();
        }
    }
    uint32_t Lock(int32_t index) noexcept { return locker ? locker->LockObject(index) : kStatusVolumeNotLocked; }

    DriveOperationParams params;
    std::unique_ptr<CRMultipleVolumeLocker> locker;
};

// The target opened for writing: access mode, I/O object and lock.
uint32_t OpenForWriting(OperationContext& context, OperationLocker& locker, IRInfosRW* infos, int32_t index,
                        if_ptr<IRIO>* io) noexcept
{
    int32_t failing = -1;
    if (!SetDriveAccessMode(infos, kAccessReadWrite, &failing)) return kStatusWriteProtected;
    *io = ArrayObject<IRIO>(context.array, index, IID_IRIO);
    if (!*io) return kStatusWriteFailed;
    return locker.Lock(index);
}

uint32_t WipePasses(OperationContext& context, IRIO* io, IRProgressSimple* progress, uint32_t method,
                    int64_t size) noexcept
{
    AlignedBuffer buffer(kPieceSize, 4096);
    if (buffer.Size() != kPieceSize) return OutOfMemoryStatus(kPieceSize, kWipeBufferSite);
    DataCopyContext hookContext;
    CopyErrorHook hook = nullptr;
    void* hookData = nullptr;
    ObserverHook(context, &hook, &hookData);
    hookContext.SetErrorHook(hook, hookData);
    WipeState state;
    InitWipe(&state, method);
    const uint32_t passes = WipePassCount(method);
    for (uint32_t pass = 0; pass < passes; ++pass, NextWipePass(&state)) {
        for (int64_t offset = 0; offset < size; offset += kPieceSize) {
            if (progress->IsCanceled()) return kStatusCancelled;
            const uint32_t n = uint32_t(size - offset < kPieceSize ? size - offset : kPieceSize);
            if (!FillWipeBuffer(&state, buffer.Data(), n)) return kStatusInvalidParameter;
            CRIoStatus status;
            status.hook = &CopyErrorHookWrapper;
            status.hookContext = &hookContext;
            if (io->Write(buffer.Data(), offset, n, &status) < n)
                return status.statusCode != 0 ? status.statusCode : kStatusWriteFailed;
            progress->AddDone(n);
        }
    }
    return 0;
}

}  // namespace

int64_t EstimateOperationMs(int64_t bytes) noexcept { return bytes > 0 ? (bytes * 12) >> 20 : 0; }

// ---- Progress objects -------------------------------------------------

bool CRCheckImageProgress::AddPart(int64_t estimate) noexcept
{
    ScopedSpinLock lock(&m_lock);
    return m_estimates.Append(estimate);
}

void CRCheckImageProgress::SetCurrentPart(uint32_t index) noexcept
{
    ScopedSpinLock lock(&m_lock);
    m_current = index;
}

int64_t CRCheckImageProgress::EstimateSum() noexcept
{
    ScopedSpinLock lock(&m_lock);
    int64_t sum = 0;
    for (int64_t estimate : m_estimates) sum += estimate;
    return sum;
}

int64_t CRCheckImageProgress::EstimateAt(uint32_t index) noexcept
{
    ScopedSpinLock lock(&m_lock);
    return index < m_estimates.Count() ? m_estimates[index] : 0;
}

void CRCheckImageProgress::CPart::SetTotal(int64_t total) noexcept
{
    int64_t difference = 0;
    {
        ScopedSpinLock lock(&m_owner->m_lock);
        if (m_owner->m_current >= m_owner->m_estimates.Count()) return;
        int64_t& estimate = m_owner->m_estimates[m_owner->m_current];
        difference = total - GetDone() - estimate;
        estimate += difference;
    }
    AddTotal(difference);
}

// ---- READ_OBJECT ------------------------------------------------------

bool ReadObjectOp(uint32_t phase, OperationContext& context) noexcept
{
    SetOperationStatus(context.results, kStatusInvalidParameter);
    if_ptr<IRInfos> infos = ArrayObject<IRInfos>(context.array, context.target, IID_IRInfos);
    if (!infos) return true;
    const int64_t size = int64_t(Qword(infos.get(), DI_SIZE));
    PutDuration(context, size);
    if (phase == kOpPhaseUndo) return true;
    if (phase != kOpPhasePerform) {
        SetOperationStatus(context.results, 0);
        return true;
    }
    if_ptr<CRDataCopyProgress> holder;
    IRProgressSimple* progress = StartProgress(context, holder, kOpReadObject, size, kStatusReadProgressMissing);
    if (progress == nullptr) return true;
    if_ptr<IRIO> io = ArrayObject<IRIO>(context.array, context.target, IID_IRIO);
    if (!io) {
        progress->SetState(kStatusReadFailed);
    } else {
        CopyErrorHook hook = nullptr;
        void* data = nullptr;
        ObserverHook(context, &hook, &data);
        uint32_t ignored[2] = {0, 0};
        CopyObjectData(io.get(), nullptr, progress, kReadPassFlags, hook, data, ignored);
        PutIgnored(context, ignored);
    }
    SetOperationStatus(context.results, Outcome(progress));
    return true;
}

// ---- WIPE_OBJECT ------------------------------------------------------

bool WipeObjectOp(uint32_t phase, OperationContext& context) noexcept
{
    SetOperationStatus(context.results, kStatusInvalidParameter);
    const uint32_t method = Dword(context.results, DI_OP_WIPE_METHOD);
    int32_t index = FindEqualDriveOfType(context.array, context.target);
    if (index < 0) index = context.target;
    if_ptr<IRInfosRW> infos = ArrayObject<IRInfosRW>(context.array, index, IID_IRInfosRW);
    if (!infos) return true;
    const uint32_t passes = WipePassCount(method);
    const int64_t size = int64_t(Qword(infos.get(), DI_SIZE));
    PutDuration(context, size * int64_t(passes));
    if (phase == kOpPhaseUndo) return true;
    // A method without patterns would write whatever the buffer holds: it
    // never passes the check, so it is never committed or run.
    if (!IsKnownWipeMethod(method)) return phase != kOpPhaseCheck;
    if (phase != kOpPhasePerform) {
        SetOperationStatus(context.results, 0);
        return true;
    }
    if_ptr<CRDataCopyProgress> holder;
    IRProgressSimple* progress =
        StartProgress(context, holder, kOpWipeObject, size * int64_t(passes), kStatusWipeProgressMissing);
    if (progress == nullptr) return true;
    uint32_t result;
    {
        OperationLocker locker(context);
        if_ptr<IRIO> io;
        result = OpenForWriting(context, locker, infos.get(), index, &io);
        if (result == 0) result = WipePasses(context, io.get(), progress, method, size);
    }
    progress->SetState(result);
    SetOperationStatus(context.results, Outcome(progress));
    return true;
}

// ---- CHECK_IMAGE ------------------------------------------------------

bool CheckImageOp(uint32_t phase, OperationContext& context) noexcept
{
    SetOperationStatus(context.results, kStatusInvalidParameter);
    if_ptr<IRInfos> target = ArrayObject<IRInfos>(context.array, context.target, IID_IRInfos);
    if (!target || Dword(target.get(), DI_OBJ_TYPE, 0xFFFFFFFF) != kObjTypeComputer ||
        Dword(target.get(), DI_COMPUTER_TYPE) != 3)
        return false;
    const uint32_t count = context.array->GetCount();
    int32_t session = context.target;
    uint32_t best = 0;
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRInfos> infos = ArrayObject<IRInfos>(context.array, int32_t(i), IID_IRInfos);
        uint32_t sessions = 0;
        if (!infos || Dword(infos.get(), DI_OBJ_TYPE, 0xFFFFFFFF) != kObjTypeComputer ||
            !ListIsExactly(infos.get(), DI_COMPUTERS, uint32_t(context.target)) ||
            infos->GetInfoSize(DI_COMP_IMG_SESSIONS) != 4 ||
            !QueryInfoDword(infos.get(), DI_COMP_IMG_SESSIONS, sessions))
            continue;
        if (!found || sessions > best) {
            best = sessions;
            session = int32_t(i);
            found = true;
        }
    }
    if_ptr<CRCheckImageProgress> holder(new (std::nothrow) CRCheckImageProgress());
    if (!holder) {
        SetOperationStatus(context.results, kStatusCheckProgressMissing);
        return false;
    }
    CADynArray<uint32_t> objects;
    for (uint32_t i = 0; i < count; ++i) {
        if_ptr<IRInfos> infos = ArrayObject<IRInfos>(context.array, int32_t(i), IID_IRInfos);
        const uint32_t kind = Dword(infos.get(), DI_IMG_IO_OBJ_TYPE);
        if (!infos || !ListIsExactly(infos.get(), DI_COMPUTERS, uint32_t(session)) || (kind != 1 && kind != 3) ||
            infos->GetInfo(DI_IMG_IO_LIMITED, CBufRef()))
            continue;
        objects.Append(i);
        holder->AddPart(EstimateUsedDataSize(infos.get(), int64_t(Qword(infos.get(), DI_SIZE)), true));
    }
    const int64_t sum = holder->EstimateSum();
    const uint32_t ms = uint32_t(EstimateOperationMs(sum) * 3 / 5);
    SetInfoDword(context.results, DI_OP_DURATION, &ms);
    uint32_t result = 0;
    if (phase == kOpPhasePerform && objects.Count() != 0) {
        IRProgressSimple* progress = holder->Progress();
        progress->Start(kOpCheckImage, sum);
        if (context.control != nullptr) context.control->SetProgressSource(progress);
        for (uint32_t part = 0; part < objects.Count() && result == 0; ++part) {
            if_ptr<IRIO> io = ArrayObject<IRIO>(context.array, int32_t(objects[part]), IID_IRIO);
            if (!io) {
                result = kStatusReadFailed;
                break;
            }
            holder->SetCurrentPart(part);
            uint32_t ignored[2] = {0, 0};
            CopyObjectData(io.get(), nullptr, progress, kReadPassFlags, &DefaultCopyErrorHook, nullptr, ignored);
            PutIgnored(context, ignored);
            result = Outcome(progress);
        }
    }
    SetOperationStatus(context.results, phase == kOpPhasePerform ? result : 0);
    return true;
}

// ---- COPY_OBJECT ------------------------------------------------------

void ReplicateChildren(IRDriveArray* array, IRDriveArrayShadow* shadow, int32_t index, int32_t destination,
                       CADynArray<uint32_t>& visited) noexcept
{
    for (uint32_t seen : visited)
        if (seen == uint32_t(index)) return;
    visited.Append(uint32_t(index));
    if_ptr<IRInfos> infos = ArrayObject<IRInfos>(array, index, IID_IRInfos);
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    for (uint32_t child : children) {
        if_ptr<IRInfos> childInfos = ArrayObject<IRInfos>(array, int32_t(child), IID_IRInfos);
        if (!childInfos || !ListIsExactly(childInfos.get(), DI_PARENTS, uint32_t(index))) continue;
        if (destination == -1) {
            ReplicateChildren(array, shadow, int32_t(child), -1, visited);
            continue;
        }
        if (shadow == nullptr) return;
        const uint32_t flags = Dword(childInfos.get(), DI_FLAGS);
        if ((flags & kFlagIoFromParents) == 0 || Dword(childInfos.get(), DI_OBJ_TYPE) == kObjTypeEmptySpace) continue;
        if_ptr<IRInfosRW> fresh(CreateDynInfos());
        if (!fresh) continue;
        CopyInfos(childInfos.get(), fresh.get(), kCopyInfosOverwrite | kCopyInfosSkipListed, kNotReplicatedIds);
        const uint32_t parent = uint32_t(destination);
        SetInfoIndexList(fresh.get(), DI_PARENTS, &parent, 1, 0, 0);
        const uint32_t newFlags = flags | kFlagsKeptOutOfRelations;
        SetInfoDword(fresh.get(), DI_FLAGS, &newFlags);
        const int32_t added = shadow->AddVirtualDrive(fresh.get());
        if (added != -1) ReplicateChildren(array, shadow, int32_t(child), added, visited);
    }
}

namespace {

// Planning of a whole-object copy: the destination takes the source's file
// system infos, loses its present descendants and gets planned copies of
// the source's.
uint32_t PlanWholeCopy(OperationContext& context, IRInfos* source, IRInfosRW* destinationInfos,
                       int32_t destination) noexcept
{
    if (context.shadow == nullptr) return kStatusNoShadowForPlan;
    context.shadow->MakeShadow(destination);
    CopyInfos(source, destinationInfos, kCopyInfosOverwrite | kCopyInfosOnlyListed, kPlannedCopyIds);
    CADynArray<uint32_t> present;
    ReplicateChildren(context.array, context.shadow, destination, -1, present);
    for (uint32_t index : present) {
        if (index == uint32_t(destination)) continue;
        context.shadow->MakeShadow(int32_t(index));
        context.array->SetDrive(nullptr, int32_t(index), nullptr);
    }
    CADynArray<uint32_t> visited;
    ReplicateChildren(context.array, context.shadow, context.target, destination, visited);
    return 0;
}

// System volumes for the copied volumes that the system has not mounted.
void MakeSystemVolumes(OperationContext& context, IRInfos* destination) noexcept
{
    CADynArray<uint32_t> children;
    ReadInfoIndexList(destination, DI_CHILDREN, children);
    for (uint32_t child : children) {
        if_ptr<IRInfos> infos = ArrayObject<IRInfos>(context.array, int32_t(child), IID_IRInfos);
        if (!infos || Dword(infos.get(), DI_OBJ_TYPE) != kObjTypeVolume || infos->GetInfo(DI_NT_VOL_NAME, CBufRef()) ||
            infos->GetInfo(DI_MOUNTPOINTS, CBufRef()))
            continue;
        if_ptr<IRComputerMounter> mounter(
            static_cast<IRComputerMounter*>(GetDriveComputer(infos.get(), IID_IRComputerMounter)));
        if (!mounter) continue;
        char16_t buffer[kSysVolumeBufferUnits] = {};
        mounter->MkSysVolume(int32_t(child), false, buffer, kSysVolumeBufferUnits);
    }
}

uint32_t PerformCopy(OperationContext& context, IRProgressSimple* progress, IRInfosRW* destinationInfos,
                     int32_t destination, int64_t sourceOffset, int64_t destinationOffset, int64_t length,
                     uint32_t flags, bool whole) noexcept
{
    OperationLocker locker(context);
    if_ptr<IRIO> target;
    uint32_t result = OpenForWriting(context, locker, destinationInfos, destination, &target);
    if_ptr<IRIO> source = ArrayObject<IRIO>(context.array, context.target, IID_IRIO);
    if (result == 0 && !source) result = kStatusReadFailed;
    if (result != 0) return result;
    // A partition copy between offsets would update the destination's
    // partition layout through the layout interface of the partition code;
    // no object answers it, so the layout number is 0 and nothing changes.
    DataCopyContext copy;
    CopyErrorHook hook = nullptr;
    void* hookData = nullptr;
    ObserverHook(context, &hook, &hookData);
    copy.SetErrorHook(hook, hookData);
    result = PrepareCopySource(&copy, source.get(), flags);
    if (result == 0) result = copy.AttachImageWriter(target.get());
    if (result != 0)
        progress->SetState(result);
    else
        StartAsyncCopy(&copy, progress, sourceOffset, destinationOffset, length, (flags & kCopyFindUsedMap) != 0);
    if (whole) {
        if_ptr<IRDriveCtrl> control = ArrayObject<IRDriveCtrl>(context.array, destination, IID_IRDriveCtrl);
        if (control) control->RefreshIo();
        if_ptr<IRComputerInt> computer(
            static_cast<IRComputerInt*>(GetDriveComputer(destinationInfos, IID_IRComputerInt)));
        if (computer) computer->Refresh(3);
    }
    const uint32_t ignored[2] = {copy.skippedErrors.load(), copy.skippedKind2Errors.load()};
    PutIgnored(context, ignored);
    copy.Cleanup();
    return Outcome(progress);
}

}  // namespace

bool CopyObjectOp(uint32_t phase, OperationContext& context) noexcept
{
    SetOperationStatus(context.results, kStatusInvalidParameter);
    uint32_t destinationIndex = 0;
    if (!QueryInfoDword(context.results, DI_ARR_IDX, destinationIndex)) return true;
    const int32_t destination = int32_t(destinationIndex);
    if_ptr<IRInfosRW> source = ArrayObject<IRInfosRW>(context.array, context.target, IID_IRInfosRW);
    if_ptr<IRInfosRW> target = ArrayObject<IRInfosRW>(context.array, destination, IID_IRInfosRW);
    if (!source || !target) return true;
    const int64_t sourceOffset = int64_t(Qword(context.identity, DI_PART_PAR_OFS));
    const int64_t destinationOffset = int64_t(Qword(context.results, DI_PART_PAR_OFS));
    const bool whole = sourceOffset == 0 && destinationOffset == 0;
    int64_t length = int64_t(Qword(source.get(), DI_SIZE)) - sourceOffset;
    const int64_t room = int64_t(Qword(target.get(), DI_SIZE)) - destinationOffset;
    if (room < length) length = room;
    uint64_t limit = 0;
    if (QueryInfoQword(context.identity, DI_SIZE, limit) && int64_t(limit) < length) length = int64_t(limit);
    if (QueryInfoQword(context.parameters, DI_SIZE, limit) && int64_t(limit) < length) length = int64_t(limit);
    if (length < 0) return true;
    // A destination that shares bytes with the source would destroy the
    // source while it is read: such a copy never passes the check.
    if (phase == kOpPhaseCheck &&
        (destination == context.target ||
         RangesOverlap(source.get(), sourceOffset, length, target.get(), destinationOffset, length)))
        return false;
    if (length == 0) {
        SetOperationStatus(context.results, 0);
        return true;
    }
    const bool namesFs = context.parameters != nullptr && context.parameters->GetInfo(DI_FS_TYPE, CBufRef());
    const int64_t units = namesFs ? EstimateUsedDataSize(source.get(), length, true) : length;
    PutDuration(context, units);
    uint32_t outcome = 0;
    if (phase == kOpPhasePlan && whole) {
        outcome = PlanWholeCopy(context, source.get(), target.get(), destination);
    } else if (phase == kOpPhasePerform) {
        if_ptr<CRDataCopyProgress> holder;
        IRProgressSimple* progress = StartProgress(context, holder, kOpCopyObject, units, kStatusCopyProgressMissing);
        if (progress == nullptr) return true;
        const uint32_t flags = namesFs ? kCopyUseSnapshot | kCopyFindUsedMap : kCopyUseSnapshot;
        outcome = PerformCopy(context, progress, target.get(), destination, sourceOffset, destinationOffset, length,
                              flags, whole);
        if (outcome == 0) MakeSystemVolumes(context, target.get());
    } else if (phase == kOpPhaseUndo) {
        return true;
    }
    SetOperationStatus(context.results, outcome);
    return true;
}
