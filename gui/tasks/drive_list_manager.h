// CDriveListManager: the process-wide owner of the engine drive array
// through which the user interface sees the computers and every object on
// them. A drive is named by its slot in the array, the drive index (-1 for
// none). The local computer joins the array once the computer objects of
// the local system exist; until then the array starts empty.
#pragma once

#include "engine/drives/drive_array.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/ifs_container.h"
#include "engine/runtime/critical_section.h"

class CDriveListManager {
public:
    static CDriveListManager& instance();

    // A new reference on the drive array, or null once it was released.
    IRDriveArray* driveArray();
    // A new reference on the container of the array's computers and drives
    // (the array's drive list), or null.
    IRIfsContainer* driveRecognize();
    // Drops the manager's reference (the wizard does so when it goes).
    void releaseDriveArray();

    // Test hook: the manager holds this array (a reference of its own; null
    // releases it) instead of its own.
    void setDriveArrayForTest(IRDriveArray* array);

private:
    CDriveListManager();

    CriticalSection m_lock;
    if_ptr<IRDriveArray> m_array;  // guarded by m_lock
};
