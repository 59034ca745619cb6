// CDriveInfo: a snapshot of one drive of the drive list, read under its own
// (re-entrant) lock and kept for display and decisions: the drive index,
// size, sector size, display name, object kind, OS drive type and computer
// type. A snapshot is valid only after a successful read.
#pragma once

#include <QString>

#include "engine/runtime/critical_section.h"

class CDriveInfo {
public:
    CDriveInfo() = default;
    // Reads the drive at the index; -1, an empty slot or an object without
    // DI_ARR_IDX or drive control leave it invalid.
    explicit CDriveInfo(int driveIndex);
    CDriveInfo(const CDriveInfo&) = delete;
    CDriveInfo& operator=(const CDriveInfo&) = delete;
    ~CDriveInfo();

    void read(int driveIndex);
    void clear();

    bool isValid() const { return m_valid; }
    int index() const { return m_index; }
    qint64 size() const { return m_size; }
    int sectorSize() const { return m_sectorSize; }
    QString name() const { return m_name; }
    int kindCode() const { return m_kind; }
    int osDriveType() const { return m_osDriveType; }
    int computerType() const { return m_computerType; }
    bool isComputer() const { return m_computerType != -1; }

private:
    bool fill(int driveIndex);

    CriticalSection m_lock;
    bool m_valid = false;
    int m_index = -1;
    qint64 m_size = -1;
    int m_sectorSize = 512;
    QString m_name;
    int m_kind = 0;
    int m_osDriveType = 0;
    int m_computerType = -1;
};
