#include "engine/runtime/text_ref_array.h"

#include "engine/runtime/string_routines.h"

void CTextRefArray::AppendSplit(CTextRefA text, CTextRefA separators, bool skipEmpty) noexcept
{
    uint32_t separatorCount = 0;
    if (separators.chars != nullptr)
        separatorCount = separators.length >= 0 ? uint32_t(separators.length) : SafeStrLen(separators.chars);

    bool isSeparator[256] = {};
    for (uint32_t i = 0; i < separatorCount; ++i) isSeparator[static_cast<unsigned char>(separators.chars[i])] = true;

    const char* start = text.chars;
    const char* cursor = text.chars;
    if (text.chars != nullptr) {
        // A terminated text is walked no further than a piece length can
        // describe.
        const int64_t limit = text.length >= 0 ? text.length : INT32_MAX;
        const bool toTerminator = text.length < 0;
        for (; cursor - text.chars < limit; ++cursor) {
            const auto byte = static_cast<unsigned char>(*cursor);
            if (toTerminator && byte == 0) break;
            if (separatorCount == 0 || !isSeparator[byte]) continue;
            const auto length = int32_t(cursor - start);
            if (length != 0 || !skipEmpty) Append(CTextRefA{start, length});
            start = cursor + 1;
        }
    }
    const auto length = int32_t(cursor - start);
    if (length != 0 || start == text.chars) Append(CTextRefA{start, length});
}

void CTextRefArray::Split(CTextRefA text, CTextRefA separators, bool skipEmpty) noexcept
{
    RemoveAll();
    AppendSplit(text, separators, skipEmpty);
}
