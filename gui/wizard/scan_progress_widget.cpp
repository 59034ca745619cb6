/*
 * Ties stored per-drive view settings, a threaded image model and mouse input together in one
 * painted grid. setDrive is the hub: it settles the legend setting, starts the model on first use,
 * computes the geometry, picks the regions and hands all of it to the model, in that order. The
 * model answers through queued signals that repaint the widget and run the blink timer. A drive
 * index of -1 means no drive, and the handlers test for it before they touch drive data. Mode
 * changes go out through the owning view and come back into setDrive with force set.
 */
#include "gui/wizard/scan_progress_widget.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QToolTip>

#include "engine/objects/if_ptr.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_regions.h"
#include "gui/app/gui_constants.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/app/double_action.h"
#include "gui/widgets/main_actions.h"
#include "gui/wizard/scan_info_dialog.h"
#include "gui/wizard/scan_progress_model.h"
#include "gui/wizard/scan_view.h"

namespace scanview2 {

namespace {

// One half of the blink: the frame shows for 500 ms and is hidden for 500 ms, so a full cycle
// takes a second.
constexpr int kBlinkMs = 500;

// The default runner. exec() blocks in its own event loop, so the widget's timers and queued model
// signals keep arriving while the dialog is open.
void runInfoDialog(int drive, int64_t offset, int64_t size, bool allowHex, QWidget* parent)
{
    CScanInfoDialog dialog(drive, offset, size, allowHex, parent);
    dialog.exec();
}

// One pointer for the whole process, so replacing it affects all map widgets at once.
CScanProgressWidget::InfoRunner g_infoRunner = &runInfoDialog;

// The drive's own scan items, else those of its first equal drive that
// has some.
IRScanItems* scanItemsOf(int driveIndex)
{
    // The drive's own items win; equal drives are searched only when it has none.
    if (IRScanItems* own = driveContainerOf(CDriveHandle(driveIndex))) return own;
    QList<int> equals;
    if (!driveEquals(driveIndex, equals)) return nullptr;
    for (int e : equals)
        if (e != driveIndex)
            if (IRScanItems* items = driveContainerOf(CDriveHandle(e))) return items;
    return nullptr;
}

}  // namespace

// Passing null puts the real dialog back, so the pointer can be called without a check.
void CScanProgressWidget::setInfoRunner(InfoRunner runner) { g_infoRunner = runner ? runner : &runInfoDialog; }

CScanProgressWidget::CScanProgressWidget(CScanView* view) : QWidget(view), m_view(view)
{
    // Qt no longer clears the background before painting, so paintEvent must fill the exposed
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is held and the hover frame would
    // not follow the mouse.
    setMouseTracking(true);
    // Writes the shared background colour through the returned reference; frameCell draws its
    // frames with it.
    gui_constants::scanBackground() = palette().color(QPalette::Window);
    // The index is the meaning throughout the code: 0 information, 1 detailed, 2 simple, 3 legend.
    // The widget is the parent, so the actions outlive the short-lived menus that show them.
    for (auto& action : m_actions) action = new CDoubleAction(this);
    m_actions[1]->setCheckable(true);
    m_actions[2]->setCheckable(true);
    m_actions[3]->setCheckable(true);
    m_actions[3]->setChecked(true);
    m_modeGroup = new QActionGroup(this);
    m_modeGroup->setExclusive(true);
    m_modeGroup->addAction(m_actions[1]);
    m_modeGroup->addAction(m_actions[2]);
    setTexts();
}

// The destructor must stay in this file: the header only forward-declares CScanProgressModel, and
// unique_ptr needs the complete type to delete it.
CScanProgressWidget::~CScanProgressWidget() { stopBlink(); }

void CScanProgressWidget::setTexts()
{
    m_actions[0]->setText(tr("Information"));
    m_actions[1]->setText(tr("Detailed View"));
    m_actions[2]->setText(tr("Simple View"));
    m_actions[3]->setText(tr("Show Legend"));
}

// Safe to call repeatedly: -1 stands for "no timer", so a second call does not start another one.
void CScanProgressWidget::startBlink()
{
    if (m_blinkTimer == -1) m_blinkTimer = startTimer(kBlinkMs);
}

void CScanProgressWidget::stopBlink()
{
    if (m_blinkTimer == -1) return;
    killTimer(m_blinkTimer);
    m_blinkTimer = -1;
}

// Detailed is the answer when there is no drive or when the drive's stored state lacks the scan
// map group. Otherwise a stored mode of 1 means detailed and any other value simple.
bool CScanProgressWidget::isDetailedView() const
{
    if (m_driveIndex == -1) return true;
    DriveViewState state;
    if (!driveViewState(CDriveHandle(m_driveIndex), state) || !(state.flags() & DriveViewState::kGroupScanMap))
        return true;
    return state.scanMapViewMode() == 1;
}

bool CScanProgressWidget::isLegendShown() const
{
    if (m_driveIndex == -1) return true;
    DriveViewState state;
    if (!driveViewState(CDriveHandle(m_driveIndex), state) || !(state.flags() & DriveViewState::kGroupScanMap))
        return true;
    return state.legendShown() != 0;
}

// Writes the check state of the legend action for the current drive, so the action and
// m_driveIndex must both be set before the call.
void CScanProgressWidget::storeLegendSetting()
{
    const CDriveHandle drive(m_driveIndex);
    DriveViewState state;
    driveViewState(drive, state);
    // The one group flag covers both the view mode and the legend. When the flag is about to be
    // set for the first time, the mode gets its default, detailed, or isDetailedView would start
    // reading a mode that was never chosen.
    if (!(state.flags() & DriveViewState::kGroupScanMap)) state.setScanMapViewMode(1);
    state.setFlags(state.flags() | DriveViewState::kGroupScanMap);
    state.setLegendShown(m_actions[3]->isChecked() ? 1 : 0);
    setDriveViewState(drive, state);
    emit showLegendChange();
}

void CScanProgressWidget::setViewMode(bool detailed)
{
    if (m_driveIndex == -1) return;
    const CDriveHandle drive(m_driveIndex);
    if (isDetailedView() == detailed) return;
    DriveViewState state;
    driveViewState(drive, state);
    // The mirror of storeLegendSetting: setting the group flag for the first time also makes the
    // legend value count, so it is given its default, shown.
    if (!(state.flags() & DriveViewState::kGroupScanMap)) state.setLegendShown(1);
    state.setFlags(state.flags() | DriveViewState::kGroupScanMap);
    state.setScanMapViewMode(detailed ? 1 : 0);
    setDriveViewState(drive, state);
    ScanTarget target;
    // Rebuilds the target from the present state. With the drive's own index setDrive sees a scan
    // still running; with -1 it sees none and builds the regions from the stored items.
    target.driveIndex = m_scanning ? m_driveIndex : -1;
    target.regions = m_regions;
    // The call goes to the view, which updates the title and legend and then calls this widget's
    // setDrive. Force is needed because neither the drive nor the scanning state has changed.
    m_view->setDrive(m_driveIndex, target, true);
    emit viewModeChanged();
}

// Turns the stored scanned ranges into a list that also holds the gaps between them. Without a
// drive or scan items the list stays empty.
void CScanProgressWidget::buildRegions()
{
    m_regions.clear();
    if (m_driveIndex == -1) return;
    if_ptr<IRScanItems> items(scanItemsOf(m_driveIndex));
    if (!items) return;
    const int64_t size = driveTotalSize(CDriveHandle(m_driveIndex));
    QList<ScanRegion> scanned;
    CScanGroup* group = items->FindGroup(kRegionsGroupId);
    // The item info is read into a 32-bit word below, so a group with any other info size is not
    // used.
    if (group != nullptr && group->GetInfoSize() == 4) {
        for (uint32_t i = 0; i < group->GetCount(); ++i) {
            uint32_t word = 1;
            // Takes only items whose info can be read and is 0.
            if (!group->GetItemInfo(i, CBufRef(&word, 4)) || word != 0) continue;
            scanned.append({group->GetItemOffset(i), group->GetItemSize(i), true, false});
        }
    }
    // p is the end of what is covered so far, which relies on the items coming in ascending order.
    // With a size of 1000 and scanned ranges 100-300 and 500-600, the list becomes 0-100 gap,
    // 100-300 scanned, 300-500 gap, 500-600 scanned and 600-1000 gap.
    int64_t p = 0;
    for (const ScanRegion& region : scanned) {
        if (region.start > p) m_regions.append({p, region.start - p, false, false});
        m_regions.append(region);
        p = region.start + region.length;
    }
    if (p < size - 1) m_regions.append({p, size - p, false, false});
}

void CScanProgressWidget::setDrive(int driveIndex, const ScanTarget& target, bool force)
{
    // The scan counts as running here only if the target names this very drive; a target with -1
    // never does.
    const bool scanningThis = driveIndex != -1 && driveIndex == target.driveIndex;
    if (driveIndex == m_driveIndex && scanningThis == m_scanning && !force) return;
    // Must be set before storeLegendSetting below, which writes to the drive in m_driveIndex.
    m_driveIndex = driveIndex;
    // When the preferred equal drive holds no unsaved scan, the legend is switched back on and
    // stored, whatever was chosen earlier.
    if (driveIndex != -1 && !driveScanUnsaved(CDriveHandle(preferredEqualDrive(driveIndex)))) {
        m_actions[3]->setChecked(true);
        storeLegendSetting();
    }
    m_scanning = scanningThis;
    // Created for the first real drive and then kept, even when the drive goes back to -1. The
    // signals are connected before the thread starts so that none is missed, and they are queued
    // so that the slots run in the widget's thread.
    if (!m_model && driveIndex != -1) {
        m_model = std::make_unique<CScanProgressModel>();
        connect(m_model.get(), &CScanProgressModel::updateView, this, &CScanProgressWidget::_onUpdateView,
                Qt::QueuedConnection);
        connect(m_model.get(), &CScanProgressModel::updateStarted, this, &CScanProgressWidget::_onUpdateStarted,
                Qt::QueuedConnection);
        connect(m_model.get(), &CScanProgressModel::updateFinished, this, &CScanProgressWidget::_onUpdateFinished,
                Qt::QueuedConnection);
        m_model->start(QThread::InheritPriority);
    }
    if (driveIndex != -1) {
        const CDriveHandle drive(driveIndex);
        // Comes before setTarget, which takes the geometry, and before geomChanged, whose receiver
        // reads the bytes per cell.
        m_geometry.compute(size(), driveTotalSize(drive), driveSectorSize(drive), true);
        emit geomChanged();
    }
    if (m_model) {
        // During a scan the caller knows the regions; otherwise they come from the stored items.
        if (m_scanning)
            m_regions = target.regions;
        else
            buildRegions();
        m_model->setTarget(driveIndex, m_scanning, isDetailedView(), m_geometry, m_regions);
    }
    // Blinking starts at once and goes on until the model reports that it has finished.
    if (driveIndex != -1)
        startBlink();
    else
        stopBlink();
}

void CScanProgressWidget::frameCell(QPainter& painter, int cell)
{
    QRect rect;
    // cellRect fails for a cell that is not on the grid, and then nothing is drawn.
    if (!m_geometry.cellRect(cell, &rect)) return;
    painter.setPen(QPen(gui_constants::scanBackground(), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
}

// Paints in layers: background, map image, blinking scan frame and last the frame of the hovered
// cell, so the frames lie over the image.
void CScanProgressWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().window());
    if (m_driveIndex != -1 && m_model) {
        m_model->copyImage(m_pixmap);
        painter.drawPixmap(0, 0, m_pixmap);
    }
    if (m_scanning && m_blink) {
        int64_t position = 0;
        // No frame is drawn when the launcher has no position to give for the current task.
        if (CDriveTaskLauncher::instance().currentTaskResult(position))
            frameCell(painter, m_geometry.cellOfOffset(position));
    }
    // An open menu keeps its cell framed even during a scan and after the mouse has moved onto the
    // menu. Without a menu the frame needs the mouse inside and no scan running.
    if ((m_menuOpen || (!m_scanning && m_mouseInside)) && onCell(m_hoveredCell)) frameCell(painter, m_hoveredCell);
}

void CScanProgressWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QSize now = size();
    // The lock is held while CScanView::setDrive shows or hides the legend, so a passing size does
    // not trigger a new grid.
    if (m_resizeLocked || m_driveIndex == -1 || now.width() <= 0 || now.height() <= 0 || now == m_geometry.size())
        return;
    const CDriveHandle drive(m_driveIndex);
    CScanGeometry trial;
    trial.compute(now, driveTotalSize(drive), driveSectorSize(drive), true);
    // The trial grid is adopted only if the number of cells differs; otherwise the old grid stays
    // and the model has nothing to recompute.
    if (trial.cellCount() == m_geometry.cellCount()) return;
    m_geometry = trial;
    emit geomChanged();
    if (m_model) m_model->setGeometry(m_geometry);
}

QString CScanProgressWidget::toolTipText(int cell) const
{
    if (m_driveIndex == -1 || !isDetailedView() || !m_model || !onCell(cell)) return QString();
    QList<GroupCount> groups;
    if (!m_model->cellGroups(cell, groups) || groups.isEmpty()) return QString();
    if_ptr<IRScanItems> items(scanItemsOf(m_driveIndex));
    if (!items) return QString();
    QStringList lines;
    for (const GroupCount& g : groups) {
        CScanGroup* group = items->FindGroup(g.groupId);
        const char16_t* name = group ? group->GetName() : nullptr;
        // Groups that are gone or have no name are left out, so the result can be empty even when
        // the cell has counts.
        if (name == nullptr || name[0] == 0) continue;
        // A count of 3 in a group named "Folders" gives "3 Folders". The name is filled in last,
        // so a "%1" inside it is not taken for a place marker.
        lines << QStringLiteral("%1 %2").arg(g.count).arg(QString::fromUtf16(name));
    }
    return lines.join(QLatin1Char('\n'));
}

bool CScanProgressWidget::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_driveIndex != -1) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int cell = m_geometry.cellAt(help->pos().x(), help->pos().y());
        const QString text = toolTipText(cell);
        QRect rect;
        // With no text the event goes on to QWidget::event. With text, the cell's rectangle is
        // passed along so that Qt hides the tip once the mouse leaves the cell.
        if (!text.isEmpty() && m_geometry.cellRect(cell, &rect)) {
            QToolTip::showText(help->globalPos(), text, this, rect);
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void CScanProgressWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_driveIndex == -1) return;
    const int cell = m_geometry.cellAt(event->position().toPoint().x(), event->position().toPoint().y());
    // Repaints when the mouse crosses into another cell, not for each pixel it moves.
    if (cell == m_hoveredCell) return;
    m_hoveredCell = cell;
    if (!m_scanning) update();
}

void CScanProgressWidget::enterEvent(QEnterEvent*)
{
    m_mouseInside = true;
    if (!m_scanning) update();
}

void CScanProgressWidget::leaveEvent(QEvent*)
{
    m_mouseInside = false;
    if (!m_scanning) update();
}

void CScanProgressWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const int cell = m_driveIndex == -1 ? -1 : m_geometry.cellAt(p.x(), p.y());
    if (!onCell(cell)) {
        // Off the grid the event is ignored, so Qt offers it to the parent widget.
        event->ignore();
        return;
    }
    m_selectedCell = m_hoveredCell = cell;
    update();
    openCellInformation();
}

void CScanProgressWidget::timerEvent(QTimerEvent* event)
{
    // Timers other than the blink timer belong to the base class.
    if (event->timerId() != m_blinkTimer) return QWidget::timerEvent(event);
    m_blink = !m_blink;
    update();
}

void CScanProgressWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) setTexts();
    QWidget::changeEvent(event);
}

// Expects m_selectedCell to be set by the double click or by buildMenu. With 1000 bytes per cell,
// cell 3 starts at offset 3000; the last cell may cover less, so its size is asked for separately.
// The hex option is off while a scan runs.
void CScanProgressWidget::openCellInformation()
{
    if (m_driveIndex == -1 || !onCell(m_selectedCell)) return;
    const bool last = m_selectedCell + 1 == m_geometry.cellCount();
    g_infoRunner(m_driveIndex, m_geometry.bytesPerCell() * m_selectedCell,
                 last ? m_geometry.bytesInLastCell() : m_geometry.bytesPerCell(), !m_scanning, this);
}

std::unique_ptr<QMenu> CScanProgressWidget::buildMenu(const QPoint& point)
{
    const int cell = m_driveIndex == -1 ? -1 : m_geometry.cellAt(point.x(), point.y());
    if (!onCell(cell)) return nullptr;
    // Selects the cell before the menu opens, because openCellInformation uses m_selectedCell
    // after the choice.
    m_selectedCell = m_hoveredCell = cell;
    auto menu = std::make_unique<QMenu>(this);
    menu->addAction(m_actions[0]);
    menu->addSeparator();
    menu->addAction(m_actions[1]);
    menu->addAction(m_actions[2]);
    const bool detailed = isDetailedView();
    // The legend belongs to the detailed view, so the simple view does not offer it.
    if (detailed) {
        menu->addSeparator();
        menu->addAction(m_actions[3]);
    }
    if (actScan()->isEnabled()) {
        menu->addSeparator();
        menu->addAction(actSaveScanInfo());
        menu->addAction(actScan());
    }
    // The actions are reused for each menu, so their check marks are set anew from the drive's
    // stored settings. setChecked does not trigger them.
    m_actions[1]->setChecked(detailed);
    m_actions[2]->setChecked(!detailed);
    m_actions[3]->setChecked(isLegendShown());
    return menu;
}

void CScanProgressWidget::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu = buildMenu(event->pos());
    if (!menu) {
        event->ignore();
        return;
    }
    m_menuOpen = true;
    update();
    // Blocks until the menu closes and gives null when it is dismissed, which matches none of the
    // branches. A checkable action has already toggled by then, so storeLegendSetting stores the
    // new state.
    QAction* chosen = menu->exec(event->globalPos());
    m_menuOpen = false;
    if (chosen == m_actions[0])
        openCellInformation();
    else if (chosen == m_actions[1])
        setViewMode(true);
    else if (chosen == m_actions[2])
        setViewMode(false);
    else if (chosen == m_actions[3] && isDetailedView())
        storeLegendSetting();
    update();
}

void CScanProgressWidget::_onUpdateView()
{
    // A queued signal can still arrive after the drive was set to -1; it is dropped here.
    if (m_driveIndex == -1) return;
    update();
    emit progress();
}

void CScanProgressWidget::_onUpdateStarted()
{
    startBlink();
    update();
}

void CScanProgressWidget::_onUpdateFinished()
{
    stopBlink();
    update();
}

}  // namespace scanview2
