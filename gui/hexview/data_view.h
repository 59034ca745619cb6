// HEXView::screenbuffer::CDataView: the hexadecimal screen. Every row shows
// 16 bytes as an offset followed by up to five columns (hexadecimal, ANSI,
// OEM, UTF-16 from even and from odd offsets); every unit is preceded by
// three header rows naming it and the object it belongs to. The view lays
// out a page with coloured runs, moves the cursor by keys and mouse, turns
// typed characters into byte writes through the current column and renders
// any range as text for the clipboard and the hexadecimal save.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "gui/hexview/char_buffer.h"
#include "gui/hexview/view_base.h"

class CLineBuilder;

namespace HEXView {
namespace screenbuffer {

class CDataView : public CViewBase {
public:
    static constexpr int BYTES_PER_ROW = 16;
    static constexpr int HEADER_ROWS = 3;
    static constexpr int columnGap = 2;

    class CColumnBase {
    public:
        virtual ~CColumnBase() = default;
        virtual int kind() const = 0;
        virtual int width() const = 0;
        virtual int cellBytes() const = 0;
        virtual int byteAtColumn(int x) const = 0;
        virtual int columnOfByte(int64_t offset, bool secondHalf) const = 0;
        virtual void render(const uint8_t* bytes, int count, CLineBuilder& builder, int x, int firstIndex,
                            uint8_t extraByte) const = 0;
        virtual int type(CDataBuffer* buffer, char16_t character) = 0;
        virtual int64_t alignment(int64_t) const { return 0; }
        virtual void resetInput() {}

        QString title() const { return m_title; }
        void setTitle(const QString& title) { m_title = title; }
        bool shown() const { return m_shown; }
        bool toggleShown() { return m_shown = !m_shown; }

    private:
        QString m_title;
        bool m_shown = true;
    };

    using Columns = QList<CColumnBase*>;

    explicit CDataView(CDataBuffer* dataBuffer);
    ~CDataView() override;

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
    void nextColumn() override;
    void scrollLineUp() override;
    void scrollLineDown() override;
    void retranslate() override;
    void pressAt(Cell cell, bool leftButton) override;
    void scrollToOffset(int64_t offset) override;
    void ensureVisible(int64_t offset, bool centre) override;
    int64_t firstRowOffset() override;
    void render(IDrawer* drawer) override;
    void typeChar(char16_t ch, int index) override;
    int64_t rowCount() override;
    int64_t firstRow() override { return m_topRow; }
    void revalidate() override;
    void setFirstRow(int64_t row) override;
    void dragTo(int32_t column, int32_t row) override;
    int32_t lineLength() override;

    int64_t rowOfOffset(int64_t offset);
    int64_t offsetOfRow(int64_t row);
    bool isHeaderRow(int64_t row, int* headerIndex = nullptr);
    int64_t lastShownRow();
    int32_t shownDataRows();
    int32_t offsetWidth();
    Cell cellOfOffset(int64_t offset);
    int64_t cellToOffset(Cell cell);
    void moveBy(int64_t delta);
    void ensureCursorColumnVisible();
    void renderRows(CLineBuilder& builder, int64_t from, int64_t to, bool screenMode);
    void renderUnitHeader(CLineBuilder& builder, int64_t offset);
    void renderText(IDrawer* drawer, int64_t from, int64_t to, int64_t* rowCount);
    // Appends runs to the storage (the drawer's run list while rendering).
    void addRuns(CHighlightStorage* runs, int64_t from, int64_t to, int otherAttribute, int currentAttribute,
                 bool perByte, int mark);

    Columns::const_iterator columnsBegin() const { return m_columns.cbegin(); }
    Columns::const_iterator columnsEnd() const { return m_columns.cend(); }
    // Null when no column is shown.
    CColumnBase* currentColumn() const { return m_current < 0 ? nullptr : m_columns.at(m_current); }
    bool isColumnShown(int kind) const;
    bool toggleColumn(int kind);
    int64_t unitCount();
    static int hexDigitCount(uint64_t value);

private:
    int64_t unitSize() const;
    int64_t dataSize() { return dataBuffer()->size(); }

    Columns m_columns;
    int32_t m_shownColumnCount = 5;
    int m_current = 0;
    int64_t m_topRow = 0;
    QString m_unitTitle;
    QString m_recordTitle;
    QString m_sectorTitle;
    QString m_parentTitle;
};

}  // namespace screenbuffer
}  // namespace HEXView
