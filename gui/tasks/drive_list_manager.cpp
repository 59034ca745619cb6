/*
 * Keeps one reference on the drive array and hands out further ones through QueryInterface, each
 * taken under the lock so that a concurrent release cannot slip in between the test and the query.
 */
#include "gui/tasks/drive_list_manager.h"

CDriveListManager& CDriveListManager::instance()
{
    static CDriveListManager manager;
    return manager;
}

CDriveListManager::CDriveListManager() { m_array.attach(CreateDriveArray()); }

IRDriveArray* CDriveListManager::driveArray()
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return nullptr;
    return static_cast<IRDriveArray*>(m_array->QueryInterface(IID_IRDriveArray));
}

IRIfsContainer* CDriveListManager::driveRecognize()
{
    ScopedCriticalSectionLock guard(m_lock);
    if (!m_array) return nullptr;
    return static_cast<IRIfsContainer*>(m_array->QueryInterface(IID_IRIfsContainer));
}

void CDriveListManager::releaseDriveArray()
{
    // Declared outside the locked block, so the reference is dropped after the lock is left.
    if_ptr<IRDriveArray> released;
    {
        ScopedCriticalSectionLock guard(m_lock);
        released = std::move(m_array);
    }
}

void CDriveListManager::setDriveArrayForTest(IRDriveArray* array)
{
    // Declared before the guard, hence destroyed after it: the old array is released unlocked.
    if_ptr<IRDriveArray> replaced;
    ScopedCriticalSectionLock guard(m_lock);
    replaced = std::move(m_array);
    if (array != nullptr) m_array.attach(static_cast<IRDriveArray*>(array->QueryInterface(IID_IRDriveArray)));
}
