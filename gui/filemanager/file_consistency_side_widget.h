// CFileConsistencySideWidget: the narrow panel left of the sector map that
// numbers its rows with the first sector of each, leaving a gap of rows
// between labels so that the texts never overlap.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <vector>

#include "gui/filemanager/file_consistency_data.h"

class CFileConsistencyCheckWidget;

class CFileConsistencySideWidget : public QWidget {
    Q_OBJECT

public:
    struct RowLabel {
        QRect rect;
        QString text;
    };

    explicit CFileConsistencySideWidget(QWidget* parent = nullptr);

    void setCheckWidget(CFileConsistencyCheckWidget* map) { m_map = map; }
    void setData(const FileConsistencyDataPtr& data) { m_data = data; }
    // Lays the labels out for the panel's size and takes the widest one's
    // width as the panel's fixed width.
    void relayout();

    const std::vector<RowLabel>& labels() const { return m_labels; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutLabels(const QSize& size);

    QPointer<CFileConsistencyCheckWidget> m_map;
    FileConsistencyDataPtr m_data;
    std::vector<RowLabel> m_labels;
    // Setting the fixed width resizes the panel, which would relayout again.
    bool m_busy = false;
};
