#include "engine/drives/ops_queue.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_operation.h"
#include "engine/drives/obj_container.h"
#include "engine/drives/simple_progress.h"
#include "engine/io/info_dumps.h"
#include "engine/io/ops_queue_control.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/time_api.h"

namespace {

constexpr uint32_t kStatusTextUnits = 256;
constexpr uint32_t kDefaultWeight = 1000;
constexpr uint32_t kWeightUnit = 65536;
constexpr uint32_t kRollbackLogKind = 0x102;

template <class T>
T* QueryAs(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

uint32_t WeightOf(IRInfos* results) noexcept
{
    uint32_t weight = 0;
    if (QueryInfoDword(results, DI_TOTAL_DURATION, weight) || QueryInfoDword(results, DI_OP_DURATION, weight))
        return weight;
    return kDefaultWeight;
}

class CROpsQueue final : public CRIfsContainer {
public:
    CROpsQueue() noexcept : m_queuePart(this), m_controlPart(this), m_progressPart(this)
    {
        m_startTick = GetTickCount();
    }

    ~CROpsQueue() override { SetSource(nullptr); }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        switch (id) {
        case IID_IROpsQueue:
            return &m_queuePart;
        case IID_IROpsQueueControl:
            return &m_controlPart;
        case IID_IRProgressOpsQueue:
            return &m_progressPart;
        case IID_IRIfsContainer:
            return nullptr;
        default:
            return CRObj::GetInterface(id);
        }
    }

    IRInterface* Self() noexcept { return static_cast<IRObj*>(this); }

private:
    // ---- Parts ----------------------------------------------------------
    class CQueuePart final : public CTIfRedirector<IROpsQueue> {
    public:
        explicit CQueuePart(CROpsQueue* q) noexcept : CTIfRedirector(q->Self()), m_q(q) {}
        void SetObserver(uint64_t a, uint64_t b) noexcept override
        {
            m_q->m_observerA.store(a);
            m_q->m_observerB.store(b);
        }
        void SetNotifier(OpsQueueNotifier notifier, void* userData) noexcept override
        {
            ScopedSpinLock lock(&m_q->m_notifierLock);
            m_q->m_notifier = notifier;
            m_q->m_notifierData = userData;
        }
        uint32_t GetCommittedCount() noexcept override { return m_q->CommittedCount(); }
        IRInterface* GetCommittedOperation(IRInterface** out, void*, uint32_t index, InterfaceId id) noexcept override
        {
            IRInterface* found = index < m_q->CommittedCount() ? m_q->GetObject(nullptr, int32_t(index), id) : nullptr;
            if (out != nullptr) *out = found;
            return found;
        }
        IRInfosRW* AddOperation(IRInfosRW** out, void*, uint32_t code, int32_t target) noexcept override
        {
            IRInfosRW* parameters = m_q->AddOperation(code, target);
            if (out != nullptr) *out = parameters;
            return parameters;
        }
        bool AddAndCommit(void*, uint32_t code, int32_t target, InfoId id, uint64_t value) noexcept override
        {
            return m_q->AddAndCommit(code, target, id, value);
        }
        bool Rollback() noexcept override { return m_q->Rollback(); }
        void ResetStatus() noexcept override { m_q->ResetStatus(); }
        bool RunQueue() noexcept override { return m_q->RunQueue(); }

    private:
        CROpsQueue* m_q;
    };

    class CControlPart final : public CTIfRedirector<IROpsQueueControl> {
    public:
        explicit CControlPart(CROpsQueue* q) noexcept : CTIfRedirector(q->Self()), m_q(q) {}
        void GetObserver(uint64_t* a, uint64_t* b) noexcept override
        {
            if (a != nullptr) *a = m_q->m_observerA.load();
            if (b != nullptr) *b = m_q->m_observerB.load();
        }
        int32_t Notify(void* a, void* b) noexcept override
        {
            OpsQueueNotifier notifier;
            void* data;
            {
                ScopedSpinLock lock(&m_q->m_notifierLock);
                notifier = m_q->m_notifier;
                data = m_q->m_notifierData;
            }
            return notifier != nullptr ? notifier(a, b, data) : 0;
        }
        IRInterface* GetPendingOperation(void*, InterfaceId id) noexcept override
        {
            const uint32_t count = m_q->GetCount();
            for (uint32_t i = m_q->CommittedCount(); i < count; ++i)
                if (IRInterface* found = m_q->GetObject(nullptr, int32_t(i), id)) return found;
            return nullptr;
        }
        bool Commit(uint32_t index) noexcept override { return m_q->Commit(index); }
        bool Discard(uint32_t index) noexcept override { return m_q->Discard(index); }
        void SetProgressSource(IRInterface* source) noexcept override { m_q->SetSource(source); }

    private:
        CROpsQueue* m_q;
    };

    class CProgressPart final : public CRProgressSimplePart {
    public:
        explicit CProgressPart(CROpsQueue* q) noexcept : CRProgressSimplePart(q->Self()), m_q(q) {}

        uint32_t GetOpCode() noexcept override
        {
            if (CRProgressSimplePart::GetState() == kStatusInProgress) {
                if_ptr<IRProgressSimple> source(m_q->TakeSource());
                if (source) {
                    const uint32_t code = source->GetOpCode();
                    m_q->m_sourceCode.store(code);
                    return code;
                }
            }
            const uint32_t stored = m_q->m_sourceCode.load();
            return stored != 0 ? stored : CRProgressSimplePart::GetOpCode();
        }
        uint16_t GetOpProgress() noexcept override
        {
            if_ptr<IRProgressSimple> source(m_q->TakeSource());
            return source ? source->GetOpProgress() : 0;
        }
        uint16_t GetTotalProgress() noexcept override
        {
            if (CRProgressSimplePart::GetState() == kStatusInProgress) {
                if_ptr<IRProgressSimple> source(m_q->TakeSource());
                if (source) {
                    const int64_t done = int64_t(source->GetTotalProgress()) * m_q->m_currentWeight.load() +
                                         int64_t(m_q->m_accumulated.load());
                    AddDone(done - GetDone());
                }
            }
            return CRProgressSimplePart::GetTotalProgress();
        }
        void Cancel() noexcept override
        {
            if_ptr<IRProgressSimple> source(m_q->TakeSource());
            if (source) source->Cancel();
            CRProgressSimplePart::Cancel();
        }
        uint32_t GetInfoSize(InfoId id) noexcept override
        {
            if (id == DI_OP_IDX || id == DI_REAL_TOTAL_DUR) return 4;
            if (id == DI_OP_STATUS_TXT && m_q->StatusTextEmpty()) return kInfoSizeAbsent;
            const uint32_t own = IRProgress::GetInfoSize(id);
            if (own != kInfoSizeAbsent) return own;
            if_ptr<IRProgressSimple> source(m_q->TakeSource());
            return source ? source->GetInfoSize(id) : kInfoSizeAbsent;
        }
        bool GetInfo(InfoId id, CBufRef buffer) noexcept override
        {
            if (id == DI_OP_IDX || id == DI_REAL_TOTAL_DUR) {
                if (buffer.data == nullptr) return true;
                if (buffer.size < 4) return false;
                uint32_t value = uint32_t(m_q->m_currentIndex.load());
                if (id == DI_REAL_TOTAL_DUR)
                    value = CRProgressSimplePart::GetState() == kStatusInProgress
                                ? GetTickCount() - m_q->m_startTick.load()
                                : m_q->m_runDuration.load();
                std::memcpy(buffer.data, &value, 4);
                return true;
            }
            if (id == DI_OP_STATUS_TXT && !m_q->StatusTextEmpty()) return m_q->CopyStatusText(buffer);
            if (IRProgress::GetInfoSize(id) != kInfoSizeAbsent) return IRProgress::GetInfo(id, buffer);
            if_ptr<IRProgressSimple> source(m_q->TakeSource());
            return source ? source->GetInfo(id, buffer) : false;
        }

    private:
        CROpsQueue* m_q;
    };

    // ---- State ----------------------------------------------------------
    uint32_t CommittedCount() noexcept
    {
        const uint32_t committed = m_committed.load();
        const uint32_t count = GetCount();
        return committed < count ? committed : count;
    }

    IROperation* OperationAt(uint32_t index) noexcept
    {
        return static_cast<IROperation*>(GetObject(nullptr, int32_t(index), IID_IROperation));
    }

    IRInfosRW* ResultsAt(uint32_t index) noexcept
    {
        return static_cast<IRInfosRW*>(GetObject(nullptr, int32_t(index), IID_IRInfosRWOp3));
    }

    void SetSource(IRInterface* source) noexcept
    {
        if (source != nullptr) source->AddRefInterface(source);
        IRInterface* old;
        {
            ScopedSpinLock lock(&m_sourceLock);
            old = m_source;
            m_source = source;
        }
        if (old != nullptr) old->Release();
    }

    // The progress source with a new reference, or null.
    IRProgressSimple* TakeSource() noexcept
    {
        ScopedSpinLock lock(&m_sourceLock);
        if (m_source == nullptr || m_source->AddRefInterface(m_source) == nullptr) return nullptr;
        return static_cast<IRProgressSimple*>(m_source);
    }

    bool StatusTextEmpty() noexcept
    {
        ScopedSpinLock lock(m_progressPart.GetLock());
        return m_statusText[0] == 0;
    }

    bool CopyStatusText(CBufRef buffer) noexcept
    {
        if (buffer.data == nullptr) return true;
        const uint32_t units = buffer.size / 2;
        if (units == 0) return false;
        ScopedSpinLock lock(m_progressPart.GetLock());
        uint32_t n = 0;
        while (n + 1 < units && n < kStatusTextUnits - 1 && m_statusText[n] != 0) ++n;
        std::memcpy(buffer.data, m_statusText, n * 2);
        static_cast<char16_t*>(buffer.data)[n] = 0;
        return true;
    }

    void SetStatusText(const char16_t* text, uint32_t units) noexcept
    {
        ScopedSpinLock lock(m_progressPart.GetLock());
        uint32_t n = 0;
        while (text != nullptr && n < units && n < kStatusTextUnits - 1 && text[n] != 0) {
            m_statusText[n] = text[n];
            ++n;
        }
        m_statusText[n] = 0;
    }

    void RemoveFromEnd(uint32_t downTo) noexcept
    {
        while (GetCount() > downTo) SetObject(nullptr, int32_t(GetCount() - 1), 0);
    }

    void ClearIfExecuted() noexcept
    {
        if (!m_executed.load()) return;
        ScopedCriticalSectionLock lock(m_section);
        if (!m_executed.load()) return;
        RemoveFromEnd(0);
        m_committed.store(0);
        m_executed.store(false);
    }

    // ---- Operations -----------------------------------------------------
    IRInfosRW* AddOperation(uint32_t code, int32_t target) noexcept
    {
        ClearIfExecuted();
        if_ptr<IROperation> operation(CreateOperation(code, target));
        if (!operation) return nullptr;
        if (SetObject(operation.get(), -1, kRedirectLocalThenForward) == -1) return nullptr;
        return QueryAs<IRInfosRW>(operation.get(), IID_IRInfosRWOp2);
    }

    bool AddAndCommit(uint32_t code, int32_t target, InfoId id, uint64_t value) noexcept
    {
        if_ptr<IRInfosRW> parameters(AddOperation(code, target));
        if (!parameters) return false;
        if (id != 0) {
            // Indices and methods are 32-bit values: they are stored in 4
            // bytes unless the value needs more.
            if (value <= UINT32_MAX) {
                const uint32_t narrow = uint32_t(value);
                SetInfoDword(parameters.get(), id, &narrow);
            } else {
                SetInfoQword(parameters.get(), id, &value);
            }
        }
        if (parameters->GetInfo(DI_OP_VALID, CBufRef())) return parameters->SetInfo(DI_OP_COMMIT, CBufRef(), 0, 0);
        parameters->SetInfo(DI_OP_DISCARD, CBufRef(), 0, 0);
        return false;
    }

    bool Commit(uint32_t index) noexcept
    {
        ClearIfExecuted();
        const uint32_t committed = CommittedCount();
        if (index < committed || index >= GetCount()) return false;
        if_ptr<IROperation> operation(OperationAt(index));
        if (!operation || !operation->Execute(kOpPhaseCheck) || !operation->Execute(kOpPhasePlan)) return false;
        if (index != committed) {
            if_ptr<IRInterface> other(GetObject(nullptr, int32_t(committed), IID_IRObj));
            SetObject(nullptr, int32_t(index), 0);
            SetObject(nullptr, int32_t(committed), 0);
            SetObject(operation.get(), int32_t(committed), kRedirectLocalThenForward);
            if (other) SetObject(other.get(), int32_t(index), kRedirectLocalThenForward);
        }
        m_committed.store(committed + 1);
        return true;
    }

    bool Discard(uint32_t index) noexcept
    {
        ClearIfExecuted();
        if (index < CommittedCount() || index >= GetCount()) return false;
        SetObject(nullptr, int32_t(index), 0);
        return true;
    }

    bool RollbackCore(bool drop) noexcept
    {
        if (drop) RemoveFromEnd(CommittedCount());
        for (uint32_t i = GetCount(); i-- > 0;) {
            if_ptr<IROperation> operation(OperationAt(i));
            if (!operation) continue;
            if (!operation->Execute(kOpPhaseUndo)) LogRollbackFailure(i);
            operation.reset();
            if (drop) {
                SetObject(nullptr, int32_t(i), 0);
                m_committed.store(GetCount());
            }
        }
        if_ptr<IRDriveArrayShadow> shadow(QueryAs<IRDriveArrayShadow>(Self(), IID_IRDriveArrayShadow));
        if (!shadow) return false;
        shadow->RevertToShadow(-1);
        return true;
    }

    void LogRollbackFailure(uint32_t index) noexcept
    {
        char16_t header[64] = u"Unable to rollback operation ";
        uint32_t at = 0;
        while (header[at] != 0) ++at;
        char16_t digits[12];
        uint32_t n = 0;
        uint32_t value = index;
        do {
            digits[n++] = char16_t(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) header[at++] = digits[--n];
        header[at] = 0;
        if_ptr<IRInterface> array(Self()->QueryInterface(IID_IRDriveArray));
        WriteDebugDump(array.get(), kDebugDumpToLog, header, kRollbackLogKind, nullptr, nullptr);
    }

    bool Rollback() noexcept
    {
        ClearIfExecuted();
        ScopedCriticalSectionLock lock(m_section);
        SetSource(nullptr);
        return RollbackCore(true);
    }

    void ResetStatus() noexcept
    {
        ClearIfExecuted();
        ScopedCriticalSectionLock lock(m_section);
        SetSource(nullptr);
        {
            ScopedSpinLock progressLock(m_progressPart.GetLock());
            m_statusText[0] = 0;
        }
        m_progressPart.Start(0, 1);
        m_progressPart.SetState(kStatusQueueEmpty);
        m_sourceCode.store(0);
        m_runDuration.store(0);
        m_currentIndex.store(-1);
        m_accumulated.store(0);
        m_currentWeight.store(0);
    }

    // Takes the status of one source over when it tells one.
    void AdoptStatus(uint32_t value, IRInfos* textSource) noexcept
    {
        if (value == kStatusInProgress) return;
        const uint32_t state = m_progressPart.GetState();
        if (state != kStatusInProgress && value == 0) return;
        m_progressPart.SetState(value);
        char16_t text[kStatusTextUnits] = {};
        if (textSource == nullptr || !textSource->GetInfo(DI_OP_STATUS_TXT, CBufRef(text, sizeof text - 2)))
            text[0] = 0;
        SetStatusText(text, kStatusTextUnits);
    }

    bool Failed(IRInfos* results) noexcept
    {
        uint32_t status = 0;
        if (QueryInfoDword(results, DI_OP_STATUS, status) && status != 0 && status != kStatusInProgress) return true;
        if_ptr<IRProgressSimple> source(TakeSource());
        const uint32_t state = source ? source->GetState() : kStatusInProgress;
        return state != 0 && state != kStatusInProgress;
    }

    bool RunQueue() noexcept
    {
        if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(Self(), IID_IRDriveArray));
        ResetStatus();
        RemoveFromEnd(CommittedCount());
        if_ptr<IRDriveArrayShadow> shadow(QueryAs<IRDriveArrayShadow>(Self(), IID_IRDriveArrayShadow));
        if (!shadow) return false;
        ScopedCriticalSectionLock lock(m_section);
        m_startTick.store(GetTickCount());
        m_accumulated.store(0);
        SetStatusText(nullptr, 0);
        m_progressPart.Start(0, 0);
        const uint32_t count = GetCount();
        CADynArray<uint32_t> weights;
        for (uint32_t i = 0; i < count; ++i) {
            if_ptr<IRInfosRW> results(ResultsAt(i));
            const uint32_t weight = WeightOf(results.get());
            weights.Append(weight);
            m_progressPart.AddTotal(int64_t(weight) * kWeightUnit);
        }
        RollbackCore(false);
        if_ptr<IRInfosRW> latest;
        uint32_t index = 0;
        for (; index < count && index < weights.Count() && !m_progressPart.IsCanceled(); ++index) {
            const uint32_t started = GetTickCount();
            SetSource(nullptr);
            if_ptr<IRInfosRW> identity(static_cast<IRInfosRW*>(GetObject(nullptr, int32_t(index), IID_IRInfosRWOp1)));
            if (identity) identity->SetInfo(kInfoOpExecutionMark, CBufRef(), 0, 0);
            m_currentWeight.store(weights[index]);
            m_currentIndex.store(int32_t(index));
            if_ptr<IROperation> operation(OperationAt(index));
            if (operation) {
                latest.attach(ResultsAt(index));
                const bool checked = operation->Execute(kOpPhaseCheck);
                shadow->RevertToShadow(-1);
                if (!checked) {
                    m_progressPart.SetState(kStatusQueueBadOperation);
                    break;
                }
                if (!operation->Execute(kOpPhasePerform)) {
                    m_progressPart.SetState(kStatusQueueTerminated);
                    break;
                }
                const uint32_t elapsed = GetTickCount() - started;
                SetInfoDword(latest.get(), DI_REAL_TOTAL_DUR, &elapsed);
                // An operation that performed but reports a failure (its
                // status or its worker's progress) ends the run too, so the
                // outcome below carries it instead of a later success.
                if (Failed(latest.get())) break;
            }
            m_accumulated.fetch_add(uint64_t(weights[index]) * kWeightUnit);
            m_progressPart.AddDone(int64_t(m_accumulated.load()) - m_progressPart.GetDone());
        }
        if (count == 0) m_progressPart.SetState(kStatusQueueEmpty);
        uint32_t value = kStatusInProgress;
        if (latest && QueryInfoDword(latest.get(), DI_OP_STATUS, value)) AdoptStatus(value, latest.get());
        if_ptr<IRProgressSimple> source(TakeSource());
        AdoptStatus(source ? source->GetState() : kStatusInProgress, source.get());
        uint32_t state = m_progressPart.GetState();
        // A run that ended without anyone telling a status did succeed.
        if (state == kStatusInProgress) state = 0;
        if (m_progressPart.IsCanceled()) state = kStatusCancelled;
        m_progressPart.SetState(state);
        if (StatusTextEmpty()) {
            char16_t text[kStatusTextUnits] = {};
            GetErrorText(state, text, kStatusTextUnits, true);
            SetStatusText(text, kStatusTextUnits);
        }
        m_runDuration.store(GetTickCount() - m_startTick.load());
        m_executed.store(true);
        return true;
    }

    CQueuePart m_queuePart;
    CControlPart m_controlPart;
    CProgressPart m_progressPart;
    std::atomic<uint32_t> m_committed{0};
    std::atomic<bool> m_executed{false};
    std::atomic<uint64_t> m_observerA{0};
    std::atomic<uint64_t> m_observerB{0};
    SpinLockWord m_notifierLock{0};
    OpsQueueNotifier m_notifier = nullptr;  // the two fields are guarded by m_notifierLock
    void* m_notifierData = nullptr;
    CriticalSection m_section;
    std::atomic<uint32_t> m_startTick{0};
    std::atomic<uint32_t> m_runDuration{0};
    std::atomic<int32_t> m_currentIndex{-1};
    std::atomic<uint64_t> m_accumulated{0};
    std::atomic<uint32_t> m_currentWeight{0};
    std::atomic<uint32_t> m_sourceCode{0};
    char16_t m_statusText[kStatusTextUnits] = {};  // guarded by the progress part's lock
    SpinLockWord m_sourceLock{0};
    IRInterface* m_source = nullptr;  // guarded by m_sourceLock, one reference held
};

}  // namespace

IRInterface* CreateOpsQueue() noexcept
{
    auto* queue = new (std::nothrow) CROpsQueue();
    return queue != nullptr ? queue->Self() : nullptr;
}
