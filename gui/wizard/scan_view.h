// The scan panel of the Detailed Scan page: the drive's title line with the
// sectors per map cell, a thin line, the scan map and, below it, the legend
// of the map's colours with the number of items of each scan group.
#pragma once

#include <QList>
#include <QWidget>

#include "gui/wizard/scan_progress_widget.h"

class CDriveTitleWidget;
class QGridLayout;
class QLabel;

namespace scanview2 {

class CScanLegend;

class CScanLegendItem : public QWidget {
    Q_OBJECT

public:
    CScanLegendItem(const QString& text, const QColor& colour, uint32_t groupId, CScanLegend* legend, bool withCount);

    void setCount(uint32_t count);
    int rowHeight() const;
    uint32_t groupId() const { return m_groupId; }
    QLabel* countLabel() const { return m_count; }
    QString text() const;

private:
    uint32_t m_groupId;
    QLabel* m_text;
    QLabel* m_count = nullptr;
};

class CScanLegend : public QWidget {
    Q_OBJECT

public:
    explicit CScanLegend(QWidget* parent);

    void setDrive(int driveIndex);
    void retranslate();
    void refresh();
    int legendHeight(int width) const;
    int columnsFor(int width) const;
    int columns() const { return m_columns; }
    const QList<CScanLegendItem*>& items() const { return m_items; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layOut();
    void relayOutIfNeeded();
    void updateCounts();

    int m_driveIndex = -1;
    int m_columns = 0;
    QGridLayout* m_grid;
    QList<CScanLegendItem*> m_items;
};

class CScanView : public QWidget {
    Q_OBJECT

public:
    explicit CScanView(QWidget* parent);

    void setDrive(int driveIndex, const ScanTarget& target, bool force);
    bool isDetailedView() const { return m_map->isDetailedView(); }
    void setViewMode(bool detailed);

    int driveIndex() const { return m_driveIndex; }
    CDriveTitleWidget* title() const { return m_title; }
    CScanProgressWidget* map() const { return m_map; }
    CScanLegend* legend() const { return m_legend; }

signals:
    void viewModeChanged();

private slots:
    void _onProgressGeomChanged();
    void _onProgress();
    void _onShowLegend();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int m_driveIndex = -1;
    CDriveTitleWidget* m_title;
    CScanProgressWidget* m_map;
    CScanLegend* m_legend;
};

}  // namespace scanview2
