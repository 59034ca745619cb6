#include "engine/io/os_error_status.h"

#include "engine/io/abs_error_kind.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/error_text_api.h"

namespace {

constexpr uint32_t kMessageSuccess = 44801;    // "The operation completed successfully."
constexpr uint32_t kMessageErrorCode = 44808;  // "Error code %1"

struct KindStatus {
    uint32_t kind;
    uint32_t status;
};

// In the order the kinds are tested.
constexpr KindStatus kKindStatus[] = {
    {kWin32ErrorSuccess, kStatusSuccess},          {kWin32ErrorNotFound, kStatusFileNotFound},
    {kWin32ErrorAlreadyExists, kStatusFileExists}, {kWin32ErrorOutOfMemory, kStatusOutOfMemory},
    {kWin32ErrorDiskFull, kStatusDiskFull},        {kWin32ErrorAccessDenied, kStatusLogonRefused},
};

void CopyCut(char16_t* target, uint32_t capacity, const char16_t* source, int32_t length) noexcept
{
    uint32_t n = 0;
    while (n + 1 < capacity && (length < 0 ? source[n] != 0 : static_cast<int32_t>(n) < length)) {
        target[n] = source[n];
        ++n;
    }
    target[n] = 0;
}

}  // namespace

uint32_t MapOsErrorToStatus(uint32_t osError, uint32_t* status, char16_t* text, uint32_t capacity,
                            bool fallback) noexcept
{
    if (text && capacity > 0) text[0] = 0;
    uint32_t code = kStatusFailed;
    for (const KindStatus& entry : kKindStatus) {
        if (IsWin32ErrorOfKind(osError, entry.kind)) {
            code = entry.status;
            break;
        }
    }
    if (status) *status = code;
    if (!text || capacity == 0) return code;

    if (osError == 0) {
        CopyCut(text, capacity, GetEngineText(kMessageSuccess), -1);
        return code;
    }
    // The system texts are short; one that still does not fit is cut.
    char16_t system[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, osError, 0,
                                        system, 512, nullptr);
    if (length > 0) {
        int32_t end = static_cast<int32_t>(length);
        while (end > 0 && system[end - 1] <= u' ') --end;  // the line break and blanks
        CopyCut(text, capacity, system, end);
        return code;
    }
    if (fallback) {
        CAFmtArg number;
        number.SetInt64(static_cast<int64_t>(osError), 0, kFmtUnsigned);
        const CAFmtArg* args[] = {&number};
        CAFmtBuffer buffer;
        buffer.Start(text, static_cast<int32_t>(capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity), 0, 0);
        FormatPositional(&buffer, GetEngineText(kMessageErrorCode), args, 1);
        text[buffer.count] = 0;
    }
    return code;
}
