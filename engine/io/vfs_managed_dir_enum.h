// Listing of a folder inside a mount of the mount-point VFS, and the
// translation of link targets from OS paths to the VFS's own paths.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"

// For an item whose attributes mark a reparse point: reads the link target
// of osPath (up to 512 units) and puts it into the item's reparse target
// field, an absolute OS path as the VFS path vfs->OsToVfsPath makes of it,
// any other target unchanged, with its kind and valid bit 0x200. When the
// target cannot be read or translated, or does not fit the field, the
// target, its kind and bit 0x200 are dropped. Nothing for other items.
void TranslateReparseTarget(IRVfs* vfs, const char16_t* osPath, VfsItemInfo* item) noexcept;

// The listing of a folder inside a mount: `inner` is the plain listing of
// the OS folder osFolder, opened without volume information and without the
// volume-root test; the listing takes over its reference. The volume record
// and the volume-root test of each entry (by the requests itemMask and
// volumeMask) are answered by vfs->GetItemInfo on the entry's VFS path; an
// entry that is no folder is no volume root and gets the record of the
// listed folder, asked once per listing. Link targets are translated to VFS
// paths. The listing keeps a reference
// to vfs until it is released. Null (inner released) when memory is short.
IRVfsDirEnum* CreateManagedDirEnum(IRVfs* vfs, IRVfsDirEnum* inner, const char16_t* osFolder, uint32_t itemMask,
                                   uint32_t volumeMask) noexcept;
