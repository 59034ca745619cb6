#include "engine/io/vfs_fix_name_case.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_find_file.h"
#include "engine/io/extended_path.h"
#include "engine/io/heap_text.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_helpers.h"

namespace {

constexpr uint32_t kOsFlags = 256;

uint32_t KindBits(uint32_t wantedKind) noexcept
{
    if (wantedKind == kFixNameFolder) return kAbsAttrFolder;
    if (wantedKind == kFixNameFile) return kAbsAttrFile;
    return 0;
}

// The attribute word of the first `length` units of the path, or 0 when
// nothing is there.
uint32_t AttributesOf(const char16_t* path, uint32_t length) noexcept
{
    HeapText copy(CopyUnits(path, length));
    if (!copy) return 0;
    ExtendedPathRef extended;
    ExtendedPath(&extended, copy.get(), -1);
    if (extended.text == nullptr) return 0;
    AbsDirEntry entry;
    return AbsGetFileInfo(extended.text, &entry, kOsFlags) == 0 ? entry.attributes : 0;
}

// Looks in the folder (the first folderLength units of path) for the entry
// equal without case to the component [start, end) that has all kind bits;
// its spelling on disk replaces the component. False when none is there.
bool FixComponent(char16_t* path, uint32_t folderLength, uint32_t start, uint32_t end, uint32_t kindBits) noexcept
{
    HeapText folder(CopyUnits(path, folderLength));
    if (!folder) return false;
    ExtendedPathRef extended;
    ExtendedPath(&extended, folder.get(), -1);
    if (extended.text == nullptr) return false;
    CAbsFindFile search;
    if (!search.Open(extended.text, kOsFlags, false)) return false;
    std::unique_ptr<char16_t[]> name(new (std::nothrow) char16_t[kAbsFindNameUnits]);
    if (!name) return false;
    const uint32_t length = end - start;
    AbsDirEntry entry;
    while (search.Next(name.get(), kAbsFindNameUnits, &entry, kOsFlags)) {
        if (SafeWideLength(name.get()) != length || StrNICmpW(name.get(), path + start, length) != 0) continue;
        if ((entry.attributes & kindBits) != kindBits) continue;
        std::memcpy(path + start, name.get(), length * sizeof(char16_t));
        return true;
    }
    return false;
}

}  // namespace

bool FixNameCase(char16_t* path, uint32_t osPrefixLength, const VfsInfoBlock& info, uint32_t wantedKind,
                 uint32_t flags) noexcept
{
    if (path == nullptr) return false;
    const uint32_t length = SafeWideLength(path);
    if (osPrefixLength > length) return false;
    const uint32_t wantedBits = KindBits(wantedKind);
    if ((flags & kFixNameSkipDirectTest) == 0) {
        const uint32_t attributes = AttributesOf(path, length);
        if (attributes != 0 && (attributes & wantedBits) == wantedBits) return true;
    }

    // Backwards: the longest folder of the path that exists as it is
    // spelled. The mount's own path is taken to exist.
    uint32_t folderLength = osPrefixLength;
    for (uint32_t i = length; i > osPrefixLength; --i) {
        const uint32_t at = i - 1;
        if (!IsVfsSeparator(info, path[at]) || at == osPrefixLength) continue;
        if ((AttributesOf(path, at) & kAbsAttrFolder) != 0) {
            folderLength = at;
            break;
        }
    }

    // Forwards: each further component by its spelling on disk.
    uint32_t position = folderLength;
    while (position < length) {
        uint32_t start = position;
        while (start < length && IsVfsSeparator(info, path[start])) ++start;
        if (start == length) break;  // trailing separators
        uint32_t end = start;
        while (end < length && !IsVfsSeparator(info, path[end])) ++end;
        const bool last = end == length;
        // The folder to list: what lies before the component; for a
        // component right after the root separator, the root itself.
        const uint32_t listed = folderLength != 0 ? folderLength : start;
        const uint32_t kindBits = last ? wantedBits : kAbsAttrFolder;
        if (listed == 0 || !FixComponent(path, listed, start, end, kindBits)) return (flags & kFixNameMissingTail) != 0;
        folderLength = end;
        position = end;
    }
    return true;
}
