// Drive handles and the reads of single infos of a drive object.
//
// A CDriveHandle holds the IRInfos of one object of the drive array (or
// nothing) and releases it when it goes; it stays usable after its object
// left the array. Every function answers its fallback (false, -1, 0, an
// empty list or text) when the handle holds no object or the info is
// absent, takes no lock and may be called from any thread.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "engine/objects/if_ptr.h"
#include "engine/objects/infos.h"

class CDriveHandle {
public:
    CDriveHandle() = default;
    // The object at that index of the manager's drive array.
    explicit CDriveHandle(int driveIndex);
    CDriveHandle(CDriveHandle&& other) noexcept = default;
    CDriveHandle& operator=(CDriveHandle&& other) noexcept = default;

    IRInfos* infos() const { return m_infos.get(); }
    bool isNull() const { return !m_infos; }

    // A handle on the given object with a reference of its own.
    static CDriveHandle fromObject(IRInterface* object);

private:
    if_ptr<IRInfos> m_infos;
};

// The IRInfos of the object at the index, with a new reference; null for -1,
// an index past the array, an empty slot or a released array.
IRInfos* driveInfosAt(int driveIndex);

uint32_t driveDword(const CDriveHandle& drive, InfoId id, uint32_t fallback);
int driveKind(const CDriveHandle& drive);
int driveArrayIndex(const CDriveHandle& drive);
int driveComputerType(const CDriveHandle& drive);
qint64 drivePartitionOffset(const CDriveHandle& drive);
qint64 drivePartitionOffset(int driveIndex);

// Text infos: at most 102400 bytes, cut at 10240 characters; the text is
// emptied first.
bool driveStringInfo(const CDriveHandle& drive, InfoId id, QString& text);

// Relation lists (emptied first): false when the info is absent.
bool driveParents(const CDriveHandle& drive, QList<int>& list);
bool driveChildren(const CDriveHandle& drive, QList<int>& list);
bool driveEquals(const CDriveHandle& drive, QList<int>& list);
bool driveParents(int driveIndex, QList<int>& list);
bool driveChildren(int driveIndex, QList<int>& list);
bool driveEquals(int driveIndex, QList<int>& list);
