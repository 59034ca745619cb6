#include "engine/io/extended_path.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/file_name_chars.h"

namespace {

constexpr int32_t kLongPathLength = 256;

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

bool StartsWith(const char16_t* text, int32_t length, const char16_t* prefix) noexcept
{
    int32_t i = 0;
    for (; prefix[i] != 0; ++i) {
        if (i >= length || text[i] != prefix[i]) return false;
    }
    return true;
}

// The folder part (up to its last separator) of this thread's last path
// that needed no long form: each of its components was judged ordinary, so
// a path with the same folder text is judged on its name alone. Files of
// one folder come one after another; kept without the heap.
struct OrdinaryFolder {
    char16_t text[kLongPathLength];
    int32_t length = 0;
};
thread_local OrdinaryFolder t_ordinaryFolder;

bool NeedsLongForm(const char16_t* path, int32_t length) noexcept
{
    if (length >= kLongPathLength) return true;
    int32_t folderEnd = length;
    while (folderEnd > 0 && !IsSeparator(path[folderEnd - 1])) --folderEnd;
    OrdinaryFolder& ordinary = t_ordinaryFolder;
    const bool sameFolder = folderEnd > 0 && folderEnd == ordinary.length &&
                            std::memcmp(path, ordinary.text, size_t(folderEnd) * sizeof(char16_t)) == 0;
    int32_t start = sameFolder ? folderEnd : 0;
    while (start <= length) {
        int32_t end = start;
        while (end < length && !IsSeparator(path[end])) ++end;
        if (end > start) {
            const char16_t last = path[end - 1];
            if (last == u' ' || last == u'.') return true;
            if (IsReservedDeviceNameW(path + start, end - start)) return true;
        }
        start = end + 1;
    }
    if (!sameFolder && folderEnd > 0) {
        std::memcpy(ordinary.text, path, size_t(folderEnd) * sizeof(char16_t));
        ordinary.length = folderEnd;
    }
    return false;
}

}  // namespace

void ExtendedPathRef::Release() noexcept
{
    if (owned) free(const_cast<char16_t*>(text));
    text = nullptr;
    length = 0;
    owned = 0;
}

void ExtendedPath(ExtendedPathRef* out, const char16_t* path, int32_t length) noexcept
{
    if (!out) return;
    out->Release();
    if (!path) return;
    if (length < 0) {
        length = 0;
        while (path[length] != 0 && length < 0x7FFFFFFF) ++length;
    }
    out->text = path;
    out->length = length;
    if (!NeedsLongForm(path, length) || StartsWith(path, length, u"\\\\?\\") || StartsWith(path, length, u"\\\\.\\")) {
        return;
    }
    const bool unc = length >= 2 && path[0] == u'\\' && path[1] == u'\\';
    const char16_t* prefix = unc ? u"\\\\?\\UNC\\" : u"\\\\?\\";
    const int32_t prefixLength = unc ? 8 : 4;
    const int32_t skip = unc ? 2 : 0;
    const int64_t total = static_cast<int64_t>(prefixLength) + (length - skip);
    if (total >= 0x7FFFFFFF) {
        out->text = nullptr;
        out->length = 0;
        return;
    }
    auto* copy = static_cast<char16_t*>(malloc(static_cast<size_t>(total + 1) * sizeof(char16_t)));
    if (!copy) {
        out->text = nullptr;
        out->length = 0;
        return;
    }
    for (int32_t i = 0; i < prefixLength; ++i) copy[i] = prefix[i];
    for (int32_t i = skip; i < length; ++i) copy[prefixLength + i - skip] = path[i] == u'/' ? u'\\' : path[i];
    copy[total] = 0;
    out->text = copy;
    out->length = static_cast<int32_t>(total);
    out->owned = 1;
}
