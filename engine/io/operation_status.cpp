#include "engine/io/operation_status.h"

#include "engine/io/os_error_status.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"
#include "engine/runtime/string_routines.h"

namespace {

constexpr uint32_t kTextOperationFailed = 47371;  // "The operation was failed."
constexpr uint32_t kTextOk = 47361;               // " OK."
constexpr uint32_t kTextFailed = 47362;           // " failed. "
constexpr uint32_t kSeverityMask = 0xF;
constexpr uint32_t kStatusNoMapping = 0xFF1001;

}  // namespace

void OperationStatus::SetFromOsError(uint32_t osError) noexcept
{
    uint32_t mapped = 0;
    if (provider != nullptr)
        provider->DescribeError(osError, &mapped, nullptr, 0);
    else
        MapOsErrorToStatus(osError, &mapped, nullptr, 0, false);
    if (osError == 0) mapped = 0;
    code = mapped == kStatusFailed ? kStatusNoMapping : mapped;
}

void OperationStatus::GetText(char16_t* buffer, uint32_t capacity) const noexcept
{
    if (buffer == nullptr || capacity == 0) return;
    buffer[0] = 0;
    // A Windows error of no class of its own, and a refused access (whose
    // class is the refused logon, so that a share can be asked again), are
    // told in the system's words: "The media is write protected.", "Access
    // is denied.", not "The operation was failed." or "Invalid password".
    if (detail != 0 && (code == kStatusNoMapping || code == kStatusLogonRefused)) {
        uint32_t ignored = 0;
        if (provider != nullptr) provider->DescribeError(detail, &ignored, buffer, capacity);
        // A provider with no text of its own for the error: the system's.
        if (buffer[0] == 0) MapOsErrorToStatus(detail, &ignored, buffer, capacity, false);
    }
    if (buffer[0] == 0) GetErrorText(code, buffer, capacity, false);
    if (buffer[0] == 0 && detail != 0 && provider != nullptr) {
        uint32_t ignored = 0;
        provider->DescribeError(detail, &ignored, buffer, capacity);
    }
    if (buffer[0] == 0) CopyWideStringN(buffer, GetEngineText(kTextOperationFailed), capacity);
}

LoggedOperation::LoggedOperation(IRVfs* provider, uint32_t type, const char16_t* templ, const CAFmtArg* const* args,
                                 int32_t count) noexcept
    : status(OperationStatus::Start(provider))
{
    Begin(type, templ, args, count);
}

LoggedOperation::LoggedOperation(IRVfs* provider, uint32_t type, const char16_t* templ, const CAFmtArg& a1) noexcept
    : status(OperationStatus::Start(provider))
{
    const CAFmtArg* args[] = {&a1};
    Begin(type, templ, args, 1);
}

LoggedOperation::LoggedOperation(IRVfs* provider, uint32_t type, const char16_t* templ, const CAFmtArg& a1,
                                 const CAFmtArg& a2) noexcept
    : status(OperationStatus::Start(provider))
{
    const CAFmtArg* args[] = {&a1, &a2};
    Begin(type, templ, args, 2);
}

void LoggedOperation::Begin(uint32_t type, const char16_t* templ, const CAFmtArg* const* args, int32_t count) noexcept
{
    m_type = type;
    m_text[0] = 0;
    m_length = 0;
    if (templ != nullptr) {
        const int32_t written = FormatToBufferW(m_text, int32_t(kLoggedOperationTextUnits), false, templ, args, count);
        m_length = written > 0 ? uint32_t(written) : 0;
        m_text[m_length] = 0;
    }
    if ((type & kSeverityMask) != 0 && m_length != 0) LogText(LogMessageInfo{type, nullptr, nullptr}, m_text);
}

void LoggedOperation::Append(const char16_t* text) noexcept
{
    if (text == nullptr) return;
    while (*text != 0 && m_length + 1 < kLoggedOperationTextUnits) m_text[m_length++] = *text++;
    m_text[m_length] = 0;
}

void LoggedOperation::End() noexcept
{
    const uint32_t code = status.code;
    if (code == kStatusInProgress) return;
    status.code = kStatusInProgress;
    if (code == kStatusSuccess) {
        if ((m_type & kSeverityMask) == 0) return;
        Append(GetEngineText(kTextOk));
        LogText(LogMessageInfo{(m_type & ~0xFEu) | kLogInformation, nullptr, nullptr}, m_text);
        return;
    }
    Append(GetEngineText(kTextFailed));
    char16_t statusText[kLoggedOperationTextUnits];
    OperationStatus ended = status;
    ended.code = code;
    ended.GetText(statusText, kLoggedOperationTextUnits);
    Append(statusText);
    LogText(LogMessageInfo{(m_type & ~0xFBu) | kLogError, nullptr, nullptr}, m_text);
}
