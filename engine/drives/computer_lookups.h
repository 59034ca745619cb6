// Lookups over the drive array that the user interface makes about the
// local computer, and the small text helpers the computer code shares with
// the rest of the engine.
//
// FindVolumeForPath decides on which volume a path lies, which the warning
// against recovering onto the source disk relies on: a mount point holds a
// path only at a component boundary (the mount point is the path, or is
// followed in it by a separator; the root holds every path), with the
// volume list's rule (FindMountPoint, mode 1). "/database/x" is not on the
// volume mounted at "/data".
#pragma once

#include <cstdint>
#include <string>

#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/wide_char_array.h"

class IRDriveArray;
class IRVfs;

// One piece of a split text: {pointer into the text, length}.
struct TextPiece {
    const char16_t* text;
    uint32_t length;
};

// The index of the first entry whose DI_COMPUTER_TYPE is 1, or -1.
int32_t FindLocalComputer(IRDriveArray* array) noexcept;

// The volume (DI_OBJ_TYPE 17 of the computer alone) whose DI_MOUNTPOINTS
// item holds the path, the longest one winning; -1 when none. Separator
// characters become '/', and without caseSensitive both sides are lowered;
// trailing separators are dropped.
int32_t FindVolumeForPath(IRDriveArray* array, int32_t computerIndex, const char16_t* path, bool caseSensitive,
                          char16_t separator) noexcept;

// The same for a path of a VFS, turned into an OS path first; the computer
// is the one the VFS belongs to (or the local one for the OS layer's VFS).
int32_t FindVolumeForVfsPath(IRDriveArray* array, IRVfs* vfs, const char16_t* path) noexcept;

// Whether writing below the folder `target` (made or still to be made) can
// change the bytes of the source at `source`, a block device or an image
// file: the target's file system lies on the source, on a partition of it,
// on the disk of a source partition, on a loop device that reads the source
// image or lies on any of these, or on a device-mapper or md device over
// them; a FUSE file system counts by the device its mount names. The
// system's storage tables decide, not device numbers. `why` (when not
// null) receives how, in a few words. The paths are the system's bytes
// (the char form) or UTF-16 text (the other, turned to UTF-8).
bool TargetLiesOnSource(const char* source, const char* target, std::string* why) noexcept;
bool TargetLiesOnSource(const char16_t* source, const char16_t* target, CWideCharArray* why) noexcept;
// The same for a file to be written (made, or replaced when it exists):
// also when the file is the source itself (one file or device whatever
// its name: a link, another path) or a device node of a device related to
// it.
bool FileLiesOnSource(const char* source, const char* file, std::string* why) noexcept;
bool FileLiesOnSource(const char16_t* source, const char16_t* file, CWideCharArray* why) noexcept;
// Only the part of that which makes writing the file write the source's
// bytes: the file is the source itself, or a device node of a device
// related to it.
bool FileIsSource(const char16_t* source, const char16_t* file, CWideCharArray* why) noexcept;

// Stores a zero-terminated text with its terminator; nothing for a missing
// text or set.
bool SetInfoWString(IRInfosRW* infos, InfoId id, const char16_t* text, uint32_t flags) noexcept;
// Stores `length` units without a terminator (an empty value for 0).
bool SetInfoString(IRInfosRW* infos, InfoId id, const char16_t* text, uint32_t length, uint32_t flags) noexcept;

// Appends the pieces of the text (`length` units, or up to its terminator
// for -1) between any of the `separatorCount` separator characters. With
// skipEmpty, empty pieces between separators are dropped; the last piece is
// appended when it is not empty or when the text held no separator.
bool SplitText(CADynArray<TextPiece>& list, const char16_t* text, int32_t length, const char16_t* separators,
               uint32_t separatorCount, bool skipEmpty) noexcept;
