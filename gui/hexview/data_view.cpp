#include "gui/hexview/data_view.h"

#include <QCoreApplication>

#include <algorithm>

#include "gui/hexview/data_file.h"
#include "gui/hexview/line_builder.h"

namespace HEXView {
namespace screenbuffer {

namespace {

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

class CDataColumn : public CDataView::CColumnBase {
public:
    int kind() const override { return 0; }
    int width() const override { return 49; }
    int cellBytes() const override { return 1; }
    int byteAtColumn(int x) const override { return (x < 24 ? x : x - 2) / 3; }
    int columnOfByte(int64_t offset, bool secondHalf) const override
    {
        const int b = static_cast<int>(offset % 16);
        return (b < 8 ? 3 * b : 3 * b + 2) + (secondHalf ? 1 : 0);
    }
    void render(const uint8_t* bytes, int count, CLineBuilder& builder, int x, int firstIndex, uint8_t) const override
    {
        if (firstIndex >= 16 || count <= 0) return;
        static const char16_t digits[] = u"0123456789ABCDEF";
        QString line(50, QChar(u' '));
        int p = 3 * firstIndex + (firstIndex > 8 ? 2 : 0);
        for (int k = 0; k < count && p < 48; ++k) {
            if (firstIndex + k == 8) {
                line[p] = QChar(u'-');
                line[p + 1] = QChar(u' ');
                p += 2;
            }
            line[p] = QChar(digits[bytes[k] >> 4]);
            line[p + 1] = QChar(digits[bytes[k] & 15]);
            line[p + 2] = QChar(u' ');
            p += 3;
        }
        builder.putWideText(x, line);
    }
    int type(CDataBuffer* buffer, char16_t character) override
    {
        const int digit = hexDigit(character);
        if (digit < 0) return 0;
        buffer->setByte(buffer->currentOffset(), static_cast<uint8_t>((m_pendingNibble * 16 + digit) % 256));
        m_pendingNibble = m_secondDigit ? 0 : static_cast<uint8_t>(digit);
        m_secondDigit = !m_secondDigit;
        return m_secondDigit ? 0 : 1;
    }
    void resetInput() override
    {
        m_pendingNibble = 0;
        m_secondDigit = false;
    }

private:
    uint8_t m_pendingNibble = 0;
    bool m_secondDigit = false;
};

class CCodePageColumn : public CDataView::CColumnBase {
public:
    explicit CCodePageColumn(int pageKind) : m_pageKind(pageKind) {}
    int kind() const override { return 1 + m_pageKind; }
    int width() const override { return 16; }
    int cellBytes() const override { return 1; }
    int byteAtColumn(int x) const override { return x; }
    int columnOfByte(int64_t offset, bool) const override { return static_cast<int>(offset % 16); }
    void render(const uint8_t* bytes, int count, CLineBuilder& builder, int x, int firstIndex, uint8_t) const override
    {
        builder.putBytes(x + firstIndex, bytes, count, m_pageKind);
    }
    int type(CDataBuffer* buffer, char16_t character) override
    {
        const uint8_t byte = m_pageKind == 0 ? CLineBuilder::toAnsiByte(character) : CLineBuilder::toOemByte(character);
        buffer->setByte(buffer->currentOffset(), byte);
        return 1;
    }

private:
    int m_pageKind;
};

class CAsciiColumn : public CCodePageColumn {
public:
    CAsciiColumn() : CCodePageColumn(0) {}
};

class COemColumn : public CCodePageColumn {
public:
    COemColumn() : CCodePageColumn(1) {}
};

// UTF-16 little-endian characters from even (shift 0) or odd (shift 1)
// offsets.
class CWideColumn : public CDataView::CColumnBase {
public:
    explicit CWideColumn(int shift) : m_shift(shift) {}
    int kind() const override { return 3 + m_shift; }
    int width() const override { return 8; }
    int cellBytes() const override { return 2; }
    int byteAtColumn(int x) const override { return 2 * x + m_shift; }
    int columnOfByte(int64_t offset, bool) const override { return static_cast<int>(offset % 16) / 2; }
    int64_t alignment(int64_t offset) const override
    {
        const bool odd = (offset & 1) != 0;
        if (m_shift == 0) return odd ? -1 : 0;
        return odd ? 0 : 1;
    }
    void render(const uint8_t* bytes, int count, CLineBuilder& builder, int x, int firstIndex,
                uint8_t extraByte) const override
    {
        QString line(m_shift == 0 ? (firstIndex + 1) / 2 : firstIndex / 2, QChar(u' '));
        // Pairs start at an offset of this column's parity.
        int k = ((firstIndex & 1) != m_shift) ? 1 : 0;
        for (; k < count; k += 2) {
            const uint8_t low = bytes[k];
            const uint8_t high = k + 1 < count ? bytes[k + 1] : (m_shift == 1 ? extraByte : 0);
            line.append(QChar(static_cast<char16_t>(low | (high << 8))));
        }
        builder.putWideText(x, line);
    }
    int type(CDataBuffer* buffer, char16_t character) override
    {
        const int64_t at = buffer->currentOffset();
        buffer->setByte(at, static_cast<uint8_t>(character & 0xFF));
        buffer->setByte(at + 1, static_cast<uint8_t>(character >> 8));
        return 2;
    }

private:
    int m_shift;
};

class CUnicodeColumn : public CWideColumn {
public:
    CUnicodeColumn() : CWideColumn(0) {}
};

class CUnicode1Column : public CWideColumn {
public:
    CUnicode1Column() : CWideColumn(1) {}
};

}  // namespace

CDataView::CDataView(CDataBuffer* dataBuffer) : CViewBase(dataBuffer)
{
    m_columns << new CDataColumn << new CAsciiColumn << new COemColumn << new CUnicodeColumn << new CUnicode1Column;
    retranslate();
}

CDataView::~CDataView() { qDeleteAll(m_columns); }

int64_t CDataView::unitSize() const
{
    const int64_t unit = dataBuffer()->unitSize();
    return unit <= 0 ? 1 : unit;
}

void CDataView::retranslate()
{
    m_recordTitle = ogui("Record");
    m_sectorTitle = ogui("Sector");
    m_parentTitle = ogui("Parent");
    m_unitTitle = dataBuffer()->unitName();
    static const char* const titles[5] = {QT_TRANSLATE_NOOP("ogui", "Binary data"), QT_TRANSLATE_NOOP("ogui", "ANSI"),
                                          QT_TRANSLATE_NOOP("ogui", "OEM"), QT_TRANSLATE_NOOP("ogui", "UNICODE"),
                                          QT_TRANSLATE_NOOP("ogui", "UNICODE+")};
    for (CColumnBase* column : m_columns) column->setTitle(ogui(titles[column->kind()]));
}

// ---------------------------------------------------------------------------
// Row arithmetic

namespace {
// Rows of one unit's data; a unit below 16 bytes still gets one data row so
// the header rows never fill the whole row space.
int64_t dataRowsOfUnit(int64_t unit) { return std::max<int64_t>(1, unit / 16); }
}  // namespace

int64_t CDataView::unitCount()
{
    const int64_t unit = unitSize();
    const int64_t size = dataSize();
    return std::max<int64_t>(1, size / unit + (size % unit != 0 ? 1 : 0));
}

int64_t CDataView::rowOfOffset(int64_t offset)
{
    const int64_t unit = unitSize();
    int64_t u = offset / unit;
    if (offset == dataSize() && offset % unit == 0) u -= 1;
    return offset / 16 + 3 * u + 3;
}

bool CDataView::isHeaderRow(int64_t row, int* headerIndex)
{
    const int64_t r = dataRowsOfUnit(unitSize()) + HEADER_ROWS;
    const int64_t h = ((row % r) + r) % r;
    if (headerIndex != nullptr) *headerIndex = static_cast<int>(h);
    return h < HEADER_ROWS;
}

int64_t CDataView::offsetOfRow(int64_t row)
{
    const int64_t r = dataRowsOfUnit(unitSize()) + HEADER_ROWS;
    int h = 0;
    if (isHeaderRow(row, &h)) row = row + HEADER_ROWS - h;
    return (row - (row / r) * HEADER_ROWS - HEADER_ROWS) * 16;
}

int64_t CDataView::rowCount() { return (dataSize() + 15) / 16 + 3 * unitCount(); }

int64_t CDataView::lastShownRow() { return std::max<int64_t>(0, m_topRow + pageRows() - 1); }

int32_t CDataView::shownDataRows()
{
    int32_t rows = pageRows();
    const int64_t last = lastShownRow();
    for (int64_t row = m_topRow; row <= last; ++row)
        if (isHeaderRow(row)) --rows;
    return rows;
}

int CDataView::hexDigitCount(uint64_t value)
{
    int n = 16;
    while (n > 1 && ((value >> (4 * (n - 1))) & 0xF) == 0) --n;
    return n;
}

int32_t CDataView::offsetWidth()
{
    const int64_t size = dataSize();
    const int d = 1 + (size == 0 ? 0 : hexDigitCount(static_cast<uint64_t>(size)));
    return std::max(4, d) + 1;
}

int32_t CDataView::lineLength()
{
    int32_t length = offsetWidth();
    for (CColumnBase* column : m_columns)
        if (column->shown()) length += column->width() + columnGap;
    return length + 2;
}

void CDataView::setFirstRow(int64_t row) { m_topRow = std::max<int64_t>(0, std::min(row, rowCount() - pageRows())); }

void CDataView::revalidate() { setFirstRow(m_topRow); }

void CDataView::scrollToOffset(int64_t offset) { setFirstRow(rowOfOffset(offset)); }

int64_t CDataView::firstRowOffset() { return offsetOfRow(m_topRow); }

void CDataView::ensureVisible(int64_t offset, bool centre)
{
    const int64_t r = rowOfOffset(offset);
    if (r < m_topRow || r >= m_topRow + pageRows()) {
        if (centre)
            setFirstRow(std::max<int64_t>(0, r - pageRows() / 2));
        else
            setFirstRow(r < m_topRow ? r : r - pageRows() + 1);
    }
}

Cell CDataView::cellOfOffset(int64_t offset)
{
    offset = std::max<int64_t>(0, offset);
    return Cell{static_cast<int32_t>(offset % 16), static_cast<int32_t>(rowOfOffset(offset) - m_topRow)};
}

// ---------------------------------------------------------------------------
// Navigation

void CDataView::moveBy(int64_t delta)
{
    CColumnBase* column = currentColumn();
    if (column == nullptr) return;
    const int64_t t = std::clamp<int64_t>(dataBuffer()->currentOffset() + delta, 0, dataSize());
    moveCursor(t + column->alignment(t), true);
    ensureVisible(dataBuffer()->currentOffset(), false);
}

void CDataView::lineUp()
{
    if (currentColumn() != nullptr) moveBy(-16);
    ensureCursorColumnVisible();
}

void CDataView::lineDown()
{
    if (currentColumn() != nullptr) moveBy(16);
    ensureCursorColumnVisible();
}

void CDataView::charLeft()
{
    if (CColumnBase* column = currentColumn()) moveBy(-column->cellBytes());
    ensureCursorColumnVisible();
}

void CDataView::charRight()
{
    if (CColumnBase* column = currentColumn()) moveBy(column->cellBytes());
    ensureCursorColumnVisible();
}

void CDataView::pageDown()
{
    const int64_t n = shownDataRows();
    moveCursor(std::min(dataBuffer()->currentOffset() + 16 * n - 16, dataSize()), true);
    setFirstRow(m_topRow + pageRows() - 1);
    ensureCursorColumnVisible();
}

void CDataView::pageUp()
{
    const int64_t n = shownDataRows();
    moveCursor(std::max<int64_t>(dataBuffer()->currentOffset() - 16 * n + 16, 0), true);
    setFirstRow(m_topRow - pageRows() + 1);
    ensureCursorColumnVisible();
}

void CDataView::lineStart()
{
    moveBy(-(dataBuffer()->currentOffset() % 16));
    ensureCursorColumnVisible();
}

void CDataView::lineEnd()
{
    moveBy(15 - dataBuffer()->currentOffset() % 16);
    ensureCursorColumnVisible();
}

void CDataView::pageBottom()
{
    moveCursor(std::min(offsetOfRow(lastShownRow()) + dataBuffer()->currentOffset() % 16, dataSize()), true);
    ensureCursorColumnVisible();
}

void CDataView::pageTop()
{
    moveCursor(offsetOfRow(m_topRow) + dataBuffer()->currentOffset() % 16, true);
    ensureCursorColumnVisible();
}

void CDataView::dataStart()
{
    moveCursor(0, true);
    setFirstRow(0);
    ensureCursorColumnVisible();
}

void CDataView::dataEnd()
{
    moveCursor(dataSize(), true);
    ensureVisible(dataSize(), false);
    ensureCursorColumnVisible();
}

void CDataView::nextColumn()
{
    if (currentColumn() == nullptr) return;
    const int count = static_cast<int>(m_columns.size());
    const int step = extendSelection() ? count - 1 : 1;
    int index = m_current;
    do {
        index = (index + step) % count;
    } while (!m_columns.at(index)->shown() && index != m_current);
    m_current = index;
    const CDataBuffer::Range selection = dataBuffer()->selection();
    const int64_t shift = currentColumn()->alignment(dataBuffer()->currentOffset());
    if (!extendSelection() && selection.first != selection.last) {
        // Keeps the selection while the cursor moves onto the column's grid.
        setExtendSelection(true);
        moveBy(shift);
        setExtendSelection(false);
    } else {
        moveBy(shift);
    }
    ensureCursorColumnVisible();
}

void CDataView::scrollLineUp() { scrollToRow(m_topRow - 1); }

void CDataView::scrollLineDown() { scrollToRow(m_topRow + 1); }

void CDataView::ensureCursorColumnVisible()
{
    CColumnBase* current = currentColumn();
    if (current == nullptr) return;
    int32_t x = offsetWidth();
    for (int i = 0; i < m_current; ++i)
        if (m_columns.at(i)->shown()) x += m_columns.at(i)->width() + columnGap;
    x += current->columnOfByte(dataBuffer()->currentOffset(), false) + 2;
    ensureColumnVisible(x);
}

// ---------------------------------------------------------------------------
// Mouse and typing

int64_t CDataView::cellToOffset(Cell cell)
{
    int64_t result = offsetOfRow(m_topRow + cell.row);
    int32_t c = offsetWidth() + columnGap;
    bool stopped = false;
    for (int i = 0; i < m_columns.size(); ++i) {
        CColumnBase* column = m_columns.at(i);
        if (!column->shown()) continue;
        if (column->width() + c >= cell.column) {
            if (cell.column >= c) {
                result += std::min(column->byteAtColumn(cell.column - c), 15);
                m_current = i;
            }
            stopped = true;
            break;
        }
        c += column->width() + columnGap;
    }
    if (!stopped) result += 15;
    if (result >= dataSize()) result = dataSize() - 1;
    return result;
}

void CDataView::pressAt(Cell cell, bool leftButton)
{
    if (isHeaderRow(m_topRow + cell.row)) return;
    cell.column += firstColumn();
    const int64_t o = cellToOffset(cell);
    const CDataBuffer::Range selection = dataBuffer()->selection();
    const bool inside = o >= selection.first && o <= selection.last;
    moveCursor(o, leftButton || !inside);
}

void CDataView::dragTo(int32_t column, int32_t row)
{
    if (column < 0) {
        if (firstColumn() > 0) setFirstColumn(firstColumn() - 1);
        column = 0;
    } else if (column >= pageColumns()) {
        setFirstColumn(firstColumn() + 1);
    }
    if (row < 0) {
        if (m_topRow > 0) setFirstRow(m_topRow - 1);
        row = 0;
    } else if (row >= pageRows()) {
        if (lastShownRow() < rowCount() - 1) setFirstRow(m_topRow + 1);
        row = pageRows() - 1;
    }
    column += firstColumn();
    if (isHeaderRow(m_topRow + row)) return;
    const int64_t o = cellToOffset(Cell{column, row});
    dataBuffer()->setCurrentOffset(o);
    dataBuffer()->setSelection(anchor(), o);
}

void CDataView::typeChar(char16_t ch, int)
{
    CColumnBase* column = currentColumn();
    if (column == nullptr) return;
    moveBy(column->type(dataBuffer(), ch));
}

bool CDataView::isColumnShown(int kind) const
{
    for (CColumnBase* column : m_columns)
        if (column->kind() == kind) return column->shown();
    return false;
}

bool CDataView::toggleColumn(int kind)
{
    for (int i = 0; i < m_columns.size(); ++i) {
        CColumnBase* column = m_columns.at(i);
        if (column->kind() != kind) continue;
        if (column->toggleShown()) {
            ++m_shownColumnCount;
            if (m_current < 0) {
                m_current = i;
                nextColumn();
            }
        } else {
            --m_shownColumnCount;
            if (m_shownColumnCount == 0)
                m_current = -1;
            else if (m_current == i)
                nextColumn();
        }
        return column->shown();
    }
    return false;
}

// ---------------------------------------------------------------------------
// Rendering

void CDataView::renderUnitHeader(CLineBuilder& builder, int64_t offset)
{
    const int64_t u = offset / unitSize();
    CDataBuffer* buffer = dataBuffer();
    QString name;
    QString text;
    // One substitution for all fields, so a name holding "%n" stays whole.
    const QString unit = QString::number(u);
    if (!buffer->levelName(offset, name, 0)) {
        text = QStringLiteral(" %1 %2").arg(m_unitTitle, unit);
    } else {
        int k = 2;
        if (!buffer->levelKind(offset, k, 0)) k = 2;
        QString name2;
        if (k != 0 || buffer->levelRecordSize(offset, 0) == 0) {
            text = QStringLiteral(" %1 %2 (%3: %4 %5: %6)")
                       .arg(m_unitTitle, unit, m_parentTitle, name, m_recordTitle,
                            QString::number(buffer->levelSector(offset, 0)));
        } else if (buffer->levelName(offset, name2, 1)) {
            text = QStringLiteral(" %1 %2 (%3: %4 %5 #%6, %7 %8: %9)")
                       .arg(m_unitTitle, unit, m_parentTitle, name, m_sectorTitle,
                            QString::number(buffer->levelRecord(offset, 0) + 1), name2, m_recordTitle,
                            QString::number(buffer->levelSector(offset, 1)));
        } else {
            text = QStringLiteral(" %1 %2 (%3: %4 %5 #%6)")
                       .arg(m_unitTitle, unit, m_parentTitle, name, m_sectorTitle,
                            QString::number(buffer->levelRecord(offset, 0) + 1));
        }
    }
    builder.putWideText(0, text);
}

void CDataView::renderRows(CLineBuilder& builder, int64_t from, int64_t to, bool screenMode)
{
    const int64_t size = dataSize();
    from = std::max<int64_t>(0, from);
    to = std::min(to, size);
    const int64_t startRow = screenMode ? m_topRow : rowOfOffset(from);
    const int32_t width = offsetWidth();
    int64_t y = 0;
    int64_t o = from;
    uint8_t bytes[17];
    while (o < to && (!screenMode || y < pageRows())) {
        const int64_t row = startRow + y;
        int h = 0;
        if (isHeaderRow(row, &h)) {
            if (h == 0) {
                builder.emitLine(true);
                ++y;
            }
            if (h < 2 && (!screenMode || y < pageRows())) {
                renderUnitHeader(builder, o);
                builder.emitLine(true);
                ++y;
            }
            builder.emitLine(true);
        } else {
            const QString hex = QString::number(o, 16).toUpper();
            builder.putWideText(0, QStringLiteral("%1:").arg(hex, width - 1, QChar(u' ')));
            const int64_t n = std::min<int64_t>(16 - o % 16, to - o);
            const int64_t m = n + (o + n < size ? 1 : 0);
            const int32_t got = dataBuffer()->read(o, static_cast<int32_t>(m), bytes);
            const uint8_t extra = m == n + 1 && got == m ? bytes[n] : 0;
            int x = width + columnGap;
            for (CColumnBase* column : m_columns) {
                if (!column->shown()) continue;
                column->render(bytes, static_cast<int>(n), builder, x, static_cast<int>(o % 16), extra);
                x += column->width() + columnGap;
            }
            o = offsetOfRow(row + 1);
            if (!builder.emitLine(false)) break;
        }
        ++y;
    }
}

void CDataView::renderText(IDrawer* drawer, int64_t from, int64_t to, int64_t* rows)
{
    if (dataSize() == 0) return;
    int64_t count = rowOfOffset(to) - rowOfOffset(from) + 1;
    CLineBuilder builder(drawer, '.');
    count += 3;
    builder.emitLine(false);
    renderUnitHeader(builder, from);
    builder.emitLine(false);
    builder.emitLine(false);
    if (rows != nullptr) *rows = count;
    renderRows(builder, from, to, false);
}

void CDataView::render(IDrawer* drawer)
{
    if (drawer == nullptr || dataSize() == 0) return;
    drawer->clear();
    auto* buffer = dynamic_cast<CCharBufferBase*>(drawer);
    if (buffer != nullptr) buffer->firstColumn = static_cast<uint32_t>(firstColumn());
    CLineBuilder builder(drawer, '.');
    renderRows(builder, offsetOfRow(m_topRow), dataSize(), true);
    CColumnBase* current = currentColumn();
    if (current == nullptr || buffer == nullptr) return;
    buffer->runs.clear();
    CDataBuffer* data = dataBuffer();
    const CDataBuffer::Range selection = data->selection();
    if (selection.first != selection.last) addRuns(buffer, selection.first, selection.last, 2, 2, false, 0);
    const CDataBuffer::Range& highlight = data->highlight();
    if (highlight.first != -1 || highlight.last != -1) addRuns(buffer, highlight.first, highlight.last, 5, 5, true, 0);
    for (auto it = data->highlightMap().cbegin(); it != data->highlightMap().cend(); ++it)
        addRuns(buffer, it.key(), it.value().first, 7, 7, true, it.value().second);
    for (const CDataBuffer::Range& marked : data->highlightList())
        addRuns(buffer, marked.first, marked.first, 6, 6, true, 0);
    const int64_t first = firstRowOffset();
    for (int64_t changed : data->changedOffsets(first, first + 16 * shownDataRows()))
        addRuns(buffer, changed, changed, 3, 3, true, 0);
    const int64_t cursor = data->currentOffset();
    addRuns(buffer, cursor, cursor + current->cellBytes() - 1, 1, 0, true, 0);
}

void CDataView::addRuns(CHighlightStorage* runs, int64_t from, int64_t to, int otherAttribute, int currentAttribute,
                        bool perByte, int mark)
{
    const int64_t first = std::max(from, offsetOfRow(m_topRow));
    const int64_t last = std::min(to, offsetOfRow(m_topRow + pageRows()));
    if (last < first || runs == nullptr) return;
    const Cell c0 = cellOfOffset(first);
    const Cell c1 = cellOfOffset(last);
    const Cell c0s = cellOfOffset(first - 1);
    const Cell c1s = cellOfOffset(last - 1);
    int32_t x = offsetWidth() + columnGap;
    CColumnBase* current = currentColumn();
    for (CColumnBase* column : m_columns) {
        if (!column->shown()) continue;
        const int attribute = column == current ? currentAttribute : otherAttribute;
        if (column->kind() != 0 || !perByte) {
            const bool shifted = column->alignment(0) != 0;
            const Cell startCell = shifted ? c0s : c0;
            const Cell endCell = shifted ? c1s : c1;
            const int64_t startByte = shifted ? first - 1 : first;
            const int64_t endByte = shifted ? last - 1 : last;
            int32_t startColumn = x + column->columnOfByte(std::max<int64_t>(0, startByte), false);
            int32_t startRow = startCell.row;
            const int32_t endColumn = x + column->columnOfByte(std::max<int64_t>(0, endByte), true);
            while (startRow < endCell.row) {
                if (!isHeaderRow(m_topRow + startRow))
                    runs->runs.append(
                        AttributeRun{startColumn, startRow, x + column->width() - startColumn, mark, attribute});
                startColumn = x;
                ++startRow;
            }
            runs->runs.append(AttributeRun{startColumn, startRow, endColumn - startColumn + 1, mark, attribute});
        } else {
            int32_t r = c0.row;
            for (int64_t i = first; i <= last; ++i) {
                while (isHeaderRow(m_topRow + r)) ++r;
                const int32_t a = column->columnOfByte(i, false);
                const int32_t b = column->columnOfByte(i, true);
                runs->runs.append(AttributeRun{x + a, r, b - a + 1, mark, attribute});
                if (i % 16 == 15) ++r;
            }
        }
        x += column->width() + columnGap;
    }
}

}  // namespace screenbuffer
}  // namespace HEXView
