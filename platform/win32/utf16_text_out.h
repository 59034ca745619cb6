// Conversions the storage calls of the layer share: a terminated UTF-16
// argument into UTF-8, and a UTF-8 answer (one text or a list of them) into
// the caller's UTF-16 buffer.
#pragma once

#include <cstring>
#include <string>
#include <vector>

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

// The texts as a multi-string ended by one more terminator into buffer
// (bufferLength units); returnLength (may be null) receives the units
// needed. FALSE with ERROR_MORE_DATA when it does not fit or no buffer is
// given, else TRUE with ERROR_SUCCESS. May throw std::bad_alloc.
inline BOOL CopyOutMultiString(const std::vector<std::string>& items, LPWSTR buffer, DWORD bufferLength,
                               DWORD* returnLength)
{
    if (returnLength) *returnLength = 0;
    std::u16string list;
    for (const std::string& item : items) {
        std::u16string wide;
        Utf8ToUtf16(item, &wide);
        list += wide;
        list.push_back(0);
    }
    list.push_back(0);
    if (list.size() > 0xFFFFFFFFu) return FailWithError(ERROR_MORE_DATA);
    if (returnLength) *returnLength = static_cast<DWORD>(list.size());
    if (!buffer || list.size() > bufferLength) return FailWithError(ERROR_MORE_DATA);
    std::memcpy(buffer, list.data(), list.size() * sizeof(char16_t));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace utf16_text
