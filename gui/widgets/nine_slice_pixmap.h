// CNineSlicePixmap: a picture redrawn at other sizes without distorting its
// edges. Two cut positions per axis split it into up to three columns and
// three rows; only the middle column stretches horizontally and only the
// middle row vertically. The cuts can be written into the resource name as
// four underscore-separated numbers before the extension (x1, x2, y1, y2).
//
// CImageView: a widget showing such a picture redrawn at its own size, never
// smaller than the picture's minimum size.
#pragma once

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class CNineSlicePixmap {
public:
    struct Cell {
        QRect source;
        bool stretchHorizontally = false;
        bool stretchVertically = false;
    };

    explicit CNineSlicePixmap(const QString& resourceName);
    CNineSlicePixmap(const QString& resourceName, int x1, int x2, int y1, int y2);

    const QPixmap& pixmap() const { return m_pixmap; }
    QSize minimumSize() const;
    QPixmap scaled(QSize target) const;

    // Columns left to right, each a list of cells top to bottom.
    const QList<QList<Cell>>& cells() const { return m_cells; }

private:
    void cut(int x1, int x2, int y1, int y2);

    QList<QList<Cell>> m_cells;
    int m_y1 = 0, m_y2 = 0;
    int m_x1 = 0, m_x2 = 0;
    QPixmap m_pixmap;
};

class CImageView : public QWidget {
public:
    CImageView(const QString& resourceName, QWidget* parent = nullptr);
    CImageView(const QString& resourceName, int x1, int x2, int y1, int y2, QWidget* parent = nullptr);
    ~CImageView() override;

    const QPixmap& currentPixmap() const { return m_current; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CNineSlicePixmap m_slices;
    QPixmap m_current;
};
