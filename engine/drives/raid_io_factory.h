// Building RAID I/O objects: from the info set of a RAID drive object
// (DI_OBJ_TYPE 34 mirror, 40 block RAID; the members are the drives of
// DI_PARENTS in the drive array, 'RAID':3 gives their start offsets and
// absent flags), from definition records 20 and 21, and the info sets of
// new RAID drive objects.
//
// RegisterRaidIo installs the factory and the two record readers in the
// lower libraries (SetRaidIoFactory, SetRaidObjDefBuilder); it is
// idempotent and is called once at start-up.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/io/obj_defs.h"
#include "engine/objects/infos.h"

// The IRIO of the RAID the drive object describes, or null (no drive
// array, no parents, or a result of size 0).
IRIO* CreateMirrorIo(IRInfos* infos) noexcept;
IRIO* CreateBlockRaidIo(IRInfos* infos) noexcept;

// Info sets of new RAID drive objects (DI_FLAGS gets 0x100).
IRInfosRW* CreateMirrorInfos(const char16_t* name, uint32_t flags) noexcept;
IRInfosRW* CreateBlockRaidInfos(const char16_t* name, int32_t type, uint32_t blockSize, int32_t order,
                                uint32_t flags) noexcept;

// Readers of records 20 and 21: the rebuilt object or null. A record whose
// table runs past its end, a member defined nowhere before it or a member
// the RAID refuses rebuilds nothing.
IRIO* ImportMirrorDef(CRFileObjDefImporter* importer, void* context) noexcept;
IRIO* ImportBlockRaidDef(CRFileObjDefImporter* importer, void* context) noexcept;

void RegisterRaidIo() noexcept;
