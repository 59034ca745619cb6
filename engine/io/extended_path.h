// The long form of a path for the Windows file functions: "\\?\" (or
// "\\?\UNC\" for a path that starts with two backslashes) before paths that
// need it. On Linux the path mapping takes the prefix off again; callers use
// the long form throughout so that names ending in a dot or blank and
// reserved device names reach the file system unchanged.
#pragma once

#include <cstdint>

// The answer of ExtendedPath: the text, its length in characters and
// whether the text is a copy that the holder frees (on Release and when the
// holder goes). An empty reference (null text) means the path could not be
// made (no memory); callers treat it as a failed path.
struct ExtendedPathRef {
    const char16_t* text = nullptr;
    int32_t length = 0;
    uint8_t owned = 0;

    ExtendedPathRef() noexcept = default;
    ~ExtendedPathRef() { Release(); }
    ExtendedPathRef(const ExtendedPathRef&) = delete;
    ExtendedPathRef& operator=(const ExtendedPathRef&) = delete;

    // Frees an owned copy and empties the reference.
    void Release() noexcept;
};

// The path as it is when it is shorter than 256 characters and none of its
// non-empty components (between "\" or "/" and at its end) ends in a blank
// or a dot or is a reserved device name; also when it already starts with
// "\\?\" or is a device name "\\.\...". Otherwise a new copy with the prefix
// in front and every "/" turned into "\". length -1 measures the text.
void ExtendedPath(ExtendedPathRef* out, const char16_t* path, int32_t length) noexcept;
