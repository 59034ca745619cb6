// The conversion result folder: every conversion writes into a fresh folder
// below the viewer's private base "quillview-<uid>" in the temporary folder
// ($TMPDIR or /tmp). The base is made mode 0700 and checked before each use
// (a directory of this user, mode 0700, no link); a base that fails the
// check fails the conversion, nothing falls back into the shared folder.
//
// ConversionResultPath holds the narrow result text of the last conversion
// (cut to 519 characters). What is deleted is not derived from that text:
// the folder a conversion made is recorded when it is made (a path that
// does not fit, or that is not a direct child of the base, is not
// recorded), and DeleteConversionFolder removes only the recorded folder,
// as a direct child of the base, never following a link. It is
// async-signal-safe (the paths wait ready in static buffers), so the crash
// handlers call it, and it runs at most once per recording.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kConversionResultPathSize = 520;
extern char ConversionResultPath[kConversionResultPathSize];

// Copies the converter's result text, cut to 519 characters.
void SetConversionResultPath(const char* result) noexcept;

// Makes (when missing) and checks the private base; its path without a
// trailing separator into *base. False when the base fails the check or
// cannot be made.
bool OpenConversionBase(std::string* base);

// Records a folder the converter child made (it makes each with a unique
// name, mode 0700, in the base it is given, and reports it): the full path,
// which must be a direct child of the base. False, nothing recorded,
// otherwise.
bool RecordConversionFolder(const char* folder) noexcept;

// The recorded folder's path (empty when none).
const char* RecordedConversionFolder() noexcept;

// Removes the recorded folder and clears the record; nothing without one.
void DeleteConversionFolder() noexcept;

// The start-up's first step: no result and no record.
void ClearConversionResult() noexcept;
