// The rights check of start-up: a user without raw access to the disks is
// told that the program may work incorrectly and chooses to go on or to
// leave. There is no logon as another user on Linux, so the box has the two
// buttons "&Continue" and "&Exit".
#pragma once

// Whether this account can open disks for raw reading. Until the local
// computer answers it, the process token's Administrators group does
// (effective uid 0, CAP_SYS_ADMIN or CAP_SYS_RAWIO).
using RawDiskAccessTest = bool (*)();
// Null puts the real test back.
void setRawDiskAccessTestForTest(RawDiskAccessTest test);

// True at once with raw access; otherwise the warning box: Continue gives
// true, Exit (also Escape and closing) false. The argument is ignored.
bool checkAdministratorRights(int unused = 0);
