// CFileConsistencyCheckWidget: the sector map of the file map dialog. A grid
// of cells, each a run of the file's bytes painted by the check results,
// rendered by the widget's own model thread (CFileConsistencyModel). It adds
// zoom levels, pages, a tool tip listing the states of the cell under the
// mouse, a blinking frame on the cell a running check reads, a frame on the
// hovered cell of a finished result and a double click on a cell.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "gui/filemanager/file_consistency_data.h"
#include "gui/filemanager/file_map_painting.h"

class CFileConsistencyModel;

// What setSource shows: the file id of a running check (-1 when the data is
// a finished result), the regions drawn under the cells and the data.
struct FileMapSource {
    int64_t reserved = 0;
    int64_t fileId = -1;
    FileMapRegions regions;
    FileConsistencyDataPtr data;
};

class CFileConsistencyCheckWidget : public QWidget {
    Q_OBJECT

public:
    explicit CFileConsistencyCheckWidget(QWidget* parent = nullptr);
    ~CFileConsistencyCheckWidget() override;

    void setSource(int64_t fileId, const FileMapSource& source, bool force);

    // The grid of the current page (QWidget::geometry keeps its meaning).
    const FileMapGeometry& mapGeometry() const { return m_geometry; }
    int64_t zoomLevel() const { return m_zoomLevel; }
    bool isZoomed() const { return m_zoomLevel > 1; }
    bool canZoomIn() const;
    bool hasNextPage() const;
    bool hasPreviousPage() const;
    bool canReset() const;
    bool needsSectorDetail() const;
    // First and last sector of a cell of the page.
    bool cellSectorRange(int cell, int64_t* first, int64_t* last) const;
    // The tool tip of a cell (empty when the cell shows no states).
    QString cellToolTip(int cell) const;
    // The state names of the tool tips ("Unknown" for any other number).
    static QString stateName(SectorState state);

    CFileConsistencyModel* model() const { return m_model.get(); }
    bool isBlinking() const { return m_blinkTimer != -1; }
    int hoveredCell() const { return m_hoveredCell; }

public slots:
    void zoomIn();
    void zoomOut();
    void next();
    void previous();
    void reset();

signals:
    void restartTask();
    void pageChanged();
    void geomChanged();
    void progress();
    void blockDoubleClicked(int block);

private slots:
    void _onUpdateView();
    void _onUpdateStarted();
    void _onUpdateFinished();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    FileMapGeometry computeGeometry(const QSize& size) const;
    void applyZoom(const QSize& size);
    void startBlinking();
    void stopBlinking();
    // Sector size of the data (0 without data), and sectors per cell.
    int64_t sectorSize() const;
    int64_t sectorsPerCell() const;
    void drawFrame(QPainter* painter, int cell) const;

    int64_t m_fileId = -1;
    bool m_running = false;
    int m_blinkTimer = -1;
    bool m_blinkPhase = false;
    int m_hoveredCell = -1;
    bool m_mouseInside = false;
    FileMapGeometry m_geometry;
    std::unique_ptr<CFileConsistencyModel> m_model;
    QPixmap m_pixmap;
    FileConsistencyDataPtr m_data;
    FileMapRegions m_regions;
    int64_t m_zoomLevel = 1;
};
