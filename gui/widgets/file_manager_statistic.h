// CFileManagerStatistic: the two-part statistics line at the right end of
// the file manager's status bar: what is marked for recovery and what the
// current view holds, each as a size with file and folder counts.
#pragma once

#include <QLabel>
#include <QWidget>

#include "gui/app/int_types.h"

class CFileManagerStatistic : public QWidget {
    Q_OBJECT
public:
    explicit CFileManagerStatistic(QWidget* parent = nullptr);

    void setLabelsMinimumWidth();
    QLabel* markedLabel() const { return m_markedLabel; }
    QLabel* totalLabel() const { return m_totalLabel; }

public slots:
    void updateMarkedFiles(i64 iMarkedSize, i64 iMarkedFiles, i64 iMarkedFolders);
    void updateTotalSize(i64 iTotalSize, i64 iTotalFiles, i64 iTotalFolders);

private:
    QLabel* m_markedLabel;
    QLabel* m_totalLabel;
};
