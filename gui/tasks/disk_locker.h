// Drive::Image::CDriveLocker: before raw bytes are written to a disk or
// volume, the operating-system volumes the written range touches are
// locked, so no mounted file system works on them at the same time. Volumes
// that fail to lock are collected, the user is asked whether to retry, and
// everything is unlocked when the user gives up.
//
// CQTDriveLockerST asks with a message box (user-interface thread);
// CQTDriveLockerMT emits lockError for a task thread, whose receiver stores
// the answer through the pointer (blocking queued connection).
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>

class CRMultipleVolumeLocker;
class IRInterface;
class IRVolumeLock;

namespace Drive {
namespace Image {

class CDriveLocker {
public:
    explicit CDriveLocker(int onlyOnNewerSystems);
    virtual ~CDriveLocker();
    CDriveLocker(const CDriveLocker&) = delete;
    CDriveLocker& operator=(const CDriveLocker&) = delete;

    // Asked after a pass with failures: true tries again. The base gives up.
    virtual bool askRetry();

    // Locks the volumes of every listed drive (drive-array indices); true
    // when nothing failed in the last pass or nothing had to be done.
    bool lockDrives(const QList<int>& drives);
    // Locks the volumes the range [offset, offset + size) of one drive
    // overlaps; a negative size means one sector. False for drive -1.
    bool lockRange(int driveIndex, int64_t offset, int64_t size);
    // Releases every lock held; always true.
    bool unlockAll();
    // The question put to the user about the drives that failed.
    QString failureText() const;

    const QList<int>& failedDrives() const { return m_failed; }

    // The drive array the locker works on; by default the drive list
    // manager's. Tests give their own.
    static void setDriveArrayForTest(IRInterface* array);

private:
    static int32_t onVolumeBusy(IRVolumeLock* lock, void* userData) noexcept;

    CRMultipleVolumeLocker* m_engineLocker = nullptr;
    int m_onlyOnNewerSystems;
    QList<int> m_failed;
};

}  // namespace Image
}  // namespace Drive

Q_DECLARE_INTERFACE(Drive::Image::CDriveLocker, "Drive::Image::CDriveLocker")

class CQTDriveLockerST : public QObject, public Drive::Image::CDriveLocker {
    Q_OBJECT
    Q_INTERFACES(Drive::Image::CDriveLocker)
public:
    CQTDriveLockerST(int onlyOnNewerSystems, QWidget* parent);
    bool askRetry() override;
};

class CQTDriveLockerMT : public QObject, public Drive::Image::CDriveLocker {
    Q_OBJECT
    Q_INTERFACES(Drive::Image::CDriveLocker)
public:
    CQTDriveLockerMT(int onlyOnNewerSystems, QWidget* parent);
    bool askRetry() override;

signals:
    void lockError(const QString& strDescription, bool* pbRetry);
};
