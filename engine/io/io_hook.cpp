#include "engine/io/io_hook.h"

#include <atomic>

#include "engine/objects/info_accessors.h"
#include "engine/objects/infos.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"

namespace {

constexpr uint32_t kLogTypeIoFailure = 516;
constexpr uint32_t kTextReadFailed = 45825;          // "Read disk %1 at position %2 failed. %3"
constexpr uint32_t kTextWriteFailed = 45826;         // "Write disk %1 at position %2 failed. %3"
constexpr uint32_t kTextReadFailedAttempts = 45827;  // "... failed after %3 attempts. %4"
constexpr uint32_t kTextWriteFailedAttempts = 45828;

std::atomic<IoHookRoutine> g_ioHook{&DefaultIoHook};

uint32_t Decide(const IoRequest& request, uint32_t afterRetries) noexcept
{
    const uint32_t code = request.status != nullptr ? request.status->statusCode : 0;
    if (request.operation == kIoOperationWrite || code == kStatusCancelled || code == kStatusMediaRemoved)
        return kIoHookFail;
    if (request.noRetry == 0 && request.attempt < request.maxAttempts) return kIoHookRetry;
    return afterRetries;
}

// A transfer that came up short without telling why still failed.
void MarkUnexplainedShortTransfer(IoRequest* request) noexcept
{
    if (request->status != nullptr && request->status->statusCode == 0)
        CRIoStatus::StoreError(request->status,
                               request->operation == kIoOperationWrite ? kStatusWriteFailed : kStatusReadFailed);
}

uint32_t RunPolicy(IoRequest* request, uint32_t afterRetries) noexcept
{
    if (request == nullptr) return kIoHookFail;
    MarkUnexplainedShortTransfer(request);
    const uint32_t answer = Decide(*request, afterRetries);
    if (answer != kIoHookRetry) request->LogFailure();
    return answer;
}

}  // namespace

void IoRequest::Init(IoRequest* request, uint32_t operation, CRIoStatus* status, IRIO* object) noexcept
{
    if (request == nullptr) return;
    *request = IoRequest{operation, status, object, 0, 0, 0, 0, 0};
}

void IoRequest::CopyFrom(const IoRequest& other) noexcept
{
    failingOffset = other.failingOffset;
    sectorSize = other.sectorSize;
    attempt = other.attempt;
    maxAttempts = other.maxAttempts;
    noRetry = other.noRetry;
}

void IoRequest::LogFailure() const noexcept
{
    if (status == nullptr || status->statusCode == 0) return;
    LogTransferFailure(kLogTypeIoFailure, object, operation == kIoOperationWrite, failingOffset, maxAttempts,
                       status->statusText);
}

void LogTransferFailure(uint32_t kind, IRInterface* object, bool write, uint64_t position, uint32_t attempts,
                        const char16_t* detail) noexcept
{
    CWideCharArray name;
    if (object != nullptr) {
        if (IRInterface* found = object->QueryInterface(IID_IRInfos)) {
            ReadStringProperty(name, static_cast<IRInfos*>(found), DI_NAME);
            found->Release();
        }
    }
    // The stored name may or may not carry its terminator; one more ends it.
    const char16_t terminator = 0;
    if (!name.AppendChar(&terminator)) name.Clear();
    char16_t offsetText[kUInt64TextCapacity];
    if (UInt64ToTextW(position, offsetText, 10, kUInt64TextCapacity) == nullptr) offsetText[0] = 0;

    CAFmtArg nameArg;
    nameArg.SetWStr(name.GetCount() != 0 ? name.ItemAt(0) : u"", 0, 0, 0);
    CAFmtArg offsetArg;
    offsetArg.SetWStr(offsetText, 0, 0, 0);
    CAFmtArg textArg;
    textArg.SetWStr(detail != nullptr ? detail : u"", 0, 0, 0);
    if (attempts == 0) {
        TraceW3(kind, GetEngineText(write ? kTextWriteFailed : kTextReadFailed), nameArg, offsetArg, textArg);
        return;
    }
    CAFmtArg attemptsArg;
    attemptsArg.SetInt(int32_t(attempts), 0, kFmtUnsigned);
    TraceW4(kind, GetEngineText(write ? kTextWriteFailedAttempts : kTextReadFailedAttempts), nameArg, offsetArg,
            attemptsArg, textArg);
}

IoHookRoutine SetIoHook(IoHookRoutine hook) noexcept
{
    if (hook != nullptr) g_ioHook.store(hook, std::memory_order_release);
    return g_ioHook.load(std::memory_order_acquire);
}

IoHookRoutine GetIoHook() noexcept { return SetIoHook(nullptr); }

IoHookRoutine IoHookFor(const CRIoStatus* status) noexcept
{
    if (status != nullptr && status->hook != nullptr) return status->hook;
    return GetIoHook();
}

uint32_t DefaultIoHookDecision(const IoRequest& request) noexcept { return Decide(request, kIoHookSkip); }

uint32_t StrictIoHookDecision(const IoRequest& request) noexcept { return Decide(request, kIoHookFail); }

uint32_t DefaultIoHook(IoRequest* request) noexcept { return RunPolicy(request, kIoHookSkip); }

uint32_t StrictIoHook(IoRequest* request) noexcept { return RunPolicy(request, kIoHookFail); }
