/*
 * Polls the block device state on a timer and, where the watch has a descriptor, also on its
 * messages; both paths end in check(), which compares state texts. The constructor takes the first
 * state, so only later changes are announced.
 */
#include "gui/tasks/drive_list_watch.h"

#include <QSocketNotifier>

#include <atomic>

#include "platform/win32/block_device_watch.h"

namespace {

std::atomic<bool> g_autoStart{false};
constexpr int kLookIntervalMs = 2000;

}  // namespace

void CDriveListWatch::setAutoStart(bool on) { g_autoStart = on; }

CDriveListWatch::CDriveListWatch(QObject* parent)
    : QObject(parent), m_watch(std::make_unique<CBlockDeviceWatch>()), m_state(CBlockDeviceWatch::BlockDeviceState())
{
    m_timer.setInterval(kLookIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CDriveListWatch::check);
    if (g_autoStart) start();
}

CDriveListWatch::~CDriveListWatch() = default;

void CDriveListWatch::start()
{
    // A second start() must not restart the running interval.
    if (m_timer.isActive()) return;
    m_timer.start();
    if (m_watch->Descriptor() >= 0 && m_notifier == nullptr) {
        m_notifier = new QSocketNotifier(m_watch->Descriptor(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &CDriveListWatch::check);
    }
}

void CDriveListWatch::check()
{
    // The messages only wake the watch: the state decides, so a message
    // that changed nothing the list shows refreshes nothing.
    m_watch->DrainMessages();
    std::string state = CBlockDeviceWatch::BlockDeviceState();
    if (state == m_state) return;
    // Stored before the signal, so a slot that calls check() again does not announce the same
    // change twice.
    m_state = std::move(state);
    emit changed();
}
