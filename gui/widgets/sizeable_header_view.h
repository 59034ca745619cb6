// CSizeableHeaderView: a header whose sections take a percentage of the
// header's width each, never less than their minimum width in pixels, and
// are resized whenever the width changes. The owner adds one entry per
// column right after creating it.
#pragma once

#include <QHeaderView>
#include <QList>

class CSizeableHeaderView : public QHeaderView {
public:
    struct SectionSize {
        int minimum;
        int percentage;
    };

    CSizeableHeaderView(Qt::Orientation orientation, QWidget* parent = nullptr);
    ~CSizeableHeaderView() override;

    // Note the order: percentage first.
    void addSectionSize(int percentage, int minimum);
    void clearSectionSizes();
    void updateSectionSizes();
    // width × percentage / 100 (32-bit, truncated), at least the minimum.
    int sectionSizeFor(int logicalIndex, int width) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<SectionSize> m_sizes;
};
