#include "engine/io/multiple_file_recover.h"

#include <cstring>
#include <new>

#include "engine/io/held_length.h"
#include "engine/runtime/checked_math.h"
#include "engine/runtime/log_hold.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint32_t kTextRecoveringFile = 47365;  // "Recovering file %1"
constexpr uint32_t kLogRecover = 0x8000;
constexpr uint32_t kLogRecoverInfo = 0x8001;

uint32_t LogTypeOf(IRSingleFileRecover* recoverer) noexcept
{
    return (recoverer->GetFlags() & kRecoverLogStart) != 0 ? kLogRecoverInfo : kLogRecover;
}

// An outcome whose report the file's caller keeps for itself.
bool LeftToCaller(IRSingleFileRecover* recoverer, uint32_t state) noexcept
{
    return state == kStatusFileExists && (recoverer->GetFlags() & kRecoverExistsToCaller) != 0;
}

CAFmtArg PathArg(IRSingleFileRecover* recoverer) noexcept
{
    CAFmtArg arg;
    const char16_t* path = recoverer->GetTargetPath();
    arg.SetWStr(path != nullptr ? path : u"", 0, 0, 0);
    return arg;
}

}  // namespace

CRMultipleFileRecover::CRMultipleFileRecover(IRInterface* target) noexcept
{
    if (target != nullptr) {
        m_target = target->AddRefInterface(target);
        if (m_target != nullptr) {
            if (IRInterface* vfs = m_target->QueryInterface(IID_IRVfs)) {
                // The target keeps the VFS alive; the text provider needs no
                // reference of its own.
                m_vfs = static_cast<IRVfs*>(vfs);
                vfs->Release();
            }
        }
    }
    InitCriticalSectionWithSpin(m_runLock.get(), 4000);
    m_result = OperationStatus::Start(m_vfs);
}

CRMultipleFileRecover::~CRMultipleFileRecover()
{
    ClearItems();
    m_items.Free();
    delete m_operation;
    if (m_target != nullptr) m_target->Release();
}

IRInterface* CRMultipleFileRecover::GetInterface(InterfaceId id) noexcept
{
    if (id == IID_IRFileRecover) return PartOf<IRFileRecover>();
    return CRObj::GetInterface(id);
}

uint32_t CRMultipleFileRecover::DetailOf(IRSingleFileRecover* recoverer) noexcept
{
    uint32_t detail = 0;
    return recoverer->GetInfo(DI_REC_STATUS_DETAIL, CBufRef(&detail, 4)) ? detail : ERROR_INVALID_PARAMETER;
}

int64_t CRMultipleFileRecover::BytesOf(IRSingleFileRecover* recoverer) noexcept
{
    int64_t bytes = 0;
    return recoverer->GetInfo(DI_SIZE, CBufRef(&bytes, 8)) ? bytes : 0;
}

// ---- Progress and infos ---------------------------------------------------------

int64_t CRMultipleFileRecover::CurrentBytes() noexcept
{
    IRSingleFileRecover* current = GetItem(nullptr, nullptr, m_currentIndex.load());
    if (current == nullptr) return 0;
    const int64_t bytes = BytesOf(current);
    current->Release();
    return bytes;
}

uint32_t CRMultipleFileRecover::GetInfoSize(InfoId id) noexcept
{
    if (id == DI_OP_IDX || id == DI_REC_STATUS_DETAIL) return 4;
    if (id == DI_SIZE) return 8;
    return IRProgress::GetInfoSize(id);
}

bool CRMultipleFileRecover::GetInfo(InfoId id, CBufRef buffer) noexcept
{
    if (buffer.data != nullptr) {
        if (id == DI_OP_IDX && buffer.size >= 4) {
            const int32_t index = m_currentIndex.load();
            std::memcpy(buffer.data, &index, 4);
            return true;
        }
        if (id == DI_OP_STATUS_TXT) {
            OperationStatus now = OperationStatus::Start(m_vfs);
            now.code = m_resultCode.load();
            now.detail = m_resultDetail.load();
            now.GetText(static_cast<char16_t*>(buffer.data), buffer.size / 2);
            return true;
        }
        if (id == DI_REC_STATUS_DETAIL && buffer.size >= 4) {
            const uint32_t detail = m_resultDetail.load();
            std::memcpy(buffer.data, &detail, 4);
            return true;
        }
        if (id == DI_SIZE && buffer.size >= 8) {
            const int64_t bytes = m_bytesDone.load() + CurrentBytes();
            std::memcpy(buffer.data, &bytes, 8);
            return true;
        }
    }
    return IRProgress::GetInfo(id, buffer);
}

uint16_t CRMultipleFileRecover::GetOpProgress() noexcept
{
    IRSingleFileRecover* current = GetItem(nullptr, nullptr, m_currentIndex.load());
    if (current == nullptr) return 0;
    const uint16_t progress = current->GetOpProgress();
    current->Release();
    return progress;
}

uint16_t CRMultipleFileRecover::GetTotalProgress() noexcept
{
    const int64_t total = m_totalSize.load();
    if (total <= 0) return 0;
    const int64_t done = m_bytesDone.load() + CurrentBytes();
    if (done >= total) return 0xFFFF;
    return uint16_t((static_cast<unsigned __int128>(done) << 16) / uint64_t(total));
}

void CRMultipleFileRecover::Cancel() noexcept
{
    m_resultCode.store(kStatusCancelled);
    m_resultDetail.store(0);
    m_cancelMark.store(true);
    m_cancelPending.store(true);
    IRSingleFileRecover* current = GetItem(nullptr, nullptr, m_currentIndex.load());
    if (current != nullptr) {
        current->Cancel();
        current->Release();
    }
}

// ---- The set --------------------------------------------------------------------

void CRMultipleFileRecover::ClearItems() noexcept
{
    CADynArray<IRSingleFileRecover*> taken;
    {
        ScopedSpinLock lock(&m_listLock);
        for (uint32_t i = 0; i < m_items.Count(); ++i) taken.Append(m_items[i]);
        m_items.RemoveAll();
    }
    for (uint32_t i = 0; i < taken.Count(); ++i) taken[i]->Release();
}

void CRMultipleFileRecover::ResetRun() noexcept
{
    ScopedSpinLock lock(&m_stateLock);
    m_currentIndex.store(-1);
    m_bytesDone.store(0);
    m_result = OperationStatus::Start(m_vfs);
    m_resultCode.store(kStatusInProgress);
    m_resultDetail.store(0);
    m_cancelMark.store(false);
}

uint32_t CRMultipleFileRecover::GetCount() noexcept
{
    ScopedSpinLock lock(&m_listLock);
    return m_items.Count();
}

IRSingleFileRecover* CRMultipleFileRecover::GetItem(IRSingleFileRecover** out, void* context, int32_t index) noexcept
{
    (void)context;
    IRSingleFileRecover* item = nullptr;
    {
        ScopedSpinLock lock(&m_listLock);
        if (index >= 0 && uint32_t(index) < m_items.Count()) {
            item = m_items[uint32_t(index)];
            item = static_cast<IRSingleFileRecover*>(item->AddRefInterface(item));
        }
    }
    if (out != nullptr) *out = item;
    return item;
}

int64_t CRMultipleFileRecover::SetFiles(const RecoverFileRecord* records, uint32_t count) noexcept
{
    ScopedCriticalSectionLock run(m_runLock);
    m_totalSize.store(0);
    ResetRun();
    // A new set starts afresh: a cancel meant for an earlier set is gone.
    m_cancelPending.store(false);
    ClearItems();
    int64_t total = 0;
    // The files of a set lie on the same few volumes and images: their
    // sizes and kinds are asked once for the whole set.
    ScopedIoFactsMemo memo;
    if (records != nullptr) {
        for (uint32_t i = 0; i < count; ++i) {
            IRSingleFileRecover* recoverer = CreateSingleFileRecover(nullptr, m_target, records[i].options);
            if (recoverer == nullptr) continue;
            // Stops at the 64-bit limit instead of wrapping.
            total = SaturatingAdd(total, recoverer->Prepare(&records[i], nullptr));
            bool added;
            {
                ScopedSpinLock lock(&m_listLock);
                added = m_items.Append(recoverer);
            }
            if (!added) recoverer->Release();
        }
    }
    m_totalSize.store(total);
    return total;
}

void CRMultipleFileRecover::SelectCurrentItem(int32_t index) noexcept
{
    const int32_t current = m_currentIndex.load();
    if (index != current && current != -1) {
        if (IRSingleFileRecover* finished = GetItem(nullptr, nullptr, current)) {
            m_bytesDone += BytesOf(finished);
            const uint32_t state = finished->GetState();
            const uint32_t detail = DetailOf(finished);
            // An outcome left to the caller ends the line unlogged.
            if (m_operation != nullptr)
                m_operation->status =
                    OperationStatus{m_vfs, LeftToCaller(finished, state) ? kStatusInProgress : state, detail, 0};
            if (state != kStatusSuccess && state != kStatusInProgress) {
                m_lastFailureCode = state;
                m_lastFailureDetail = detail;
            }
            finished->Release();
        }
        if (m_operation != nullptr) {
            m_operation->End();
            delete m_operation;
            m_operation = nullptr;
        }
    }
    if (index == current) return;
    m_currentIndex.store(index >= 0 && uint32_t(index) < GetCount() ? index : -1);
    if (m_currentIndex.load() == -1) return;
    IRSingleFileRecover* next = GetItem(nullptr, nullptr, m_currentIndex.load());
    if (next == nullptr) return;
    const CAFmtArg path = PathArg(next);
    // Without memory for it the file runs without its log line.
    m_operation = new (std::nothrow) LoggedOperation(m_vfs, LogTypeOf(next), GetEngineText(kTextRecoveringFile), path);
    next->Release();
}

void CRMultipleFileRecover::RecoverAll() noexcept
{
    ScopedCriticalSectionLock run(m_runLock);
    ResetRun();
    m_lastFailureCode = kStatusInProgress;
    m_lastFailureDetail = 0;
    delete m_operation;
    m_operation = nullptr;
    // A cancel that came before the run is the run's.
    if (m_cancelPending.exchange(false)) {
        m_resultCode.store(kStatusCancelled);
        m_cancelMark.store(true);
    }

    // A set without a target writes nothing: every file fails its check.
    // The checks ask each volume's or image's size once for the set.
    {
        ScopedIoFactsMemo memo;
        for (uint32_t i = 0; !m_cancelMark.load() && i < GetCount(); ++i) {
            IRSingleFileRecover* recoverer = GetItem(nullptr, nullptr, int32_t(i));
            if (recoverer == nullptr) continue;
            recoverer->Check();
            if (m_target == nullptr && recoverer->GetState() == kStatusInProgress)
                recoverer->SetResult(kStatusCantOpenRecoverSource, 0, 0, CBufRef(), 0, nullptr);
            const uint32_t state = recoverer->GetState();
            if (state != kStatusSuccess && state != kStatusInProgress) {
                m_lastFailureCode = state;
                m_lastFailureDetail = DetailOf(recoverer);
            }
            if (state != kStatusSuccess && state != kStatusInProgress && !LeftToCaller(recoverer, state)) {
                const CAFmtArg path = PathArg(recoverer);
                LoggedOperation line(m_vfs, LogTypeOf(recoverer), GetEngineText(kTextRecoveringFile), path);
                line.status = OperationStatus{m_vfs, m_lastFailureCode, m_lastFailureDetail, 0};
                line.End();
            }
            recoverer->Release();
        }
    }

    // The checks' lines come before any file's own lines; a caller that
    // holds the log of sets run side by side delivers each phase in turn.
    MarkLogHold();
    for (uint32_t j = 0; !m_cancelMark.load() && j < GetCount(); ++j) {
        IRSingleFileRecover* recoverer = GetItem(nullptr, nullptr, int32_t(j));
        if (recoverer == nullptr) continue;
        if (recoverer->GetState() == kStatusInProgress) {
            SelectCurrentItem(int32_t(j));
            recoverer->DoRecover();
            SelectCurrentItem(-1);
        }
        recoverer->Release();
    }

    ScopedSpinLock lock(&m_stateLock);
    SelectCurrentItem(-1);
    if (m_resultCode.load() == kStatusInProgress) {
        if (m_lastFailureCode == kStatusInProgress) {
            m_resultCode.store(kStatusSuccess);
        } else {
            m_resultCode.store(m_lastFailureCode);
            m_resultDetail.store(m_lastFailureDetail);
        }
    }
    m_result.code = m_resultCode.load();
    m_result.detail = m_resultDetail.load();
}

IRFileRecover* CreateFileRecover(IRFileRecover** out, IRInterface* target) noexcept
{
    auto* recoverer = new (std::nothrow) CRMultipleFileRecover(target);
    IRFileRecover* part = recoverer != nullptr ? static_cast<IRFileRecover*>(recoverer) : nullptr;
    if (out != nullptr) *out = part;
    return part;
}
