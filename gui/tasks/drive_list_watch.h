// The watch over the kernel's block devices behind the Select Disk page's
// list: a disk or image device attached or detached while the program runs
// shows in (or leaves) the list without Refresh. check() compares the
// devices' state (names, sizes and which device holds each name) with the
// one seen last and emits changed() when it differs; the kernel's
// messages, where they arrive, make it look at once, and a look every two
// seconds serves where they do not.
// Both run only once started (the program starts its watch; tests call
// check() themselves). User-interface thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include <memory>
#include <string>

class CBlockDeviceWatch;
class QSocketNotifier;

class CDriveListWatch : public QObject {
    Q_OBJECT
public:
    explicit CDriveListWatch(QObject* parent = nullptr);
    ~CDriveListWatch() override;

    // Whether newly made watches start themselves (the program sets it).
    static void setAutoStart(bool on);
    void start();
    bool isStarted() const { return m_timer.isActive(); }
    void check();

signals:
    void changed();

private:
    std::unique_ptr<CBlockDeviceWatch> m_watch;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_timer;
    std::string m_state;
};
