// The scan map of one drive: computes the cell grid from its own size and
// the drive's, owns the progress model that paints the map image and draws
// it, blinking a frame on the cell a running scan reads and framing the
// cell under the mouse. Tool tips list a cell's groups in Detailed View;
// the context menu switches the view mode and the legend, which are kept
// per drive in the drive's stored view settings.
#pragma once

#include <QList>
#include <QPixmap>
#include <QWidget>

#include <memory>

#include "gui/wizard/scan_map_image.h"

class CDoubleAction;
class QActionGroup;

// What the Detailed Scan page tells the scan view about its scan.
struct ScanTarget {
    int reserved = 0;
    int driveIndex = -1;
    QList<ScanRegion> regions;
};

namespace scanview2 {

class CScanProgressModel;
class CScanView;

class CScanProgressWidget : public QWidget {
    Q_OBJECT

public:
    explicit CScanProgressWidget(CScanView* view);
    ~CScanProgressWidget() override;

    void setDrive(int driveIndex, const ScanTarget& target, bool force);
    bool isDetailedView() const;
    bool isLegendShown() const;
    void setViewMode(bool detailed);
    void setResizeLocked(bool locked) { m_resizeLocked = locked; }
    const CScanGeometry& geometry() const { return m_geometry; }

    int driveIndex() const { return m_driveIndex; }
    bool isScanning() const { return m_scanning; }
    const QList<ScanRegion>& regions() const { return m_regions; }
    CScanProgressModel* model() const { return m_model.get(); }
    int selectedCell() const { return m_selectedCell; }
    int hoveredCell() const { return m_hoveredCell; }
    // The tool-tip text of a cell, empty when it shows none.
    QString toolTipText(int cell) const;
    // The context menu for a point, or null when the point is on no cell
    // (tests look at it; contextMenuEvent runs it).
    std::unique_ptr<QMenu> buildMenu(const QPoint& point);
    CDoubleAction* informationAction() const { return m_actions[0]; }
    CDoubleAction* detailedAction() const { return m_actions[1]; }
    CDoubleAction* simpleAction() const { return m_actions[2]; }
    CDoubleAction* legendAction() const { return m_actions[3]; }

    // The cell information dialog runner; tests replace it.
    using InfoRunner = void (*)(int drive, int64_t offset, int64_t size, bool allowHex, QWidget* parent);
    static void setInfoRunner(InfoRunner runner);

signals:
    void geomChanged();
    void progress();
    void showLegendChange();
    void viewModeChanged();

private slots:
    void _onUpdateView();
    void _onUpdateStarted();
    void _onUpdateFinished();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setTexts();
    void buildRegions();
    void storeLegendSetting();
    void openCellInformation();
    void startBlink();
    void stopBlink();
    void frameCell(QPainter& painter, int cell);
    bool onCell(int cell) const { return cell >= 0 && cell < m_geometry.cellCount(); }

    CScanView* m_view;
    int m_driveIndex = -1;
    bool m_scanning = false;
    int m_blinkTimer = -1;
    bool m_blink = false;
    int m_hoveredCell = -1;
    bool m_mouseInside = false;
    bool m_resizeLocked = false;
    CScanGeometry m_geometry;
    std::unique_ptr<CScanProgressModel> m_model;
    QPixmap m_pixmap;
    CDoubleAction* m_actions[4] = {};
    QActionGroup* m_modeGroup = nullptr;
    QList<ScanRegion> m_regions;
    bool m_menuOpen = false;
    int m_selectedCell = -1;
};

}  // namespace scanview2
