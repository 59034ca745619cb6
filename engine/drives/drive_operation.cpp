/*
 * Runs queued operations on drive array entries by turning an operation's info sets into a call of
 * the function for its code. CreateOperation builds the object and its sets; a placement message
 * later tells it its queue position, which reading DI_OP_VALID and committing both depend on.
 * Execute resolves the target entry, gathers borrowed interfaces in an OperationContext, refreshes
 * the result set from the parameters and dispatches. The scan functions do their work through a
 * process-wide hook table, while the image, read, wipe and copy functions are called from
 * elsewhere. Reads and writes of the dynamic ids arrive as container messages and lead back into
 * Execute or to the queue control.
 */
#include "engine/drives/drive_operation.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/data_operations.h"
#include "engine/drives/drive_info_copy.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/status_codes.h"

namespace {

// Counted in UTF-16 units, so a stored path may take up to 1024 bytes.
constexpr uint32_t kPathUnits = 512;
// A notice carrying this bit bypasses DynamicRead and DynamicWrite and goes to the members
// instead.
constexpr uint32_t kNoticeOwnHandling = 0x100;

ScanOperationHooks g_hooks{};
SpinLockWord g_hooksLock{0};

// Hands out a copy, so the lock is not held while a hook runs: a long scan cannot block
// SetScanOperationHooks, and one operation sees one consistent table throughout.
ScanOperationHooks Hooks() noexcept
{
    ScopedSpinLock lock(&g_hooksLock);
    return g_hooks;
}

// The closing zero ends the loop in Init. The same three ids appear in IsDynamicId and in
// kMirrorSkip in Execute; a change to one has to be made in all three.
constexpr InfoId kDynamicIds[] = {DI_OP_VALID, DI_OP_COMMIT, DI_OP_DISCARD, 0};

bool IsDynamicId(InfoId id) noexcept { return id == DI_OP_VALID || id == DI_OP_COMMIT || id == DI_OP_DISCARD; }

// The cast is unchecked, so T must be the interface that `id` names. Callers put the result in an
// if_ptr, which releases the reference the query returned.
template <class T>
T* QueryAs(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

// The result is false in every case, so a phase function can set the status and fail in one return
// statement.
bool Unsupported(OperationContext& context) noexcept
{
    SetOperationStatus(context.results, kStatusNotSupported);
    return false;
}

// The range of a scan: false (status 0x120000) for a bad one.
bool ScanRange(OperationContext& context, bool* whole, int64_t* offset, int64_t* size) noexcept
{
    uint64_t start = 0;
    uint64_t length = 0;
    *whole = !(QueryInfoQword(context.parameters, DI_PART_PAR_OFS, start) &&
               QueryInfoQword(context.parameters, DI_PART_SIZE, length));
    *offset = int64_t(start);
    *size = int64_t(length);
    // A range counts only when both values are present; an offset without a size means the whole
    // object. The stored values are unsigned, so 0x8000000000000000 turns negative here and is
    // refused, as is a size of 0. Offset 0 with size 1 is the smallest range accepted.
    if (!*whole && (*offset < 0 || *size < 1)) {
        SetOperationStatus(context.results, kStatusInvalidParameter);
        return false;
    }
    return true;
}

// The target's object of the interface from the array.
IRInterface* TargetObject(OperationContext& context, InterfaceId id) noexcept
{
    return context.array != nullptr ? context.array->GetObject(nullptr, context.target, id) : nullptr;
}

// The worker's progress (0x10309) becomes the queue's progress source.
void HandProgress(OperationContext& context, IRInterface* worker) noexcept
{
    // The worker must not be null, so callers test it first. They also call this before starting
    // the hook, so that the queue has the progress source while the work runs.
    if_ptr<IRInterface> progress(worker->QueryInterface(IID_IRProgressScan));
    if (context.control != nullptr) context.control->SetProgressSource(progress.get());
}

bool ScanObjectOp(uint32_t phase, OperationContext& context) noexcept
{
    // Undo returns before the range is read, so a bad range cannot make it fail.
    if (phase == kOpPhaseUndo) return true;
    bool whole = true;
    int64_t offset = 0;
    int64_t size = 0;
    if (!ScanRange(context, &whole, &offset, &size)) return false;
    // The check and plan phases validate only the range. A missing scanner or hook shows up when
    // the operation is performed.
    if (phase != kOpPhasePerform) return true;
    if_ptr<IRInterface> scanner(TargetObject(context, IID_IRRecognize));
    const ScanOperationHooks hooks = Hooks();
    if (!scanner || hooks.scan == nullptr) return Unsupported(context);
    HandProgress(context, scanner.get());
    hooks.scan(scanner.get(), whole, offset, size);
    return true;
}

bool FindPartsOp(uint32_t phase, OperationContext& context) noexcept
{
    // There are no parameters to validate, so every phase but the perform phase succeeds at once.
    if (phase != kOpPhasePerform) return true;
    if_ptr<IRInterface> recognizer(TargetObject(context, IID_IRRecognizeAlt));
    const ScanOperationHooks hooks = Hooks();
    if (!recognizer || hooks.analyse == nullptr) return Unsupported(context);
    HandProgress(context, recognizer.get());
    hooks.analyse(recognizer.get());
    return true;
}

bool ScanInfoOp(uint32_t phase, OperationContext& context, bool open) noexcept
{
    if (phase == kOpPhaseUndo) return true;
    char16_t path[kPathUnits + 1] = {};
    const uint32_t size =
        context.parameters != nullptr ? context.parameters->GetInfoSize(DI_OS_OBJ_NAME) : kInfoSizeAbsent;
    // A null parameter set yields kInfoSizeAbsent above, so the size test ends the condition
    // before the pointer is used. The buffer is zeroed and one unit longer than the limit, so even
    // a path of exactly 512 units stays null-terminated.
    if (size == kInfoSizeAbsent || size > kPathUnits * 2 ||
        !context.parameters->GetInfo(DI_OS_OBJ_NAME, CBufRef(path, kPathUnits * 2)))
        return false;
    if (phase != kOpPhasePerform) return true;
    if_ptr<IRInterface> items(TargetObject(context, IID_IRScanItemsInt));
    if (!items) return Unsupported(context);
    const ScanOperationHooks hooks = Hooks();
    if_ptr<IRInterface> porter;
    // attach takes over the reference the factory returns. An importer is built over the scan
    // items, an exporter over the path; a missing factory or a null result leaves the porter empty
    // and ends the operation below.
    if (open && hooks.createScanItemsImporter != nullptr) porter.attach(hooks.createScanItemsImporter(items.get()));
    if (!open && hooks.createScanItemsExporter != nullptr) porter.attach(hooks.createScanItemsExporter(path));
    if (!porter || hooks.runScanItemsPorter == nullptr) return false;
    HandProgress(context, porter.get());
    hooks.runScanItemsPorter(porter.get(), items.get(), path);
    return true;
}

class CROperation final : public CRIfsContainer {
public:
    CROperation() noexcept : m_operationPart(this) {}

    // The member pointers are assigned last. Any earlier failure leaves m_identity null, which is
    // what Execute and BindToQueuePosition test before touching a set.
    bool Init(uint32_t code, int32_t target) noexcept
    {
        if_ptr<IRInfosRW> identity(CreateDynInfosEx(IID_IRInfosOp1, IID_IRInfosRWOp1));
        if_ptr<IRInfosRW> parameters(CreateDynInfosEx(IID_IRInfosOp2, IID_IRInfosRWOp2));
        if_ptr<IRInfosRW> results(CreateDynInfosEx(IID_IRInfosOp3, IID_IRInfosRWOp3));
        if (!identity || !parameters || !results) return false;
        for (IRInfosRW* set : {identity.get(), parameters.get(), results.get()})
            for (const InfoId* id = kDynamicIds; *id != 0; ++id) set->SetInfo(*id, CBufRef(), kInfoValueDynamic, 0);
        SetInfoDword(identity.get(), DI_OP_CODE, &code);
        // With -1 no index is stored, and FindTargetDrive has to identify the entry by its parents
        // and offset.
        if (target != -1) {
            const uint32_t index = uint32_t(target);
            SetInfoDword(identity.get(), DI_ARR_IDX, &index);
        }
        for (IRInfosRW* set : {identity.get(), parameters.get(), results.get()})
            if (SetObject(set, -1, kRedirectLocalThenForward) == -1) return false;
        m_identity = identity.get();
        m_parameters = parameters.get();
        m_results = results.get();
        return true;
    }

    IROperation* OperationPart() noexcept { return &m_operationPart; }

    void DropMembers() noexcept
    {
        // Runs from the last slot down, so a removal cannot shift slots still to be visited; a
        // count of 3 visits 2, 1, 0. The decrement inside the condition lets the unsigned counter
        // stop at zero.
        for (uint32_t i = GetCount(); i-- > 0;) SetObject(nullptr, int32_t(i), 0);
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IROperation) return &m_operationPart;
        // Hides the container interface that the base class might otherwise answer.
        if (id == IID_IRIfsContainer) return nullptr;
        return CRIfsContainer::GetInterface(id);
    }

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        // A successful EnterCall must be paired with LeaveCall, so the code below collects its
        // answer in a variable instead of returning early.
        if (!EnterCall()) return kMsgRefused;
        MessageAnswer answer = kMsgNotHandled;
        if (type == kMsgPlacement && record.size == sizeof(int32_t)) {
            // Copied bytewise because the record gives no promise of alignment.
            int32_t position;
            std::memcpy(&position, record.data, sizeof position);
            BindToQueuePosition(position);
            answer = kMsgHandled;
        } else if ((type == kMsgInfoRead || type == kMsgInfoBeforeSet) && record.size == sizeof(SRInfoNotice)) {
            auto* notice = static_cast<SRInfoNotice*>(record.data);
            if (IsDynamicId(notice->id) && (notice->flags & kNoticeOwnHandling) == 0)
                answer = type == kMsgInfoRead ? DynamicRead(notice->id) : DynamicWrite(notice->id);
        }
        // Members see only what was not answered above: a placement or a handled or refused
        // dynamic id stops here.
        if (answer == kMsgNotHandled) answer = HandleWithMembers(type, record);
        LeaveCall();
        return answer;
    }

    bool Execute(uint32_t phase) noexcept
    {
        if (m_identity == nullptr) return false;
        OperationContext context;
        // Only undo may fall back on frozen entries, since the target may no longer offer its
        // ordinary info interface.
        context.target = FindTargetDrive(phase == kOpPhaseUndo);
        context.identity = m_identity;
        context.parameters = m_parameters;
        context.results = m_results;
        if (context.target == -1) {
            SetOperationStatus(m_results, kStatusInvalidParameter);
            return false;
        }
        // The code keeps its initial 0 when the identity has none, so an absent code and a zero
        // code are refused alike.
        QueryInfoDword(m_identity, DI_OP_CODE, context.code);
        if (context.code == 0) {
            SetOperationStatus(m_results, kStatusInvalidParameter);
            return false;
        }
        // These three references last until Execute returns. The context holds only raw pointers,
        // so a phase function must not keep them for later.
        if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(static_cast<IRObj*>(this), IID_IRDriveArray));
        if_ptr<IROpsQueueControl> control(QueryAs<IROpsQueueControl>(static_cast<IRObj*>(this), IID_IROpsQueueControl));
        if_ptr<IRDriveArrayShadow> shadow(QueryAs<IRDriveArrayShadow>(array.get(), IID_IRDriveArrayShadow));
        context.array = array.get();
        context.control = control.get();
        context.shadow = shadow.get();
        constexpr InfoId kMirrorSkip[] = {DI_OP_VALID, DI_OP_COMMIT, DI_OP_DISCARD, 0};
        // Makes the results mirror the parameters, dropping leftovers of an earlier phase. The
        // dynamic ids are skipped so they stay dynamic. This must come before Dispatch, or it
        // would wipe the status the phase writes.
        CopyInfos(m_parameters, m_results, kCopyInfosOverwrite | kCopyInfosDeleteMissing | kCopyInfosSkipListed,
                  kMirrorSkip);
        // The empty buffer makes this a pure presence test. The mark is set after the copy, which
        // would delete it whenever the parameters lack it.
        if (m_identity->GetInfo(kInfoOpExecutionMark, CBufRef()))
            m_results->SetInfo(kInfoOpExecutionMark, CBufRef(), 0, 0);
        return Dispatch(phase, context);
    }

private:
    class COperationPart final : public CTIfRedirector<IROperation> {
    public:
        explicit COperationPart(CROperation* owner) noexcept : CTIfRedirector(static_cast<IRObj*>(owner)), m_op(owner)
        {
        }
        bool Execute(uint32_t phase) noexcept override { return m_op->Execute(phase); }

    private:
        // A plain back pointer: this part is a member of its owner, so it cannot outlive it, and a
        // counted reference would keep the owner alive forever.
        CROperation* m_op;
    };

    static bool Dispatch(uint32_t phase, OperationContext& context) noexcept
    {
        switch (context.code) {
        case kOpCheckImage:
            return CheckImageOp(phase, context);
        case kOpReadObject:
            return ReadObjectOp(phase, context);
        case kOpWipeObject:
            return WipeObjectOp(phase, context);
        case kOpCopyObject:
            return CopyObjectOp(phase, context);
        case kOpScanObject:
            return ScanObjectOp(phase, context);
        case kOpFindParts:
            return FindPartsOp(phase, context);
        case kOpScanInfoOpen:
            return ScanInfoOp(phase, context, true);
        case kOpScanInfoSave:
            return ScanInfoOp(phase, context, false);
        // Backups are not built: they fail like the other unbuilt codes
        // instead of reporting a success that did nothing.
        case kOpBackupPart:
        case kOpBackupDisk:
        case kOpCopyPart:
        case kOpDeleteLayout:
        case kOpCreatePart:
        case kOpDeletePart:
        case kOpChangePart:
        case kOpCopyMbr:
        case kOpMbrSetDiskId:
            return Unsupported(context);
        default:
            return false;
        }
    }

    // For an entry whose frozen infos lack DI_DRV_OBJ_UID, replaces the array index in the
    // identity by parents and offset. With index 7, parents {2} and offset 1048576, DI_ARR_IDX
    // goes and the other two are stored, so FindTargetDrive later searches for the entry wherever
    // it then stands.
    void BindToQueuePosition(int32_t position) noexcept
    {
        m_position = position;
        if (m_identity == nullptr) return;
        if (position == -1) {
            m_identity->DeleteInfo(DI_OP_IDX, 0, 0);
            return;
        }
        const uint32_t value = uint32_t(position);
        SetInfoDword(m_identity, DI_OP_IDX, &value);
        uint32_t index = 0;
        if (!QueryInfoDword(m_identity, DI_ARR_IDX, index)) return;
        if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(static_cast<IRObj*>(this), IID_IRDriveArray));
        if (!array) return;
        if_ptr<IRInfos> frozen(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfosFrozen)));
        if (!frozen || frozen->GetInfo(DI_DRV_OBJ_UID, CBufRef())) return;
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(frozen->QueryInterface(IID_IRInfos)));
        CADynArray<uint32_t> parents;
        uint64_t offset = 0;
        if (!ReadInfoIndexList(infos.get(), DI_PARENTS, parents) || parents.Count() == 0 ||
            !QueryInfoQword(infos.get(), DI_PART_PAR_OFS, offset))
            return;
        // Reached only once both replacement values have been read, so a failed read leaves the
        // index in place.
        m_identity->DeleteInfo(DI_ARR_IDX, 0, 0);
        SetInfoIndexList(m_identity, DI_PARENTS, parents, 0, 0);
        SetInfoQword(m_identity, DI_PART_PAR_OFS, &offset);
    }

    int32_t FindTargetDrive(bool undo) noexcept
    {
        uint32_t index = 0;
        // A stored 0xFFFFFFFF is treated like a missing index and leads to the search.
        if (QueryInfoDword(m_identity, DI_ARR_IDX, index) && index != 0xFFFFFFFF) return int32_t(index);
        if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(static_cast<IRObj*>(this), IID_IRDriveArray));
        if (!array) return -1;
        constexpr InfoId kTargetIds[] = {DI_PARENTS, DI_PART_PAR_OFS, 0};
        int32_t found = -1;
        const uint32_t count = array->GetCount();
        for (uint32_t i = 0; i < count; ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            if (!infos && undo)
                infos.attach(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfosFrozen)));
            if (!infos ||
                !CompareInfos(m_identity, infos.get(), kCopyInfosOnlyListed | kCompareInfosAllPresent, kTargetIds))
                continue;
            // The match must be unique: if entries 3 and 5 both agree, the answer is -1 rather
            // than a guess, and Execute reports an invalid parameter.
            if (found != -1) return -1;
            found = int32_t(i);
        }
        return found;
    }

    // The answer itself is the value: handled means the id reads as present, refused as absent.
    // DI_OP_DISCARD thus reads as present while the operation is in no queue.
    MessageAnswer DynamicRead(InfoId id) noexcept
    {
        if (id == DI_OP_VALID) {
            // A committed operation stays valid without another check; one outside a queue is not
            // valid and leaves the cache untouched.
            if (m_committed) return kMsgHandled;
            if (m_position == -1) return kMsgRefused;
            if (!m_validityKnown) {
                m_valid = Execute(kOpPhaseCheck);
                m_validityKnown = true;
            }
            return m_valid ? kMsgHandled : kMsgRefused;
        }
        if (id == DI_OP_COMMIT) return m_committed ? kMsgHandled : kMsgRefused;
        return m_position == -1 ? kMsgHandled : kMsgRefused;
    }

    MessageAnswer DynamicWrite(InfoId id) noexcept
    {
        // Any dynamic write drops the cached answer, so writing DI_OP_VALID is the way to force a
        // new check on the next read.
        m_validityKnown = false;
        // Taken over, so that the value stays dynamic.
        if (id == DI_OP_VALID) return kMsgHandled;
        if_ptr<IROpsQueueControl> control(QueryAs<IROpsQueueControl>(static_cast<IRObj*>(this), IID_IROpsQueueControl));
        if (m_position == -1 || !control) return kMsgRefused;
        if (id == DI_OP_COMMIT) {
            m_committed = control->Commit(uint32_t(m_position));
            return m_committed ? kMsgHandled : kMsgRefused;
        }
        control->Discard(uint32_t(m_position));
        return kMsgHandled;
    }

    COperationPart m_operationPart;
    IRInfosRW* m_identity = nullptr;  // members of the container, not owned here
    IRInfosRW* m_parameters = nullptr;
    IRInfosRW* m_results = nullptr;
    // -1 means the operation is in no queue.
    std::atomic<int32_t> m_position{-1};
    bool m_committed = false;
    bool m_validityKnown = false;
    bool m_valid = false;
};

}  // namespace

void SetOperationStatus(IRInfosRW* results, uint32_t status) noexcept { SetInfoDword(results, DI_OP_STATUS, &status); }

IROperation* CreateOperation(uint32_t code, int32_t targetIndex) noexcept
{
    auto* operation = new (std::nothrow) CROperation();
    if (operation == nullptr) return nullptr;
    if (!operation->Init(code, targetIndex)) operation->DropMembers();  // without its sets every phase fails
    return operation->OperationPart();
}

void SetScanOperationHooks(const ScanOperationHooks* hooks) noexcept
{
    ScopedSpinLock lock(&g_hooksLock);
    // The table is replaced as a whole under the lock. Operations already running go on with the
    // copy they fetched.
    g_hooks = hooks != nullptr ? *hooks : ScanOperationHooks{};
}
