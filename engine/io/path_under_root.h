// The check that a target path made from names of a scanned disk stays in
// the folder the user chose.
#pragma once

// True when path names root itself or something inside it. Both are taken
// lexically: "\" and "/" separate, repeated separators and "." are dropped,
// ".." takes the previous component away, and a "\\?\" or "\\?\UNC\" prefix
// is the same path without it. A ".." that would climb above the start of
// either path, a relative path against an absolute root (or the other way
// round), or a different drive or share answers false. Names compare by
// case (drive letters without case). Null or empty texts answer false.
bool IsPathUnderRoot(const char16_t* root, const char16_t* path) noexcept;
