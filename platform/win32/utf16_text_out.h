// Two conversions the storage calls of the layer share: a terminated UTF-16
// argument into UTF-8, and a UTF-8 answer into the caller's UTF-16 buffer.
#pragma once

#include <cstring>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"
#include "platform/win32/win_types.h"

namespace utf16_text {

// False for text that cannot be UTF-8 (a lone surrogate).
inline bool ToUtf8(LPCWSTR text, std::string* out)
{
    size_t length = 0;
    while (text[length] != 0) ++length;
    return Utf16ToUtf8(text, length, out);
}

// The text with its terminator into buffer (capacity units); FALSE with
// ERROR_INSUFFICIENT_BUFFER when it does not fit, else TRUE with
// ERROR_SUCCESS.
inline BOOL CopyOut(const std::string& utf8, LPWSTR buffer, DWORD capacity)
{
    std::u16string wide;
    Utf8ToUtf16(utf8, &wide);
    if (wide.size() >= capacity) return FailWithError(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, wide.data(), wide.size() * sizeof(char16_t));
    buffer[wide.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace utf16_text
