// What a view draws, as the tests read it: the text of its lines, and the
// attribute runs of the drawing kept beside them.
#pragma once

#include <QList>
#include <QStringList>

#include "gui/hexview/char_buffer.h"
#include "gui/hexview/view_base.h"

namespace hexview_test {

inline QStringList RenderedLines(HEXView::screenbuffer::CViewBase& view,
                                 QList<HEXView::screenbuffer::AttributeRun>& runs)
{
    HEXView::screenbuffer::CCharBuffer grid;
    view.render(&grid);
    QStringList lines;
    for (uint32_t i = 0; i < grid.lineCount; ++i) lines << grid.lines[static_cast<int>(i)].text;
    runs = grid.runs;
    return lines;
}

}  // namespace hexview_test
