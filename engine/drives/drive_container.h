// CRDriveContainer: one entry of the drive array's drive list.
//
// A container whose members supply the entry's interfaces: its own info set
// (a copy of the definition, with a process-unique DI_DRV_OBJ_UID), the drive
// control member, the relations database, for a computer entry the computer
// object, and the relations calculator. When an interface query finds no
// member that answers it, the container asks its members (and the chain
// above) to make one with message 0x10030 and keeps what is made, which is
// how the entry's I/O object comes to exist on first use. The container
// follows the entry's index (DI_ARR_IDX, relayed as message 0x10040) and
// names the entry (DI_NAME) from its type or its identity record until a
// better name is known.
#pragma once

#include <cstdint>

#include "engine/objects/ifs_container.h"
#include "engine/objects/infos.h"

// Source of the infos written by a drive container or its drive control
// member; their own change handlers ignore it.
constexpr uint32_t kDriveContainerSource = 0x1001A;

// Asks the members to make an object for an unanswered query. Record: a
// copy of the SRInterfaceQuery; the maker answers 2 and leaves the new
// object (one reference, for the container) in `result`.
constexpr MessageType kMsgCreateInterfaceObject = 0x10030;

// A new container for the definition (which may be null), with one
// reference, or null when it cannot be allocated.
IRIfsContainer* CreateDriveContainer(IRInfos* definition) noexcept;

// The drive control member is made in a library built on this one, which
// installs its maker at start-up; without a maker the entry has no drive
// control member. Null removes the maker (tests).
using DriveControlMaker = IRInterface* (*)() noexcept;
void SetDriveControlMaker(DriveControlMaker maker) noexcept;
