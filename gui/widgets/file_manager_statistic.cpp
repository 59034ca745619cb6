/*
 * Shows two lines of figures side by side, each behind a vertical separator. Both update slots
 * pass a translated pattern and their numbers to ShowFigures, which writes the label and fits it
 * to the new text.
 */
#include "gui/widgets/file_manager_statistic.h"

#include <QFrame>
#include <QHBoxLayout>

#include "gui/app/formatter.h"

namespace {

QFrame* Separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    line->setLineWidth(0);
    line->setMidLineWidth(1);
    return line;
}

// The fixed size policy keeps the layout from stretching a label beyond the size its text asks
// for.
QLabel* FigureLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

}  // namespace

CFileManagerStatistic::CFileManagerStatistic(QWidget* parent)
    : QWidget(parent), m_markedLabel(FigureLabel(this)), m_totalLabel(FigureLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Separator(this), 0);
    layout->addWidget(m_markedLabel, 0);
    layout->addWidget(Separator(this), 0);
    layout->addWidget(m_totalLabel, 0);
    // Both labels start with zero figures, so they have text before the first update arrives.
    updateMarkedFiles(0, 0, 0);
    updateTotalSize(0, 0, 0);
}

void CFileManagerStatistic::setLabelsMinimumWidth()
{
    m_markedLabel->setMinimumWidth(230);
    m_totalLabel->setMinimumWidth(230);
}

namespace {

// A size in the best byte unit with two decimals, and plain counts.
void ShowFigures(QLabel* label, const QString& pattern, i64 size, i64 files, i64 folders)
{
    // The arguments go by place number, not by position, so a translation may reorder them: %1 is
    // the size, %2 the files and %3 the folders.
    label->setText(pattern.arg(formatNumber(size, false, 0, -1, 2)).arg(files).arg(folders));
    label->adjustSize();
}

}  // namespace

void CFileManagerStatistic::updateMarkedFiles(i64 iMarkedSize, i64 iMarkedFiles, i64 iMarkedFolders)
{
    ShowFigures(m_markedLabel, tr("Marked %1 in %2 files in %3 folders"), iMarkedSize, iMarkedFiles, iMarkedFolders);
}

void CFileManagerStatistic::updateTotalSize(i64 iTotalSize, i64 iTotalFiles, i64 iTotalFolders)
{
    ShowFigures(m_totalLabel, tr("Total %1 in %2 files in %3 folders "), iTotalSize, iTotalFiles, iTotalFolders);
}
