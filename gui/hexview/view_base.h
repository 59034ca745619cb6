// HEXView::screenbuffer::CViewBase: the base of every view of the viewer.
// It binds the view to its data buffer as a listener, declares what the
// character grid drives (navigation, mouse, typing, rendering, scrolling)
// and implements what all views share: moving the cursor with or without
// extending the selection, the anchor, the page size, the horizontal scroll
// position and the mapping of a 64-bit row space onto a 32-bit scroll bar.
// The cursor and the selection live in the data buffer.
#pragma once

#include <cstdint>

#include "gui/hexview/data_buffer.h"

namespace HEXView {
namespace screenbuffer {

class IDrawer;

struct Cell {
    int32_t column = 0;
    int32_t row = 0;
};

class CViewBase : public CDataBuffer::IEvents {
public:
    void byteChanged(int64_t offset, uint8_t oldValue) override;
    void dataChanged() override;
    explicit CViewBase(CDataBuffer* dataBuffer);
    virtual ~CViewBase();
    CViewBase(const CViewBase&) = delete;
    CViewBase& operator=(const CViewBase&) = delete;

    virtual void lineUp() = 0;
    virtual void lineDown() = 0;
    virtual void charLeft() = 0;
    virtual void charRight() = 0;
    virtual void pageDown() = 0;
    virtual void pageUp() = 0;
    virtual void lineStart() = 0;
    virtual void lineEnd() = 0;
    virtual void pageBottom() = 0;
    virtual void pageTop() = 0;
    virtual void dataStart() = 0;
    virtual void dataEnd() = 0;
    virtual void nextColumn() = 0;
    virtual void scrollLineUp() = 0;
    virtual void scrollLineDown() = 0;
    virtual void retranslate() {}
    virtual void pressAt(Cell cell, bool leftButton) = 0;
    virtual void scrollToOffset(int64_t offset) = 0;
    virtual void ensureVisible(int64_t offset, bool centre) = 0;
    virtual int64_t firstRowOffset() = 0;
    virtual void render(IDrawer* drawer) = 0;
    virtual void typeChar(char16_t ch, int index);
    virtual int64_t rowCount() = 0;
    virtual int64_t firstRow() = 0;
    virtual void revalidate() = 0;
    virtual void setFirstRow(int64_t row) = 0;
    virtual void dragTo(int32_t column, int32_t row) = 0;
    virtual int32_t lineLength() = 0;

    CDataBuffer* dataBuffer() const { return m_dataBuffer; }
    int64_t anchor() const { return m_anchor; }
    void setAnchor(int64_t offset) { m_anchor = offset; }
    void setExtendSelection(bool on) { m_extendSelection = on; }
    bool extendSelection() const { return m_extendSelection; }
    void setPageRows(int32_t rows);
    int32_t pageRows() const { return m_pageRows; }
    void setPageColumns(int32_t columns);
    int32_t pageColumns() const { return m_pageColumns; }
    int32_t firstColumn() const { return m_firstColumn; }
    void setFirstColumn(int32_t column);
    int32_t horizontalMaximum();
    int32_t scrollStep() const { return m_scrollStep; }
    int32_t scrollMaximum();
    int32_t scrollPageStep();
    int32_t scrollRange() { return scrollMaximum() + scrollPageStep(); }
    int32_t scrollValue();
    void setScrollValue(int32_t value);
    void scrollToRow(int64_t row);
    void moveCursor(int64_t offset, bool resetAnchor);
    void goToOffset(int64_t offset, bool centre);
    void extendSelectionTo(int32_t column, int32_t row);
    void ensureColumnVisible(int32_t column);

private:
    CDataBuffer* m_dataBuffer;
    int64_t m_anchor = 0;
    int32_t m_pageRows = 1;
    int32_t m_scrollStep = 1;
    // Until the grid sets it: a page as wide as an 80-column terminal.
    int32_t m_pageColumns = 80;
    int32_t m_firstColumn = 0;
    bool m_extendSelection = false;
};

}  // namespace screenbuffer
}  // namespace HEXView
