// The drawing interface of the viewer's views: a view lays out one page as
// text lines (IDrawer::addLine) and coloured attribute runs; the character
// grid paints the buffer, and the save task and the clipboard copy receive
// the same lines through drawers of their own.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "gui/hexview/char_buffer_widget.h"

namespace HEXView {
namespace screenbuffer {

class IDrawer {
public:
    // Appends one screen line; the flag chooses the application's font
    // instead of the fixed one. Answers whether to go on.
    virtual bool addLine(const QString& text, bool applicationFont) = 0;
    virtual void clear() = 0;
    virtual ~IDrawer() = default;
};

// One coloured stretch on one screen row. The column counts in the full
// line, before the horizontal scroll position is taken off. Attributes: 0
// the cursor in the current column, 1 the cursor elsewhere, 2 the selection,
// 3 a changed byte, 5 the highlighted range, 6 a marked offset, 7 one of the
// highlighted ranges (its kind in mark).
struct AttributeRun {
    int32_t column;
    int32_t row;
    int32_t length;
    int32_t mark;
    int32_t attribute;
};

class CHighlightStorage {
public:
    QList<AttributeRun> runs;
};

class CCharBufferBase : public IDrawer, public CHighlightStorage {
public:
    uint32_t firstColumn = 0;
    uint32_t lineCount = 0;
};

template <class Adaptor>
class CCharBufferT;

}  // namespace screenbuffer

namespace screenbuffer {

struct BufferLine {
    QString text;
    bool applicationFont = false;
};

// The buffer the character grid owns: the lines of one page, each cut to
// the horizontal scroll position and to at most 10240 characters.
template <>
class CCharBufferT<HEXView::CCharBufferWidget::CQStringAdaptor> : public CCharBufferBase {
public:
    static constexpr int kLineLimit = 10240;

    bool addLine(const QString& text, bool applicationFont) override
    {
        if (lineCount >= static_cast<uint32_t>(lines.size())) lines.resize(static_cast<int>(lineCount) + 1);
        BufferLine& line = lines[static_cast<int>(lineCount)];
        if (text.size() > static_cast<int64_t>(firstColumn)) {
            line.text = text.mid(static_cast<int>(firstColumn), kLineLimit);
            line.applicationFont = applicationFont;
        } else {
            line = BufferLine();
        }
        ++lineCount;
        return true;
    }

    void clear() override
    {
        lineCount = 0;
        lines.clear();
        runs.clear();
    }

    QList<BufferLine> lines;
};

using CCharBuffer = CCharBufferT<HEXView::CCharBufferWidget::CQStringAdaptor>;

}  // namespace screenbuffer
}  // namespace HEXView
