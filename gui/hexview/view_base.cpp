#include "gui/hexview/view_base.h"

#include <algorithm>

namespace HEXView {
namespace screenbuffer {

namespace {
constexpr int64_t kScrollLimit = 0x7FFFFFFF;
}

CViewBase::CViewBase(CDataBuffer* dataBuffer) : m_dataBuffer(dataBuffer)
{
    if (m_dataBuffer != nullptr) m_dataBuffer->registerListener(this);
}

CViewBase::~CViewBase()
{
    if (m_dataBuffer != nullptr) m_dataBuffer->unregisterListener(this);
}

void CViewBase::byteChanged(int64_t, uint8_t) {}
void CViewBase::dataChanged() {}

void CViewBase::typeChar(char16_t ch, int)
{
    m_dataBuffer->setByte(m_dataBuffer->currentOffset(), static_cast<uint8_t>(ch & 0xFF));
}

void CViewBase::setPageRows(int32_t rows)
{
    if (rows == m_pageRows) return;
    m_pageRows = rows;
    revalidate();
    const int64_t n = rowCount() - m_pageRows + 1;
    if (n > kScrollLimit) m_scrollStep = static_cast<int32_t>(n / kScrollLimit + 1);
}

void CViewBase::setPageColumns(int32_t columns)
{
    m_pageColumns = columns;
    setFirstColumn(m_firstColumn);
}

int32_t CViewBase::horizontalMaximum()
{
    const int32_t w = lineLength();
    const int32_t c = m_pageColumns;
    return c < w ? w - c + 1 : 1;
}

void CViewBase::setFirstColumn(int32_t column)
{
    if (column < 0) column = 0;
    m_firstColumn = std::min(column, horizontalMaximum() - 1);
}

int32_t CViewBase::scrollMaximum()
{
    const int64_t m = std::max<int64_t>(1, rowCount() - m_pageRows + 1);
    const int64_t s = m_scrollStep == 0 ? 1 : m_scrollStep;
    return static_cast<int32_t>((m + s - 1) / s);
}

int32_t CViewBase::scrollPageStep()
{
    const int32_t s = m_scrollStep == 0 ? 1 : m_scrollStep;
    return std::max(1, m_pageRows / s);
}

int32_t CViewBase::scrollValue()
{
    const int64_t s = m_scrollStep == 0 ? 1 : m_scrollStep;
    return static_cast<int32_t>(std::min<int64_t>(firstRow() / s, scrollMaximum() - 1));
}

void CViewBase::setScrollValue(int32_t value)
{
    int64_t r = static_cast<int64_t>(value) * static_cast<int64_t>(m_scrollStep);
    if (r >= rowCount() || value >= scrollMaximum() - 1) r = rowCount() - 1;
    setFirstRow(r);
}

void CViewBase::scrollToRow(int64_t row)
{
    const int64_t last = rowCount() - 1;
    setFirstRow(std::max<int64_t>(0, std::min(row, last)));
}

void CViewBase::moveCursor(int64_t offset, bool resetAnchor)
{
    const int64_t size = m_dataBuffer->size();
    if (offset >= size) offset = size - 1;
    if (offset < 0) offset = 0;
    if (m_extendSelection) {
        m_dataBuffer->setSelection(m_anchor, offset);
    } else if (resetAnchor) {
        m_anchor = offset;
        m_dataBuffer->setSelection(offset, offset);
    }
    m_dataBuffer->setCurrentOffset(offset);
}

void CViewBase::goToOffset(int64_t offset, bool centre)
{
    const bool extend = m_extendSelection;
    m_extendSelection = false;
    ensureVisible(offset, centre);
    moveCursor(offset, true);
    m_extendSelection = extend;
}

void CViewBase::extendSelectionTo(int32_t column, int32_t row)
{
    if (m_dataBuffer->size() > 0) dragTo(column, row);
}

void CViewBase::ensureColumnVisible(int32_t x)
{
    while (x < m_firstColumn) {
        m_firstColumn -= 3;
        if (m_firstColumn < 0) {
            m_firstColumn = 0;
            break;
        }
    }
    while (x >= m_firstColumn + m_pageColumns - 1) m_firstColumn += 3;
    if (m_firstColumn > horizontalMaximum() - 1) m_firstColumn = horizontalMaximum() - 1;
}

}  // namespace screenbuffer
}  // namespace HEXView
