// The text views of the viewer: the bytes of a data buffer as running text,
// as 8-bit characters of the ANSI code page (CTextView), as UTF-16
// little-endian characters from offset 0 (CUnicodeView) and from offset 1
// (CUnicodePlusView). A text view never lays out the whole data: it keeps
// only the lines on the screen, finds a line start by scanning at most 1023
// characters back, cuts lines at 1024 characters, and maps the scroll bar
// onto byte offsets through an assumed average line length.
#pragma once

#include <deque>

#include "gui/hexview/view_base.h"

class CLineBuilder;

namespace HEXView {
namespace screenbuffer {

class CCharBufferBase;

// One shown line: its first character, its text bytes without the line
// break, and the bytes of the break that ends it.
struct TextLine {
    int64_t start = 0;
    int64_t length = 0;
    int32_t breakLength = 0;
    int32_t charSize = 1;

    bool hasBreak() const { return breakLength > 0; }
    int64_t lastCaretOffset() const { return hasBreak() ? start + length : start + length - charSize; }
    int64_t nextLineStart() const
    {
        const int64_t next = start + length + breakLength;
        return next == start ? start + charSize : next;
    }
};

class CTextViewBase : public CViewBase {
public:
    static constexpr int kLineChars = 1024;

    CTextViewBase(CDataBuffer* dataBuffer, int64_t bytesPerRow, int32_t tabWidth);

    void byteChanged(int64_t offset, uint8_t oldValue) override;
    void dataChanged() override;
    void typeChar(char16_t ch, int index) override;

    void lineUp() override;
    void lineDown() override;
    void charLeft() override;
    void charRight() override;
    void pageDown() override;
    void pageUp() override;
    void lineStart() override;
    void lineEnd() override;
    void pageBottom() override;
    void pageTop() override;
    void dataStart() override;
    void dataEnd() override;
    void nextColumn() override {}
    void scrollLineUp() override { scrollUpOne(); }
    void scrollLineDown() override { scrollDownOne(); }
    void pressAt(Cell cell, bool leftButton) override;
    void scrollToOffset(int64_t offset) override { layoutAt(offset, true); }
    void ensureVisible(int64_t offset, bool centre) override;
    int64_t firstRowOffset() override { return m_lines.empty() ? 0 : m_lines.front().start; }
    void render(IDrawer* drawer) override;
    int64_t rowCount() override;
    int64_t firstRow() override { return m_approxRow; }
    void revalidate() override;
    void setFirstRow(int64_t row) override;
    void dragTo(int32_t column, int32_t row) override;
    int32_t lineLength() override;

    virtual bool drawLine(const TextLine& line, CLineBuilder& builder) = 0;
    virtual int32_t charSize() const = 0;
    virtual int64_t charBase() const = 0;
    virtual bool isLineFeed(int64_t offset) = 0;
    virtual bool isTab(int64_t offset) = 0;
    virtual bool isCarriageReturn(int64_t offset) = 0;

    // The limit below which a character may start.
    int64_t textEnd();
    int64_t alignOffset(int64_t offset);
    const std::deque<TextLine>& lines() const { return m_lines; }
    int32_t tabWidth() const { return m_tabWidth; }
    int64_t bytesPerRow() const { return m_bytesPerRow; }
    bool findCell(int64_t offset, Cell& cell);
    int64_t cellToTextOffset(Cell cell);
    int64_t cellsBetween(int64_t from, int64_t to);

protected:
    void moveTextCursor(int64_t offset, bool resetAnchor) { moveCursor(alignOffset(offset), resetAnchor); }
    void setTextCursor(int64_t offset);
    TextLine buildLine(int64_t offset, bool findStart);
    bool prependLine();
    bool appendLine();
    bool scrollUpOne();
    bool scrollDownOne();
    void layoutAt(int64_t offset, bool findStart);
    void fillPage();
    void showOffset(int64_t offset);
    void showOffsetColumn(int64_t offset);
    bool isOnFirstLine(int64_t offset) const;
    bool isOnLastLine(int64_t offset) const;
    bool isAtLineEnd(Cell cell);
    void addRuns(CCharBufferBase* buffer, int64_t from, int64_t to, int attribute, int mark);
    // The column of the offset's cell, 0 when it is not shown.
    int32_t columnOf(int64_t offset);
    int32_t pageLimit() const { return pageRows() < 1 ? 1 : pageRows(); }

private:
    int32_t cells(int64_t offset) { return isTab(offset) ? m_tabWidth : 1; }
    // One line or page down (true) or up; one character forward (true) or
    // back.
    void stepLine(bool down);
    void stepPage(bool down);
    void stepChar(bool forward);

    int32_t m_widestLine = 0;
    std::deque<TextLine> m_lines;
    int64_t m_approxRow = 0;
    int32_t m_tabWidth;
    int64_t m_bytesPerRow;
};

class CTextView : public CTextViewBase {
public:
    CTextView(CDataBuffer* dataBuffer, int32_t tabWidth);

    bool drawLine(const TextLine& line, CLineBuilder& builder) override;
    int32_t charSize() const override { return 1; }
    int64_t charBase() const override { return 0; }
    bool isLineFeed(int64_t offset) override { return dataBuffer()->readByte(offset) == 10; }
    bool isTab(int64_t offset) override { return dataBuffer()->readByte(offset) == 9; }
    bool isCarriageReturn(int64_t offset) override { return dataBuffer()->readByte(offset) == 13; }
};

class CUnicodeView : public CTextViewBase {
public:
    CUnicodeView(CDataBuffer* dataBuffer, int32_t tabWidth, bool layOutNow);

    bool drawLine(const TextLine& line, CLineBuilder& builder) override;
    int32_t charSize() const override { return 2; }
    int64_t charBase() const override { return 0; }
    bool isLineFeed(int64_t offset) override { return codeUnitAt(offset) == 10; }
    bool isTab(int64_t offset) override { return codeUnitAt(offset) == 9; }
    bool isCarriageReturn(int64_t offset) override { return codeUnitAt(offset) == 13; }

protected:
    char16_t codeUnitAt(int64_t offset);
};

class CUnicodePlusView : public CUnicodeView {
public:
    CUnicodePlusView(CDataBuffer* dataBuffer, int32_t tabWidth);

    int64_t charBase() const override { return 1; }
};

}  // namespace screenbuffer
}  // namespace HEXView
