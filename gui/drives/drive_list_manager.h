// CDriveListManager: the process-wide owner of the engine drive array
// through which the user interface sees the local computer and every object
// on it. A drive is named by its slot in the array, the drive index (-1 for
// none); a removed object leaves its slot empty, so other indices stay.
//
// The manager keeps lists derived from the array, rebuilt when the array's
// change counters moved: the top-level drives the drive tree starts from,
// every index holding an object, and per computer its own drives, shared
// drives, own root drives and shared root drives. The lock is re-entrant;
// callers that walk the lists hold it.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <atomic>
#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/ifs_container.h"
#include "engine/runtime/critical_section.h"

class CDriveHandle;

class CDriveListManager {
public:
    static CDriveListManager& instance();
    ~CDriveListManager();

    // Rebuilds the lists when forced or when a change counter moved.
    void rebuild(bool force);
    // A new reference on the drive array, or null once it was released.
    IRDriveArray* driveArray();
    // A new reference on the container of the array's computers and drives
    // (the array's drive list), or null.
    IRIfsContainer* driveRecognize();
    // Drops the manager's reference (the wizard does so when it goes).
    void releaseDriveArray();

    int32_t relationsCounter() const { return m_relationsCounter.load(); }
    int32_t objectsCounter() const { return m_objectsCounter.load(); }

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    // Walked under the lock.
    const QList<int>& topLevelDrives() const { return m_topLevel; }
    const QList<int>& allDrives() const { return m_all; }

    enum { eOwnDrives = 0, eSharedDrives = 1, eOwnRootDrives = 2, eSharedRootDrives = 3 };
    // Copies one list of a computer; false for no computer, a computer
    // without lists or another `which`.
    bool computerDrives(const CDriveHandle& computer, QList<int>& out, int which);
    // Every computer refreshes its drives, then the lists are rebuilt.
    bool refreshComputers();
    // Sets DI_IO_TRIES of every object to 0.
    void resetIoTries();

    // "UID=%1 dwIdx=%2 Name=%3" with the object's parents, children and
    // equals; false without object.
    bool describeDrive(const CDriveHandle& drive, QString& text);
    void traceDrive(const CDriveHandle& drive);
    using DumpLineCallback = void (*)(const QString& text, uint32_t kind, void* userData);
    bool dumpDriveInfos(const CDriveHandle& drive, DumpLineCallback callback, void* userData);
    // One dump record as a line: 2 x depth blanks, then "%1 %2 [%3 bytes]:
    // %4" with "+" (first mark), "*" (second mark) or "#".
    static QString dumpLineText(uint32_t depth, bool first, bool second, const QString& name, uint32_t size,
                                const QString& value);

    // Test hooks: hold this array (a reference of its own; null releases
    // it) instead of the own one; or make the own one again (a new array
    // with the local computer, as at construction).
    void setDriveArrayForTest(IRDriveArray* array);
    void resetForTest();
    // Called before the first instance(): the manager starts with an empty
    // array, so that test processes never enumerate the machine they run on.
    static void startEmptyForTest();

private:
    CDriveListManager();
    void createArray(bool withLocalComputer);

    struct ComputerLists {
        QList<int> lists[4];
    };

    CriticalSection m_lock;
    if_ptr<IRDriveArray> m_array;  // guarded by m_lock
    std::atomic<int32_t> m_relationsCounter{0};
    std::atomic<int32_t> m_objectsCounter{0};
    QList<int> m_topLevel;
    QList<int> m_all;
    QMap<int, ComputerLists> m_computers;
};
