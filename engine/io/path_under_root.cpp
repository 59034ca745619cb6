#include "engine/io/path_under_root.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool IsSeparator(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

bool StartsWith(const char16_t* text, const char16_t* prefix) noexcept
{
    for (; *prefix != 0; ++prefix, ++text) {
        if (*text != *prefix) return false;
    }
    return true;
}

// A path split into its kind and its components.
struct SplitPath {
    enum Kind { kRelative, kAbsolute, kDrive, kUnc } kind = kRelative;
    char16_t drive = 0;
    // Components as (start, length) into the text.
    struct Piece {
        const char16_t* start;
        int32_t length;
    };
    Piece* pieces = nullptr;
    int32_t count = 0;

    SplitPath() noexcept = default;
    ~SplitPath() { free(pieces); }
    SplitPath(const SplitPath&) = delete;
    SplitPath& operator=(const SplitPath&) = delete;

    // False when the path climbs above its start or memory ran short.
    bool Parse(const char16_t* text) noexcept
    {
        if (StartsWith(text, u"\\\\?\\UNC\\")) {
            kind = kUnc;
            text += 8;
        } else if (StartsWith(text, u"\\\\?\\")) {
            text += 4;
        }
        if (kind != kUnc && text[0] == u'\\' && text[1] == u'\\') {
            kind = kUnc;
            text += 2;
        }
        if (kind != kUnc) {
            const char16_t c = text[0];
            if (((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) && text[1] == u':') {
                kind = kDrive;
                drive = c >= u'a' ? static_cast<char16_t>(c - 32) : c;
                text += 2;
            } else if (IsSeparator(c)) {
                kind = kAbsolute;
            }
        }
        int32_t capacity = 1;
        for (const char16_t* p = text; *p != 0; ++p) capacity += IsSeparator(*p) ? 1 : 0;
        pieces = static_cast<Piece*>(malloc(sizeof(Piece) * static_cast<size_t>(capacity)));
        if (!pieces) return false;
        const char16_t* p = text;
        while (*p != 0) {
            while (IsSeparator(*p)) ++p;
            const char16_t* start = p;
            while (*p != 0 && !IsSeparator(*p)) ++p;
            const int32_t length = static_cast<int32_t>(p - start);
            if (length == 0 || (length == 1 && start[0] == u'.')) continue;
            if (length == 2 && start[0] == u'.' && start[1] == u'.') {
                // On a share the server and share names cannot be left.
                if (count == 0 || (kind == kUnc && count <= 2)) return false;
                --count;
                continue;
            }
            pieces[count++] = Piece{start, length};
        }
        return kind != kUnc || count >= 2;
    }
};

bool SamePiece(const SplitPath::Piece& a, const SplitPath::Piece& b, bool noCase) noexcept
{
    if (a.length != b.length) return false;
    for (int32_t i = 0; i < a.length; ++i) {
        char16_t x = a.start[i];
        char16_t y = b.start[i];
        if (noCase) {
            if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
            if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        }
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool IsPathUnderRoot(const char16_t* root, const char16_t* path) noexcept
{
    if (!root || !path || root[0] == 0 || path[0] == 0) return false;
    SplitPath rootParts;
    SplitPath pathParts;
    if (!rootParts.Parse(root) || !pathParts.Parse(path)) return false;
    if (rootParts.kind != pathParts.kind || rootParts.drive != pathParts.drive) return false;
    if (pathParts.count < rootParts.count) return false;
    for (int32_t i = 0; i < rootParts.count; ++i) {
        // Server and share names are not case-sensitive.
        const bool noCase = rootParts.kind == SplitPath::kUnc && i < 2;
        if (!SamePiece(rootParts.pieces[i], pathParts.pieces[i], noCase)) return false;
    }
    return true;
}
