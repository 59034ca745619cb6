#include "platform/win32/error_text_api.h"

#include <cstring>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr DWORD kUnsupportedFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;

bool IsKnownLanguage(DWORD languageId)
{
    const WORD primary = static_cast<WORD>(languageId & 0x3FF);
    return languageId == 0 || primary == LANG_NEUTRAL || primary == LANG_ENGLISH;
}

bool HasInserts(const char* text)
{
    for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p + 1, '%')) {
        if (p[1] >= '0' && p[1] <= '9') return true;
    }
    return false;
}

// The text FormatMessage gives: checks the request and answers the table
// text with its line break, or null with the last error set.
const char* RequestedText(DWORD flags, DWORD messageId, DWORD languageId, bool* lineBreak)
{
    if ((flags & kUnsupportedFlags) != 0 || (flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsKnownLanguage(languageId)) {
        SetLastError(ERROR_RESOURCE_LANG_NOT_FOUND);
        return nullptr;
    }
    const char* text = FindSystemErrorText(messageId);
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return nullptr;
    }
    if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) == 0 && HasInserts(text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *lineBreak = (flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0;
    return text;
}

}  // namespace

const char* FindSystemErrorText(DWORD code) noexcept
{
    size_t low = 0, high = kSystemErrorTextCount;
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (kSystemErrorTexts[mid].code == code) return kSystemErrorTexts[mid].text;
        if (kSystemErrorTexts[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    return nullptr;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list*) noexcept
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    bool lineBreak = false;
    const char* text = RequestedText(flags, messageId, languageId, &lineBreak);
    if (!text) return 0;
    // The table is plain ASCII: one unit per byte. With a line width the
    // text's own line breaks become blanks, as Windows treats the breaks of
    // a message definition.
    size_t length = 0;
    for (const char* p = text; *p; ++p) {
        if (!lineBreak && p[0] == '\r' && p[1] == '\n') ++p;
        ++length;
    }
    if (lineBreak) length += 2;
    if (length + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    size_t i = 0;
    for (const char* p = text; *p; ++p) {
        if (!lineBreak && p[0] == '\r' && p[1] == '\n') {
            ++p;
            buffer[i++] = u' ';
            continue;
        }
        buffer[i++] = static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
    if (lineBreak) {
        buffer[i++] = u'\r';
        buffer[i++] = u'\n';
    }
    buffer[i] = 0;
    return static_cast<DWORD>(i);
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments) noexcept
{
    if (!buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char16_t wide[1024];
    const DWORD units = FormatMessageW(flags, source, messageId, languageId, wide, 1024, arguments);
    if (units == 0) return 0;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || static_cast<DWORD>(bytes) + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(units), buffer, bytes, nullptr, nullptr);
    buffer[bytes] = 0;
    return static_cast<DWORD>(bytes);
}
