/*
 * Lays out and draws text of any size while keeping only the lines of the current page. Lines are
 * found by scanning for breaks around an offset, forward in buildLine() and backward in
 * prependLine(), and each line starts where the one before it ends. Caret moves first bring the
 * caret's line onto the page, then scroll m_lines line by line, then turn a cell back into an
 * offset. The total number of lines is never counted, so the scroll bar works with rows estimated
 * from byte offsets. The derived classes supply character size, first offset and drawing.
 */
#include "gui/hexview/text_view.h"

#include <QByteArray>
#include <QVector>

#include <algorithm>

#include "gui/hexview/char_buffer.h"
#include "gui/hexview/line_builder.h"

namespace HEXView {
namespace screenbuffer {

// m_bytesPerRow is a divisor throughout, hence at least 1. No lines are laid out here: that needs
// the overrides of the derived class, which are not in effect while this constructor runs.
CTextViewBase::CTextViewBase(CDataBuffer* dataBuffer, int64_t bytesPerRow, int32_t tabWidth)
    : CViewBase(dataBuffer), m_tabWidth(tabWidth), m_bytesPerRow(bytesPerRow > 0 ? bytesPerRow : 1)
{
    m_approxRow = dataBuffer->currentOffset() / m_bytesPerRow;
}

// The offset just past the last whole character. With base 1 and two-byte characters, 11 bytes
// give 11 and 10 bytes give 9, since the odd byte at the end is left out.
int64_t CTextViewBase::textEnd()
{
    const int64_t n = dataBuffer()->size();
    const int64_t b = charBase();
    // No whole character after the base: no text (2 bytes in the view from
    // offset 1 hold half a character).
    if (n - b < charSize()) return 0;
    return n - ((n - b) % charSize());
}

// Brings an offset onto the first byte of a character and keeps it inside the text. In the view
// from offset 1 over 11 bytes, 0 becomes 1, and 50 becomes first 51, then 9. Without text the
// result is 0, which is then not the offset of a character.
int64_t CTextViewBase::alignOffset(int64_t offset)
{
    const int64_t size = charSize();
    if (offset < 0) offset = 0;
    int64_t aligned = offset - (offset % size) + charBase();
    const int64_t end = textEnd();
    if (aligned >= end) aligned = end == 0 ? 0 : end - size;
    return aligned;
}

void CTextViewBase::setTextCursor(int64_t offset) { dataBuffer()->setCurrentOffset(alignOffset(offset)); }

// Builds the line around a. With findStart, a may lie anywhere in a line and the start is searched
// backwards; without it, a is taken as the line's start. The text is cut after kLineChars
// characters when no break comes earlier.
TextLine CTextViewBase::buildLine(int64_t a, bool findStart)
{
    const int64_t size = charSize();
    TextLine line;
    line.start = a;
    line.charSize = charSize();
    if (findStart) {
        int moved = 0;
        // Stops one character short of kLineChars, so the character at a still fits into the line.
        // This also bounds the work for a jump into data without any line feeds.
        while (line.start > charBase() && moved < kLineChars - 1 && !isLineFeed(line.start - size)) {
            line.start -= size;
            ++moved;
        }
    }
    const int64_t end = textEnd();
    const int64_t limit = line.start + kLineChars * size;
    // Scanning starts at a and not at line.start, as the loop above has already found no line feed
    // between the two.
    int64_t p = a;
    while (p < limit && p < end) {
        if (isLineFeed(p)) {
            line.breakLength = static_cast<int32_t>(size);
            break;
        }
        p += size;
    }
    line.length = p - line.start;
    // The CR before the LF was counted as text and now moves to the break. For A B CR LF from 0, p
    // stops at 3, so length goes from 3 to 2 and breakLength from 1 to 2.
    if (line.length > 0 && isCarriageReturn(p - size)) {
        line.length -= size;
        line.breakLength += static_cast<int32_t>(size);
    }
    return line;
}

// Puts the line that ends where the page begins in front of it, reading backwards from there. A LF
// directly before the page is this line's own break; the next one found belongs to the line above
// and marks the start. For "a LF LF b" with b on top, the LF at 2 is the break, the one at 1 ends
// the search, and an empty line at 2 is added.
bool CTextViewBase::prependLine()
{
    const int64_t size = charSize();
    if (m_lines.empty() || textEnd() == 0) return false;
    const int64_t a = m_lines.front().start;
    if (a - size < 0 || a - size < charBase()) return false;
    int64_t text = 0;
    int64_t brk = 0;
    int64_t start = charBase();
    for (int64_t b = a - size;; b -= size) {
        if (isLineFeed(b)) {
            if (b == a - size) {
                brk += size;
            } else {
                start = b + size;
                break;
            }
        } else if (brk == size && b == a - 2 * size && isCarriageReturn(b)) {
            brk += size;
        } else {
            text += size;
            // Cuts are counted from the end of the line, so they can differ from those buildLine()
            // makes from the top. Over 3000 characters and a LF they fall at 1976 and 952, instead
            // of 1024 and 2048.
            if (text == kLineChars * size) {
                start = b;
                break;
            }
        }
        if (b - size < charBase()) {
            start = charBase();
            break;
        }
    }
    TextLine line;
    line.start = start;
    line.length = text;
    line.breakLength = static_cast<int32_t>(brk);
    line.charSize = charSize();
    m_lines.push_front(line);
    return true;
}

// Text that ends with a break gets no empty line after it, since the next start is then already
// textEnd().
bool CTextViewBase::appendLine()
{
    if (m_lines.empty() || textEnd() == 0) return false;
    const int64_t next = m_lines.back().nextLineStart();
    if (next >= textEnd()) return false;
    m_lines.push_back(buildLine(next, false));
    return true;
}

// Adds a line above before dropping one below, so at the start of the text it fails and leaves the
// page untouched. Callers rely on the result to end their loops.
bool CTextViewBase::scrollUpOne()
{
    if (!prependLine()) return false;
    if (static_cast<int32_t>(m_lines.size()) > pageLimit()) m_lines.pop_back();
    m_approxRow = firstRowOffset() / m_bytesPerRow;
    return true;
}

// The mirror of scrollUpOne(): a failure at the end of the text changes nothing.
bool CTextViewBase::scrollDownOne()
{
    if (!appendLine()) return false;
    if (static_cast<int32_t>(m_lines.size()) > pageLimit()) m_lines.pop_front();
    m_approxRow = firstRowOffset() / m_bytesPerRow;
    return true;
}

// Starts the page afresh with the line at offset. Without text, m_lines stays empty, and the other
// methods have to cope with that.
void CTextViewBase::layoutAt(int64_t offset, bool findStart)
{
    m_lines.clear();
    if (textEnd() == 0) return;
    m_lines.push_back(buildLine(alignOffset(offset), findStart));
    fillPage();
}

// Fills downwards first and then upwards, so that near the end of the text the page is still full
// instead of showing a few lines at the top.
void CTextViewBase::fillPage()
{
    while (static_cast<int32_t>(m_lines.size()) < pageLimit() && appendLine()) {
    }
    while (static_cast<int32_t>(m_lines.size()) < pageLimit() && prependLine()) {
    }
}

// Counts cells, not characters: with a tab width of 3, the b in "a TAB b" has four cells before
// it. from has to be the start of a character.
int64_t CTextViewBase::cellsBetween(int64_t from, int64_t to)
{
    int64_t n = 0;
    for (int64_t p = from; p < to; p += charSize()) n += cells(p);
    return n;
}

// Looks only at the lines on the page; for an offset elsewhere it returns false and leaves cell as
// it was. An offset on a line's break belongs to that line.
bool CTextViewBase::findCell(int64_t offset, Cell& cell)
{
    const int64_t o = alignOffset(offset);
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const TextLine& line = m_lines[i];
        if (line.start <= o && o < line.nextLineStart()) {
            cell.column = static_cast<int32_t>(cellsBetween(line.start, o));
            cell.row = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

// The reverse of findCell(), for cells that need not exist: rows are clamped to the page, and a
// column past the text gives the line's last caret place. Any cell of a TAB gives the TAB itself:
// for "a TAB b" and column 2, n goes to 1 and then to -2, so the walk stops there.
int64_t CTextViewBase::cellToTextOffset(Cell cell)
{
    if (m_lines.empty()) return 0;
    const int32_t row = std::clamp<int32_t>(cell.row, 0, static_cast<int32_t>(m_lines.size()) - 1);
    const TextLine& line = m_lines[static_cast<size_t>(row)];
    int64_t r = line.start;
    int64_t n = cell.column;
    while (r < line.lastCaretOffset()) {
        n -= cells(r);
        if (n < 0) break;
        r += charSize();
    }
    return r;
}

int32_t CTextViewBase::columnOf(int64_t offset)
{
    Cell cell;
    return findCell(offset, cell) ? cell.column : 0;
}

// Also true for offsets above the page, just as isOnLastLine() is for those below it, so callers
// first run ensureVisible().
bool CTextViewBase::isOnFirstLine(int64_t offset) const
{
    return !m_lines.empty() && offset < m_lines.front().nextLineStart();
}

bool CTextViewBase::isOnLastLine(int64_t offset) const { return !m_lines.empty() && offset >= m_lines.back().start; }

bool CTextViewBase::isAtLineEnd(Cell cell)
{
    if (cell.row < 0 || cell.row >= static_cast<int32_t>(m_lines.size())) return true;
    const TextLine& line = m_lines[static_cast<size_t>(cell.row)];
    return cell.column >= cellsBetween(line.start, line.lastCaretOffset());
}

void CTextViewBase::showOffsetColumn(int64_t offset) { ensureColumnVisible(columnOf(offset)); }

// Scrolls line by line, which suits an offset close to the page; ensureVisible() jumps instead.
void CTextViewBase::showOffset(int64_t offset)
{
    while (!m_lines.empty() && offset < m_lines.front().start && scrollUpOne()) {
    }
    while (!m_lines.empty() && offset >= m_lines.back().nextLineStart() && offset < textEnd() && scrollDownOne()) {
    }
    showOffsetColumn(offset);
}

// An estimate from the text's size, not a count of lines. It is at least 1, so the scroll bar has
// a row even without text.
int64_t CTextViewBase::rowCount() { return std::max<int64_t>(1, textEnd() / m_bytesPerRow); }

// Counts from the nearer end, so that both ends are met exactly although rows are estimates. With
// 4010 bytes at 40 per row there are 100 rows: row 30 leads to 1200, row 98 to 4010 - 80 = 3930.
// The 10 bytes left over by the division fall in the middle, where they don't show.
void CTextViewBase::setFirstRow(int64_t row)
{
    m_approxRow = std::max<int64_t>(row, 0);
    const int64_t n = rowCount();
    const int64_t end = textEnd();
    if (m_approxRow < n / 2)
        scrollToOffset(std::min(m_approxRow * m_bytesPerRow, end));
    else if (n - m_approxRow <= 1)
        // The last row: the page ends with the text, however long its lines.
        scrollToOffset(end);
    else
        scrollToOffset(std::max<int64_t>(end - (n - m_approxRow) * m_bytesPerRow, 0));
}

void CTextViewBase::revalidate()
{
    const int64_t o = firstRowOffset();
    m_approxRow = o / m_bytesPerRow;
    scrollToOffset(o);
}

// Leaves the lines alone when the offset is already on the page. Above it, the page is laid out
// anew at the offset; below it, the page is then moved so that the offset ends up on the last
// line, as if scrolled down to it.
void CTextViewBase::ensureVisible(int64_t offset, bool)
{
    if (m_lines.empty()) {
        scrollToOffset(offset);
        m_approxRow = firstRowOffset() / m_bytesPerRow;
    } else if (offset < m_lines.front().start) {
        scrollToOffset(offset);
        m_approxRow = firstRowOffset() / m_bytesPerRow;
    } else if (offset >= m_lines.back().nextLineStart()) {
        scrollToOffset(offset);
        const size_t n = m_lines.size();
        // Goes at most n - 1 lines up, as one more could push the offset's line off the bottom.
        for (size_t i = 0; i + 1 < n && !isOnLastLine(alignOffset(offset)); ++i)
            if (!scrollUpOne()) break;
        m_approxRow = firstRowOffset() / m_bytesPerRow;
    }
    showOffsetColumn(offset);
}

// Measured in bytes of the lines on the page, plus one. The widest value seen is kept, so the
// horizontal range doesn't shrink while scrolling past short lines.
int32_t CTextViewBase::lineLength()
{
    int64_t w = 0;
    for (const TextLine& line : m_lines) w = std::max(w, line.length);
    w = std::min<int64_t>(w, static_cast<int64_t>(charSize()) * kLineChars);
    m_widestLine = std::max(m_widestLine, static_cast<int32_t>(w + 1));
    return m_widestLine;
}

void CTextViewBase::lineUp() { stepLine(false); }
void CTextViewBase::lineDown() { stepLine(true); }

// The caret one line up or down in its column, scrolling a line when it is
// on the first or the last line shown.
void CTextViewBase::stepLine(bool down)
{
    const int64_t c = dataBuffer()->currentOffset();
    ensureVisible(c, false);
    // Scrolling comes before findCell(), because it shifts the rows: the caret's line has to have
    // a neighbour on the page before cell.row is changed. At either end of the text the caret
    // stays put.
    if ((down ? isOnLastLine(c) : isOnFirstLine(c)) && !(down ? scrollDownOne() : scrollUpOne())) return;
    Cell cell;
    if (!findCell(c, cell)) return;
    cell.row += down ? 1 : -1;
    const int64_t o = cellToTextOffset(cell);
    moveTextCursor(o, true);
    showOffsetColumn(o);
}

void CTextViewBase::charLeft() { stepChar(false); }
void CTextViewBase::charRight() { stepChar(true); }

// The caret one character back or forward: from a line's start to the last
// caret place of the line before, from its end to the start of the next,
// scrolling a line when that line is not shown.
void CTextViewBase::stepChar(bool forward)
{
    const int64_t c = dataBuffer()->currentOffset();
    ensureVisible(c, false);
    Cell cell;
    if (!findCell(c, cell)) return;
    int64_t target;
    // Within a line this is one character either way. The other branch steps over the whole break,
    // so CR LF takes one key press.
    if (!(forward ? isAtLineEnd(cell) : cell.column == 0)) {
        target = forward ? c + charSize() : c - charSize();
    } else {
        if (forward ? isOnLastLine(c) : cell.row == 0) {
            // The second findCell() is needed because scrolling has moved the caret's line to
            // another row.
            if (!(forward ? scrollDownOne() : scrollUpOne()) || !findCell(c, cell)) return;
        }
        if (forward) {
            cell.row += 1;
            cell.column = 0;
            target = cellToTextOffset(cell);
        } else {
            target = m_lines[static_cast<size_t>(cell.row - 1)].lastCaretOffset();
        }
    }
    moveTextCursor(target, true);
    showOffset(target);
}

void CTextViewBase::pageDown() { stepPage(true); }
void CTextViewBase::pageUp() { stepPage(false); }

// The caret a page down or up in its cell, the page scrolled by as many
// lines as it shows; where the caret cannot move, to the data's end or start.
void CTextViewBase::stepPage(bool down)
{
    const int64_t c = dataBuffer()->currentOffset();
    ensureVisible(c, false);
    Cell cell;
    if (!findCell(c, cell)) return;
    const size_t n = m_lines.size();
    // Stops early at the ends of the text, so the last page stays full and the caret can move by
    // fewer lines than a page.
    for (size_t i = 0; i < n; ++i)
        if (!(down ? scrollDownOne() : scrollUpOne())) break;
    const int64_t o = cellToTextOffset(cell);
    // size() lies past the last character, so the move has to be brought back onto it: in 24
    // one-byte characters the caret ends at 23.
    moveTextCursor(o == c ? (down ? dataBuffer()->size() : 0) : o, true);
    ensureColumnVisible(columnOf(o));
}

void CTextViewBase::lineStart()
{
    const int64_t c = dataBuffer()->currentOffset();
    ensureVisible(c, false);
    Cell cell;
    if (!findCell(c, cell)) return;
    moveTextCursor(m_lines[static_cast<size_t>(cell.row)].start, true);
    ensureColumnVisible(0);
}

void CTextViewBase::lineEnd()
{
    const int64_t c = dataBuffer()->currentOffset();
    ensureVisible(c, false);
    Cell cell;
    if (!findCell(c, cell)) return;
    const TextLine& line = m_lines[static_cast<size_t>(cell.row)];
    int64_t k = line.length;
    // With a break the caret goes onto it, as in "AB CR LF", where it rests at 2. Without one
    // there is no place after the text, so it goes to the last character.
    if (!line.hasBreak() && k > 0) k -= 1;
    moveTextCursor(line.start + k, true);
    ensureColumnVisible(static_cast<int32_t>(k));
}

void CTextViewBase::pageBottom()
{
    if (m_lines.empty()) return;
    Cell cell;
    // The result may be ignored: if the caret is off the page, cell keeps its initial column, and
    // the row is set next anyway.
    findCell(dataBuffer()->currentOffset(), cell);
    cell.row = static_cast<int32_t>(m_lines.size()) - 1;
    moveTextCursor(cellToTextOffset(cell), true);
    ensureColumnVisible(columnOf(dataBuffer()->currentOffset()));
}

void CTextViewBase::pageTop()
{
    if (m_lines.empty()) return;
    Cell cell;
    findCell(dataBuffer()->currentOffset(), cell);
    cell.row = 0;
    moveTextCursor(cellToTextOffset(cell), true);
    ensureColumnVisible(columnOf(dataBuffer()->currentOffset()));
}

void CTextViewBase::dataStart()
{
    moveTextCursor(0, true);
    ensureVisible(0, false);
    m_approxRow = 0;
    ensureColumnVisible(0);
}

// Scrolls first and moves the caret second, since its target is read from the last line of the new
// page.
void CTextViewBase::dataEnd()
{
    scrollToOffset(textEnd());
    if (m_lines.empty()) return;
    moveTextCursor(m_lines.back().lastCaretOffset(), true);
    // The last scroll-bar value, in rows (a scroll step may span rows).
    m_approxRow = static_cast<int64_t>(scrollMaximum() - 1) * std::max(1, scrollStep());
    showOffsetColumn(dataBuffer()->currentOffset());
}

void CTextViewBase::pressAt(Cell cell, bool leftButton)
{
    if (cell.row < 0 || cell.row >= static_cast<int32_t>(m_lines.size())) return;
    // The cell comes in page coordinates; cellToTextOffset() counts from the start of the line.
    cell.column += firstColumn();
    const int64_t o = cellToTextOffset(cell);
    const CDataBuffer::Range selection = dataBuffer()->selection();
    const bool insideSelection = selection.first <= o && o <= selection.last;
    // The left button starts a new selection. Another button does so only outside the current one,
    // so a right click inside it keeps the selection and its anchor.
    moveTextCursor(o, leftButton || !insideSelection);
    ensureColumnVisible(columnOf(o));
}

// Past an edge, each call scrolls by one column or line and uses the nearest cell on the page, so
// a drag held outside goes on scrolling with each new call. The selection runs from the anchor,
// which the press has set, to the new offset.
void CTextViewBase::dragTo(int32_t column, int32_t row)
{
    if (column < 0) {
        if (firstColumn() > 0) setFirstColumn(firstColumn() - 1);
        column = 0;
    } else if (column >= pageColumns()) {
        if (firstColumn() < horizontalMaximum() - 1) setFirstColumn(firstColumn() + 1);
        column = pageColumns() - 1;
    }
    if (row < 0) {
        scrollUpOne();
        row = 0;
    } else if (row >= static_cast<int32_t>(m_lines.size())) {
        scrollDownOne();
        row = static_cast<int32_t>(m_lines.size()) - 1;
    }
    // Without lines, row can be -1 by now and there is nothing to select.
    if (m_lines.empty()) return;
    const int64_t o = cellToTextOffset(Cell{column + firstColumn(), row});
    setTextCursor(o);
    dataBuffer()->setSelection(anchor(), o);
}

// Enter arrives as 13 and is stored as a line feed, the character at which lines end here. At or
// past the end of the text nothing is typed.
void CTextViewBase::typeChar(char16_t ch, int index)
{
    const int64_t c = dataBuffer()->currentOffset();
    if (c >= textEnd()) return;
    if (ch == 13) ch = 10;
    ensureVisible(c, false);
    CViewBase::typeChar(ch, index);
    moveTextCursor(c + 1, true);
    showOffset(c + 1);
}

// Finds the changed byte in the lines as they were laid out before the change, and rebuilds them
// only where a break came or went.
void CTextViewBase::byteChanged(int64_t offset, uint8_t oldValue)
{
    Cell cell;
    if (!findCell(offset, cell)) return;
    const uint8_t now = dataBuffer()->readByte(offset);
    // A line break that appears or goes moves the line starts below it.
    const bool breaks = oldValue == 10 || oldValue == 13 || now == 10 || now == 13;
    if (breaks) {
        // From row 2 on, the lines above can be kept: for row 4, resize(3) leaves rows 0 to 2, and
        // fillPage() rebuilds from there. For rows 0 and 1 no line would be left for appendLine()
        // to continue from, so the whole page is laid out again.
        if (cell.row <= 1) {
            layoutAt(firstRowOffset(), true);
        } else {
            m_lines.resize(static_cast<size_t>(cell.row - 1));
            fillPage();
        }
    }
    showOffset(offset);
    if (findCell(offset, cell)) moveTextCursor(cellToTextOffset(cell), true);
}

// The page keeps its first offset, which is taken as a line start without searching backwards. It
// is read before layoutAt() clears the lines.
void CTextViewBase::dataChanged() { layoutAt(firstRowOffset(), false); }

// Draws the lines through a CLineBuilder and then, for a drawer that is a CCharBufferBase, lists
// the attribute runs. Other drawers get the text only. Without text it returns before clear(), so
// the drawer keeps what it held.
void CTextViewBase::render(IDrawer* drawer)
{
    if (drawer == nullptr || textEnd() == 0) return;
    drawer->clear();
    auto* buffer = dynamic_cast<CCharBufferBase*>(drawer);
    if (buffer != nullptr) buffer->firstColumn = static_cast<uint32_t>(firstColumn());
    CLineBuilder builder(drawer, '.');
    for (const TextLine& line : m_lines) drawLine(line, builder);
    if (buffer == nullptr || m_lines.empty()) return;
    buffer->runs.clear();
    CDataBuffer* data = dataBuffer();
    const CDataBuffer::Range selection = data->selection();
    // A selection of one offset is just the caret after a plain move, so it gets no run of its
    // own.
    if (selection.first != selection.last) addRuns(buffer, selection.first, selection.last, 2, 0);
    const CDataBuffer::Range& highlight = data->highlight();
    if (highlight.first != -1 || highlight.last != -1) addRuns(buffer, highlight.first, highlight.last, 5, 0);
    for (auto it = data->highlightMap().cbegin(); it != data->highlightMap().cend(); ++it)
        addRuns(buffer, it.key(), it.value().first, 7, it.value().second);
    for (const CDataBuffer::Range& marked : data->highlightList()) addRuns(buffer, marked.first, marked.first, 6, 0);
    const TextLine& last = m_lines.back();
    for (int64_t changed : data->changedOffsets(m_lines.front().start, last.start + last.length))
        addRuns(buffer, changed, changed, 3, 0);
    const int64_t cursor = data->currentOffset();
    // Appended after the others, so the caret's run is the last in the list.
    addRuns(buffer, cursor, cursor, 0, 0);
}

// Turns a range of offsets, both ends included, into one run per row, cut to the lines shown. With
// tab width 3, offsets 1 to 5 of "a TAB b LF cde" give column 1, length 4 on row 0 and column 0,
// length 2 on row 1.
void CTextViewBase::addRuns(CCharBufferBase* buffer, int64_t from, int64_t to, int attribute, int mark)
{
    if (m_lines.empty()) return;
    const TextLine& lastLine = m_lines.back();
    const int64_t first = std::max(from, m_lines.front().start);
    const int64_t last = std::min(to, lastLine.start + lastLine.length);
    if (last < first) return;
    Cell c0;
    Cell c1;
    findCell(first, c0);
    findCell(last, c1);
    // Moves the end to the last cell of its character, so a TAB is covered in full. One byte past
    // the aligned offset is enough, as cellsBetween() steps by whole characters.
    c1.column += static_cast<int32_t>(cellsBetween(alignOffset(last), alignOffset(last) + 1)) - 1;
    while (c0.row < c1.row) {
        const TextLine& line = m_lines[static_cast<size_t>(c0.row)];
        const int32_t length = static_cast<int32_t>(cellsBetween(line.start, line.lastCaretOffset())) - c0.column;
        buffer->runs.append(AttributeRun{c0.column, c0.row, length, mark, attribute});
        c0 = Cell{0, c0.row + 1};
    }
    buffer->runs.append(AttributeRun{c0.column, c0.row, c1.column - c0.column + 1, 0, attribute});
}

// Layout starts here and not in the base class, because only now do this class's own overrides
// apply.
CTextView::CTextView(CDataBuffer* dataBuffer, int32_t tabWidth) : CTextViewBase(dataBuffer, 40, tabWidth)
{
    scrollToOffset(dataBuffer->currentOffset());
}

bool CTextView::drawLine(const TextLine& line, CLineBuilder& builder)
{
    if (line.length > 0) {
        QByteArray bytes;
        dataBuffer()->read(line.start, static_cast<int32_t>(line.length), bytes);
        QByteArray expanded;
        expanded.reserve(bytes.size());
        for (char byte : bytes) {
            // Expands a TAB to the full tab width wherever it stands, without tab stops. The width
            // has to match what cells() counts, or carets and runs would sit beside the text.
            if (byte == 9)
                expanded.append(QByteArray(tabWidth(), ' '));
            else
                expanded.append(byte);
        }
        builder.putBytes(0, reinterpret_cast<const uint8_t*>(expanded.constData()), static_cast<int>(expanded.size()),
                         0);
    }
    // Called for empty lines too, so each entry of m_lines takes up a row on the page.
    return builder.emitLine(false);
}

// layOutNow is false when a derived class still has to be constructed; that class then does the
// layout itself.
CUnicodeView::CUnicodeView(CDataBuffer* dataBuffer, int32_t tabWidth, bool layOutNow)
    : CTextViewBase(dataBuffer, 80, tabWidth)
{
    if (layOutNow) scrollToOffset(dataBuffer->currentOffset());
}

// Joins two bytes, low byte first: 0x41, 0x00 gives 'A'. If the second byte lies past the text,
// the low byte alone is returned.
char16_t CUnicodeView::codeUnitAt(int64_t offset)
{
    const uint8_t low = dataBuffer()->readByte(offset);
    if (offset + 1 >= textEnd()) return low;
    return static_cast<char16_t>(low | (dataBuffer()->readByte(offset + 1) << 8));
}

bool CUnicodeView::drawLine(const TextLine& line, CLineBuilder& builder)
{
    if (line.length > 0) {
        QVector<char16_t> units;
        dataBuffer()->readUnicode(line.start, static_cast<int32_t>(line.length), units);
        QString text;
        text.reserve(units.size());
        for (char16_t unit : units) {
            if (unit == 9)
                text.append(QString(tabWidth(), QChar(u' ')));
            else
                text.append(QChar(unit));
        }
        builder.putWideText(0, text);
    }
    return builder.emitLine(false);
}

// Passes false because in the base constructor the text would still begin at offset 0; the layout
// made here begins at this view's own first offset.
CUnicodePlusView::CUnicodePlusView(CDataBuffer* dataBuffer, int32_t tabWidth)
    : CUnicodeView(dataBuffer, tabWidth, false)
{
    scrollToOffset(dataBuffer->currentOffset());
}

}  // namespace screenbuffer
}  // namespace HEXView
