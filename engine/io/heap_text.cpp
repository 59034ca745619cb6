#include "engine/io/heap_text.h"

#include <cstring>

#include "engine/runtime/string_routines.h"

bool IsAnySeparator(char16_t c) noexcept { return c == u'/' || c == u'\\'; }

char16_t* CopyUnits(const char16_t* text, uint32_t count) noexcept
{
    auto* copy = static_cast<char16_t*>(std::malloc((static_cast<size_t>(count) + 1) * sizeof(char16_t)));
    if (copy == nullptr) return nullptr;
    if (count != 0) std::memcpy(copy, text, static_cast<size_t>(count) * sizeof(char16_t));
    copy[count] = 0;
    return copy;
}

char16_t* MakeChildPath(const char16_t* folder, const char16_t* name) noexcept
{
    const uint32_t folderLength = SafeWideLength(folder);
    const uint32_t nameLength = SafeWideLength(name);
    const bool separator = folderLength == 0 || !IsAnySeparator(folder[folderLength - 1]);
    const size_t total = static_cast<size_t>(folderLength) + (separator ? 1 : 0) + nameLength;
    auto* path = static_cast<char16_t*>(std::malloc((total + 1) * sizeof(char16_t)));
    if (path == nullptr) return nullptr;
    if (folderLength != 0) std::memcpy(path, folder, folderLength * sizeof(char16_t));
    size_t position = folderLength;
    if (separator) path[position++] = u'/';
    if (nameLength != 0) std::memcpy(path + position, name, nameLength * sizeof(char16_t));
    path[total] = 0;
    return path;
}
