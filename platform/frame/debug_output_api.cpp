/*
 * Turns UTF-16 into UTF-8 in a 1024-byte stack buffer and writes it to descriptor 2 whenever the
 * buffer nears full and once at the end.
 */
#include "platform/frame/debug_output_api.h"

#include <cstddef>

#include <unistd.h>

#include "platform/win32/code_pages.h"

void OutputDebugStringW(LPCWSTR text) noexcept
{
    if (text == nullptr) return;
    // Converted in pieces on the stack: no allocation.
    char buffer[1024];
    size_t used = 0;
    const auto flush = [&] {
        size_t done = 0;
        while (done < used) {
            const ssize_t wrote = write(2, buffer + done, used - done);
            // A failed write drops the rest of this piece instead of looping on it.
            if (wrote <= 0) break;
            done += size_t(wrote);
        }
        used = 0;
    };
    for (const char16_t* p = text; *p != 0; ++p) {
        uint32_t code = *p;
        // Reading p[1] stays in bounds, as *p is not the terminator. The pair D83D DE00 gives
        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (code >= 0xD800 && code < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
            ++p;
        } else if (code >= 0xD800 && code < 0xE000) {
            // Half a pair has no UTF-8 form, so the replacement character stands in.
            code = 0xFFFD;
        }
        // A code point takes at most four bytes, so room for four is made first.
        if (used + 4 > sizeof buffer) flush();
        used += EncodeUtf8(code, buffer + used);
    }
    flush();
}
