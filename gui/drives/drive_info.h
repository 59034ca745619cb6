// CDriveInfo: a snapshot of one object of the drive array, taken from its
// infos at one moment and kept for display, ordering and decisions. It has
// its own re-entrant lock and is valid only after a successful read; it is
// read again only when its slot was given a new object (another instance
// uid). The plain accessors read without the lock; a reader that shares a
// snapshot with a thread that may refresh it holds the lock around them.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "engine/runtime/critical_section.h"
#include "engine/scan/plugin_contracts.h"

class IRInfos;
class IRRecognize;

class CDriveInfo {
public:
    // Flags bits.
    enum : uint32_t {
        eScanAttached = 0x1,
        eParentFromComputer = 0x2,
        eSeveralComputers = 0x4,
        eParentFromParent = 0x8,
        eSeveralParents = 0x10,
        eOpenedImage = 0x80,
        eVirtualSet = 0x100,
    };

    CDriveInfo();
    explicit CDriveInfo(int driveIndex);
    CDriveInfo(const CDriveInfo& other);
    CDriveInfo& operator=(const CDriveInfo& other);
    ~CDriveInfo();

    void read(int driveIndex);
    void read() { read(m_index); }
    void clear();
    void copyFrom(const CDriveInfo& other);
    // Equal drive indices and object uids (with `live` read now).
    bool isSameDrive(const CDriveInfo& other, bool live) const;
    bool isValid() const { return m_valid; }
    // The object at the index has another instance uid than the stored one.
    bool isStale() const;

    CriticalSection& lock() const { return m_lock; }

    int index() const { return m_index; }
    int parentIndex() const { return m_parentIndex; }
    qint64 positionInParent() const { return m_position; }
    qint64 size() const { return m_size; }
    int sectorSize() const { return m_sectorSize; }
    int recognitionState() const { return m_recognitionState; }
    int kindCode() const { return m_kind; }
    int osDriveType() const { return m_osDriveType; }
    int busType() const { return m_busType; }
    uint32_t computerFlags() const { return m_computerFlags; }
    int objectUid() const { return m_objectUid; }
    int instanceUid() const { return m_instanceUid; }
    uint32_t flags() const { return m_flags; }
    int fileSystemType() const { return m_fsType; }
    int physicalNumber() const { return m_physicalNumber; }
    int recognizedPartitionUid() const { return m_recPartUid; }
    int recognizedPartitionMatch() const { return m_recPartMatch; }
    QString name() const { return m_name; }
    QString osObjectName() const { return m_osObjectName; }
    QString fileSystemName() const { return m_fsName; }
    QString volumeLabel() const { return m_label; }
    int computerType() const { return m_computerType; }
    QString computerHardware() const { return m_compHardware; }
    QString computerOs() const { return m_compOs; }
    QString computerHost() const { return m_compHost; }
    QString computerServer() const { return m_compServer; }
    QString serialNumber() const { return m_serial; }

    bool hasFlags(uint32_t mask) const { return (m_flags & mask) == mask; }
    bool isComputer() const { return m_computerType != -1; }
    bool isRealComputer() const { return m_computerType >= 1 && m_computerType <= 3; }
    bool isEmptySpace() const { return m_kind == 37; }
    bool isOpenedImage() const { return hasFlags(eOpenedImage); }
    bool isVirtualSet() const { return hasFlags(eVirtualSet); }
    bool isFoundFilesFileSystem() const { return uint32_t(m_fsType) == kFsTypeExtraFiles; }
    bool hasDrive() const { return m_index != -1; }

    bool equals(QList<int>& list) const;
    // Read now from the object at the stored index.
    int liveObjectUid() const;
    int liveInstanceUid() const;
    int liveBusType() const;
    // The DI_RECOGNIZED record (boot records, files, estimated size).
    bool liveRecognizedInfo(uint32_t& bootRecords, uint32_t& files, uint64_t& size) const;
    bool liveIsRecognized() const;
    IRRecognize* recognizer() const;
    // The IRInfos of the object at the snapshot's drive index, with a new
    // reference; null when there is none.
    static IRInfos* driveInfos(const CDriveInfo& info);

private:
    bool fill(int driveIndex);
    void resetData();

    mutable CriticalSection m_lock;
    bool m_valid = false;
    int m_index = -1;
    int m_parentIndex = -1;
    qint64 m_position = 0;
    qint64 m_size = -1;
    int m_sectorSize = 512;
    int m_recognitionState = 0;
    int m_kind = 0;
    int m_osDriveType = 0;
    int m_busType = 0;
    uint32_t m_computerFlags = 0;
    int m_objectUid = -1;
    int m_instanceUid = -1;
    uint32_t m_flags = 0;
    int m_fsType = 0;
    int m_physicalNumber = -1;
    int m_recPartUid = -1;
    int m_recPartMatch = -1;
    QString m_name;
    QString m_osObjectName;
    QString m_fsName;
    QString m_label;
    int m_computerType = -1;
    QString m_compHardware;
    QString m_compOs;
    QString m_compHost;
    QString m_compServer;
    QString m_serial;
};
