#include "viewer/converters/biff_workbook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/runtime/byte_order.h"
#include "viewer/converters/html_text.h"

const XlsCell* XlsSheet::Cell(int32_t row, int32_t column) const
{
    if (row < 0 || column < 0 || row > lastRow || column > lastColumn) return nullptr;
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(lastColumn + 1) + static_cast<size_t>(column);
    return at < cells.size() ? &cells[at] : nullptr;
}

namespace {

// The BIFF8 records this reader takes fields from, by offset in the record
// (the header) or in its body.
namespace layout {
// Every record: its type and the length of the body that follows.
constexpr size_t kType = 0;
constexpr size_t kLength = 2;
constexpr size_t kHeaderSize = 4;
// BOF: the BIFF version (0x0600 for BIFF8).
constexpr size_t kBofVersion = 0;
constexpr size_t kBofSize = 4;  // the version and the substream's kind
constexpr uint16_t kBiff8 = 0x0600;
// SST: the total and unique counts, then the strings.
constexpr size_t kSstUnique = 4;
constexpr size_t kSstStrings = 8;
// FONT: height, option bits, weight, underline, then the name.
constexpr size_t kFontHeight = 0;
constexpr size_t kFontOptions = 2;
constexpr size_t kFontWeight = 6;
constexpr size_t kFontUnderline = 10;
constexpr size_t kFontName = 14;
// Bits of kFontOptions.
constexpr uint16_t kFontItalic = 0x02;
constexpr uint16_t kFontStrikeOut = 0x08;
// Bits of a string's option byte: the characters are UTF-16, an extended
// block's length follows the count, a rich-text run count follows it.
constexpr uint8_t kStringWide = 0x01;
constexpr uint8_t kStringExtended = 0x04;
constexpr uint8_t kStringRich = 0x08;
// XF: font, number format, the alignment byte, the border word.
constexpr size_t kXfFont = 0;
constexpr size_t kXfFormat = 2;
constexpr size_t kXfAlignment = 6;
constexpr size_t kXfBorders = 10;
constexpr size_t kXfSize = 14;
// FORMAT: the format's index, then its text.
constexpr size_t kFormatIndex = 0;
constexpr size_t kFormatText = 2;
// BOUNDSHEET: the sheet's stream offset, visibility, type, then its name.
constexpr size_t kSheetOffset = 0;
constexpr size_t kSheetVisibility = 4;
constexpr size_t kSheetType = 5;
constexpr size_t kSheetName = 6;
// A cell record: row, column, XF, then its value.
constexpr size_t kCellRow = 0;
constexpr size_t kCellColumn = 2;
constexpr size_t kCellXf = 4;
constexpr size_t kCellValue = 6;
// BOOLERR: the value byte at kCellValue, then whether it is an error code.
constexpr size_t kBoolErrIsError = 7;
// MULRK and MULBLANK: after the row and the first column, one entry per
// cell (MULRK: an XF and an RK number; MULBLANK: an XF).
constexpr size_t kMulCells = 4;
constexpr size_t kRkEntryXf = 0;
constexpr size_t kRkEntryValue = 2;
constexpr size_t kRkEntrySize = 6;
constexpr size_t kBlankEntrySize = 2;
// FORMULA: its 8-byte result at kCellValue; a marker of 0xFFFF at
// kResultMarker says the result is not a number but of the kind at
// kResultKind, with its value (a boolean or an error code) at kResultValue.
constexpr size_t kResultKind = 0;
constexpr size_t kResultValue = 2;
constexpr size_t kResultMarker = 6;
constexpr size_t kFormulaSize = 14;
// MERGECELLS: the count, then the ranges: first and last row, first and
// last column.
constexpr size_t kMergeCount = 0;
constexpr size_t kMergeRanges = 2;
constexpr size_t kRangeFirstRow = 0;
constexpr size_t kRangeLastRow = 2;
constexpr size_t kRangeFirstColumn = 4;
constexpr size_t kRangeLastColumn = 6;
constexpr size_t kRangeSize = 8;
}  // namespace layout

struct Record {
    uint16_t type = 0;
    const unsigned char* body = nullptr;
    size_t length = 0;
    size_t offset = 0;  // of the header in the stream
};

// Walks the records of a stream from `pos`; a record longer than what is
// left is cut to it.
class RecordCursor {
public:
    RecordCursor(const std::vector<unsigned char>& stream, size_t pos)
        : m_data(stream.data()), m_size(stream.size()), m_pos(pos)
    {
    }
    bool Next(Record& record)
    {
        if (m_pos > m_size || m_size - m_pos < layout::kHeaderSize) return false;
        record.offset = m_pos;
        record.type = Le16(m_data + m_pos + layout::kType);
        const size_t length = Le16(m_data + m_pos + layout::kLength);
        m_pos += layout::kHeaderSize;
        record.length = std::min(length, m_size - m_pos);
        record.body = m_data + m_pos;
        m_pos += record.length;
        return true;
    }
    // The next record's type without moving, or 0 at the end.
    uint16_t PeekType() const
    {
        return m_size - std::min(m_pos, m_size) >= layout::kHeaderSize ? Le16(m_data + m_pos + layout::kType) : 0;
    }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos;
};

// Reads across a record and its CONTINUE records. Character runs that cross
// into a continuation restart with a new option byte there.
class ContinuedReader {
public:
    void Add(const unsigned char* data, size_t length) { m_segments.push_back({data, length}); }
    bool AtEnd()
    {
        SkipEmpty();
        return m_segment >= m_segments.size();
    }
    bool Byte(uint8_t& out)
    {
        SkipEmpty();
        if (m_segment >= m_segments.size()) return false;
        out = m_segments[m_segment].first[m_offset++];
        return true;
    }
    bool U16(uint16_t& out)
    {
        uint8_t a, b;
        if (!Byte(a) || !Byte(b)) return false;
        out = static_cast<uint16_t>(a | (b << 8));
        return true;
    }
    bool U32(uint32_t& out)
    {
        uint16_t a, b;
        if (!U16(a) || !U16(b)) return false;
        out = a | (uint32_t{b} << 16);
        return true;
    }
    bool Skip(uint64_t n)
    {
        while (n > 0) {
            SkipEmpty();
            if (m_segment >= m_segments.size()) return false;
            const uint64_t here = std::min<uint64_t>(n, m_segments[m_segment].second - m_offset);
            m_offset += static_cast<size_t>(here);
            n -= here;
        }
        return true;
    }
    // `count` characters, 8-bit (Latin-1) or UTF-16LE as `wide` says. A
    // run that goes on in the next record finds a new option byte there.
    bool Characters(uint32_t count, bool wide, std::string& out)
    {
        std::string units;
        uint32_t got = 0;
        while (true) {
            while (got < count && m_segment < m_segments.size() &&
                   m_segments[m_segment].second - m_offset >= (wide ? 2u : 1u)) {
                const unsigned char* p = m_segments[m_segment].first + m_offset;
                // A UTF-16LE unit: its two bytes, or a Latin-1 byte and 0.
                if (wide)
                    units.append(reinterpret_cast<const char*>(p), 2);
                else
                    units.append({static_cast<char>(p[0]), '\0'});
                m_offset += wide ? 2 : 1;
                ++got;
            }
            if (got == count) break;
            ++m_segment;
            m_offset = 0;
            if (m_segment >= m_segments.size() || m_segments[m_segment].second == 0) return false;
            wide = m_segments[m_segment].first[0] & 1;
            m_offset = 1;
        }
        AppendUtf16LeAsUtf8(out, reinterpret_cast<const unsigned char*>(units.data()), units.size());
        return true;
    }

private:
    void SkipEmpty()
    {
        while (m_segment < m_segments.size() && m_offset >= m_segments[m_segment].second) {
            ++m_segment;
            m_offset = 0;
        }
    }
    std::vector<std::pair<const unsigned char*, size_t>> m_segments;
    size_t m_segment = 0;
    size_t m_offset = 0;
};

// XLUnicodeRichExtendedString (shared strings).
bool ReadRichString(ContinuedReader& reader, std::string& out)
{
    uint16_t count;
    uint8_t options;
    if (!reader.U16(count) || !reader.Byte(options)) return false;
    uint16_t runs = 0;
    uint32_t extended = 0;
    if ((options & layout::kStringRich) && !reader.U16(runs)) return false;
    if ((options & layout::kStringExtended) && !reader.U32(extended)) return false;
    if (!reader.Characters(count, options & layout::kStringWide, out)) return false;
    return reader.Skip(uint64_t{runs} * 4) && reader.Skip(extended);
}

// A plain string inside one record: count (8 or 16 bits), options, chars.
bool ReadPlainString(const unsigned char* p, size_t length, bool shortCount, std::string& out)
{
    const size_t head = shortCount ? 2 : 3;
    if (length < head) return false;
    const uint32_t count = shortCount ? p[0] : Le16(p);
    const uint8_t options = p[head - 1];
    const bool wide = options & layout::kStringWide;
    size_t at = head;
    if (options & layout::kStringRich) at += 2;
    if (options & layout::kStringExtended) at += 4;
    const uint64_t bytes = uint64_t{count} * (wide ? 2 : 1);
    if (at > length || bytes > length - at) return false;
    if (wide) {
        AppendUtf16LeAsUtf8(out, p + at, static_cast<size_t>(bytes));
    } else {
        std::string latin;
        for (uint32_t i = 0; i < count; ++i) {
            latin += static_cast<char>(p[at + i]);
            latin += '\0';
        }
        AppendUtf16LeAsUtf8(out, reinterpret_cast<const unsigned char*>(latin.data()), latin.size());
    }
    return true;
}

std::string FormatNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

double DecodeRk(uint32_t rk)
{
    double value;
    if (rk & 0x02) {
        value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t{rk & 0xFFFFFFFCu} << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return (rk & 0x01) ? value / 100 : value;
}

const char* ErrorText(uint8_t code)
{
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    default:
        return "#ERR!";
    }
}

void ParseSharedStrings(XlsWorkbook& workbook, const Record& sst, RecordCursor& cursor)
{
    ContinuedReader reader;
    if (sst.length < layout::kSstStrings) return;
    const uint32_t unique = Le32(sst.body + layout::kSstUnique);
    reader.Add(sst.body + layout::kSstStrings, sst.length - layout::kSstStrings);
    while (cursor.PeekType() == 0x003C) {
        Record next;
        cursor.Next(next);
        reader.Add(next.body, next.length);
    }
    // The count is the file's: strings come only as long as there are bytes.
    for (uint32_t i = 0; i < unique && !reader.AtEnd(); ++i) {
        std::string text;
        if (!ReadRichString(reader, text)) break;
        workbook.sharedStrings.push_back(std::move(text));
    }
}

void ParseFont(XlsWorkbook& workbook, const Record& r)
{
    XlsFont font;
    if (r.length >= layout::kFontName) {
        font.height = Le16(r.body + layout::kFontHeight);
        const uint16_t options = Le16(r.body + layout::kFontOptions);
        font.italic = options & layout::kFontItalic;
        font.strike = options & layout::kFontStrikeOut;
        font.weight = Le16(r.body + layout::kFontWeight);
        font.underline = r.body[layout::kFontUnderline];
        ReadPlainString(r.body + layout::kFontName, r.length - layout::kFontName, true, font.name);
    }
    workbook.fonts.push_back(std::move(font));
}

void ParseXf(XlsWorkbook& workbook, const Record& r)
{
    XlsXf xf;
    if (r.length >= layout::kXfSize) {
        xf.font = Le16(r.body + layout::kXfFont);
        xf.format = Le16(r.body + layout::kXfFormat);
        const uint8_t alignment = r.body[layout::kXfAlignment];
        xf.horizontal = alignment & 0x07;
        xf.wrap = alignment & 0x08;
        xf.vertical = (alignment >> 4) & 0x07;
        xf.borders = Le32(r.body + layout::kXfBorders) & 0xFFFF;
    }
    workbook.xfs.push_back(xf);
}

}  // namespace

bool ParseWorkbookGlobals(XlsWorkbook& workbook)
{
    RecordCursor cursor(workbook.stream, 0);
    Record r;
    if (!cursor.Next(r) || r.type != 0x0809 || r.length < layout::kBofSize ||
        Le16(r.body + layout::kBofVersion) != layout::kBiff8)
        return false;
    uint16_t previous = r.type;
    while (cursor.Next(r)) {
        switch (r.type) {
        case 0x000A:
            return true;
        case 0x0031:
            ParseFont(workbook, r);
            break;
        case 0x00E0:
            ParseXf(workbook, r);
            break;
        case 0x041E:
            if (r.length >= layout::kFormatText) {
                std::string text;
                ReadPlainString(r.body + layout::kFormatText, r.length - layout::kFormatText, false, text);
                workbook.formats[Le16(r.body + layout::kFormatIndex)] = text;
            }
            break;
        case 0x0085:
            if (r.length >= layout::kSheetName) {
                XlsSheet sheet;
                sheet.streamOffset = Le32(r.body + layout::kSheetOffset);
                sheet.visibility = r.body[layout::kSheetVisibility];
                sheet.type = r.body[layout::kSheetType];
                ReadPlainString(r.body + layout::kSheetName, r.length - layout::kSheetName, true, sheet.name);
                workbook.sheets.push_back(std::move(sheet));
            }
            break;
        case 0x00FC:
            ParseSharedStrings(workbook, r, cursor);
            break;
        case 0x00EB:
        case 0x003C:
            if (workbook.hook) workbook.hook(workbook.hookUser, r.type, r.body, r.length, previous, workbook, nullptr);
            break;
        default:
            break;
        }
        if (r.type != 0x003C) previous = r.type;
    }
    return true;
}

namespace {

// A column past the last one of a BIFF8 sheet ends a row's cells.
constexpr uint32_t kSheetColumns = 16384;

struct Merge {
    uint16_t firstRow, lastRow, firstColumn, lastColumn;
};

// Reads one sheet's substream, record by record, into its cells and merged
// ranges, then lays them out as the sheet's grid.
class SheetReader {
public:
    SheetReader(XlsWorkbook& workbook, XlsSheet& sheet) : m_workbook(workbook), m_sheet(sheet) {}

    // The records after the sheet's BOF (of type `previous`) up to its EOF;
    // the substreams of embedded charts inside are passed over.
    void ReadRecords(RecordCursor& cursor, uint16_t previous)
    {
        int depth = 1;
        Record r;
        while (depth > 0 && cursor.Next(r)) {
            if (r.type != 0x0207 && r.type != 0x003C) m_pendingString = nullptr;
            if (r.type == 0x0809)
                ++depth;  // an embedded chart's substream
            else if (r.type == 0x000A)
                --depth;
            else if (r.type == 0x0207)
                ReadFormulaString(r);
            else if (depth == 1)
                ReadSheetRecord(r, previous);
            if (r.type != 0x003C) previous = r.type;
        }
    }

    // The grid spans the cells present, cut to kMaxSheetCells; the merged
    // ranges are laid over it.
    void LayOut()
    {
        SizeGrid();
        if (m_sheet.lastRow < 0) return;
        FillGrid();
        ApplyMerges();
    }

private:
    XlsCell* Put(uint16_t row, uint16_t column, uint16_t xf, const std::string* text)
    {
        if (column >= kSheetColumns) return nullptr;
        XlsCell& cell = m_cells[uint32_t{row} * kSheetColumns + column];
        cell.xf = xf;
        cell.hasText = text != nullptr;
        cell.text = text ? *text : std::string();
        return &cell;
    }
    XlsCell* PutText(uint16_t row, uint16_t column, uint16_t xf, const std::string& text)
    {
        return Put(row, column, xf, &text);
    }

    // A record of the sheet itself (not of an embedded chart).
    void ReadSheetRecord(const Record& r, uint16_t previous)
    {
        const unsigned char* b = r.body;
        const size_t n = r.length;
        const uint16_t row = n >= layout::kCellColumn ? Le16(b + layout::kCellRow) : 0;
        const uint16_t column = n >= layout::kCellXf ? Le16(b + layout::kCellColumn) : 0;
        const uint16_t xf = n >= layout::kCellValue ? Le16(b + layout::kCellXf) : 0;
        switch (r.type) {
        case 0x00FD:
            if (n >= layout::kCellValue + 4) {
                const uint32_t isst = Le32(b + layout::kCellValue);
                Put(row, column, xf,
                    isst < m_workbook.sharedStrings.size() ? &m_workbook.sharedStrings[isst] : nullptr);
            }
            break;
        case 0x0204:
            if (n >= layout::kCellValue) {
                std::string text;
                ReadPlainString(b + layout::kCellValue, n - layout::kCellValue, false, text);
                PutText(row, column, xf, text);
            }
            break;
        case 0x0203:
            if (n >= layout::kCellValue + sizeof(double)) {
                double value;
                std::memcpy(&value, b + layout::kCellValue, sizeof value);
                PutText(row, column, xf, FormatNumber(value));
            }
            break;
        case 0x027E:
            if (n >= layout::kCellValue + 4)
                PutText(row, column, xf, FormatNumber(DecodeRk(Le32(b + layout::kCellValue))));
            break;
        case 0x00BD:
            if (n >= layout::kCellValue) ReadMulRk(b, n, row, column);
            break;
        case 0x0201:
            if (n >= layout::kCellValue) Put(row, column, xf, nullptr);
            break;
        case 0x00BE:
            if (n >= layout::kCellValue) ReadMulBlank(b, n, row, column);
            break;
        case 0x0205:
            if (n >= layout::kBoolErrIsError + 1) {
                const uint8_t value = b[layout::kCellValue];
                PutText(row, column, xf, b[layout::kBoolErrIsError] ? ErrorText(value) : (value ? "TRUE" : "FALSE"));
            }
            break;
        case 0x0006:
            if (n >= layout::kFormulaSize) ReadFormula(b + layout::kCellValue, row, column, xf);
            break;
        case 0x00E5:
            if (n >= layout::kMergeRanges) ReadMerges(b, n);
            break;
        case 0x00EC:
            if (m_workbook.hook) m_workbook.hook(m_workbook.hookUser, r.type, b, n, previous, m_workbook, &m_sheet);
            break;
        default:
            break;
        }
    }

    // MULRK: an XF and an RK number for each cell from `column` on.
    void ReadMulRk(const unsigned char* b, size_t n, uint16_t row, uint16_t column)
    {
        const size_t count = (n - layout::kCellValue) / layout::kRkEntrySize;
        for (size_t i = 0; i < count && column + i < kSheetColumns; ++i) {
            const unsigned char* e = b + layout::kMulCells + i * layout::kRkEntrySize;
            PutText(row, static_cast<uint16_t>(column + i), Le16(e + layout::kRkEntryXf),
                    FormatNumber(DecodeRk(Le32(e + layout::kRkEntryValue))));
        }
    }

    // MULBLANK: an XF for each cell from `column` on.
    void ReadMulBlank(const unsigned char* b, size_t n, uint16_t row, uint16_t column)
    {
        const size_t count = (n - layout::kCellValue) / layout::kBlankEntrySize;
        for (size_t i = 0; i < count && column + i < kSheetColumns; ++i)
            Put(row, static_cast<uint16_t>(column + i), Le16(b + layout::kMulCells + i * layout::kBlankEntrySize),
                nullptr);
    }

    // A formula's cached result `v`: a number, or a string that the next
    // STRING record holds, a boolean or an error code.
    void ReadFormula(const unsigned char* v, uint16_t row, uint16_t column, uint16_t xf)
    {
        if (Le16(v + layout::kResultMarker) != 0xFFFF) {
            double value;
            std::memcpy(&value, v, sizeof value);
            PutText(row, column, xf, FormatNumber(value));
        } else if (v[layout::kResultKind] == 0) {
            m_pendingString = Put(row, column, xf, nullptr);
        } else if (v[layout::kResultKind] == 1) {
            PutText(row, column, xf, v[layout::kResultValue] ? "TRUE" : "FALSE");
        } else if (v[layout::kResultKind] == 2) {
            PutText(row, column, xf, ErrorText(v[layout::kResultValue]));
        } else {
            Put(row, column, xf, nullptr);
        }
    }

    // STRING: the text of the formula just before it.
    void ReadFormulaString(const Record& r)
    {
        if (!m_pendingString) return;
        std::string text;
        if (ReadPlainString(r.body, r.length, false, text)) {
            m_pendingString->text = text;
            m_pendingString->hasText = true;
        }
        m_pendingString = nullptr;
    }

    // MERGECELLS: the ranges that are whole (first before last) are kept.
    void ReadMerges(const unsigned char* b, size_t n)
    {
        const size_t count =
            std::min<size_t>(Le16(b + layout::kMergeCount), (n - layout::kMergeRanges) / layout::kRangeSize);
        for (size_t i = 0; i < count; ++i) {
            const unsigned char* m = b + layout::kMergeRanges + i * layout::kRangeSize;
            Merge merge{Le16(m + layout::kRangeFirstRow), Le16(m + layout::kRangeLastRow),
                        Le16(m + layout::kRangeFirstColumn), Le16(m + layout::kRangeLastColumn)};
            if (merge.firstRow <= merge.lastRow && merge.firstColumn <= merge.lastColumn) m_merges.push_back(merge);
        }
    }

    // The last row and column of the cells present, rows cut so that the
    // grid holds at most kMaxSheetCells.
    void SizeGrid()
    {
        int64_t lastRow = -1, lastColumn = -1;
        for (const auto& [key, cell] : m_cells) {
            lastRow = std::max<int64_t>(lastRow, key / kSheetColumns);
            lastColumn = std::max<int64_t>(lastColumn, key % kSheetColumns);
        }
        if (lastRow >= 0) {
            const uint64_t columns = static_cast<uint64_t>(lastColumn + 1);
            if (static_cast<uint64_t>(lastRow + 1) * columns > kMaxSheetCells)
                lastRow = static_cast<int64_t>(kMaxSheetCells / columns) - 1;
        }
        m_sheet.lastRow = static_cast<int32_t>(lastRow);
        m_sheet.lastColumn = lastRow < 0 ? -1 : static_cast<int32_t>(lastColumn);
    }

    size_t Width() const { return static_cast<size_t>(m_sheet.lastColumn + 1); }

    // Cells without a record of their own have the default cell format.
    void FillGrid()
    {
        const size_t width = Width();
        XlsCell absent;
        absent.xf = kDefaultCellXf;
        m_sheet.cells.assign(static_cast<size_t>(m_sheet.lastRow + 1) * width, absent);
        for (auto& [key, cell] : m_cells) {
            const int64_t cellRow = key / kSheetColumns;
            if (cellRow > m_sheet.lastRow) break;
            m_sheet.cells[static_cast<size_t>(cellRow) * width + key % kSheetColumns] = std::move(cell);
        }
    }

    // Merges cover at most the grid each, and all of them at most a bounded
    // amount of work.
    void ApplyMerges()
    {
        const size_t width = Width();
        uint64_t work = 0;
        for (const Merge& m : m_merges) {
            if (m.firstRow > m_sheet.lastRow || m.firstColumn > m_sheet.lastColumn) continue;
            const int32_t r2 = std::min<int32_t>(m.lastRow, m_sheet.lastRow);
            const int32_t c2 = std::min<int32_t>(m.lastColumn, m_sheet.lastColumn);
            work += uint64_t(r2 - m.firstRow + 1) * uint64_t(c2 - m.firstColumn + 1);
            if (work > 4 * kMaxSheetCells) break;
            for (int32_t y = m.firstRow; y <= r2; ++y)
                for (int32_t x = m.firstColumn; x <= c2; ++x)
                    m_sheet.cells[static_cast<size_t>(y) * width + x].hidden = true;
            XlsCell& top = m_sheet.cells[size_t{m.firstRow} * width + m.firstColumn];
            top.hidden = false;
            top.colspan = static_cast<uint16_t>(m.lastColumn - m.firstColumn + 1);
            top.rowspan = static_cast<uint16_t>(m.lastRow - m.firstRow + 1);
        }
    }

    XlsWorkbook& m_workbook;
    XlsSheet& m_sheet;
    std::map<uint32_t, XlsCell> m_cells;  // key: row * kSheetColumns + column
    std::vector<Merge> m_merges;
    XlsCell* m_pendingString = nullptr;  // a formula whose text comes in STRING
};

}  // namespace

bool ParseSheet(XlsWorkbook& workbook, size_t index)
{
    if (index >= workbook.sheets.size()) return false;
    XlsSheet& sheet = workbook.sheets[index];
    if (sheet.parsed) return true;
    sheet.parsed = true;
    if (sheet.streamOffset >= workbook.stream.size()) return false;
    RecordCursor cursor(workbook.stream, sheet.streamOffset);
    Record bof;
    if (!cursor.Next(bof) || bof.type != 0x0809) return false;
    SheetReader reader(workbook, sheet);
    reader.ReadRecords(cursor, bof.type);
    reader.LayOut();
    return true;
}

namespace {

// Font names go into the style element: only plain name characters pass.
std::string CssName(const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
            c == '_' || c >= 0x80)
            out += static_cast<char>(c);
    return out;
}

const char* BorderCss(uint32_t style)
{
    switch (style) {
    case 0:
        return nullptr;
    case 2:
    case 5:
        return "2px solid black";
    case 3:
    case 9:
    case 11:
        return "1px dashed black";
    case 4:
    case 7:
        return "1px dotted black";
    case 6:
        return "3px double black";
    default:
        return "1px solid black";
    }
}

}  // namespace

std::string WorkbookStyleSheet(const XlsWorkbook& workbook)
{
    static const char* const kHorizontal[] = {"left", "left", "center", "right", "left", "justify", "center", "left"};
    static const char* const kVertical[] = {"top",    "middle", "bottom", "middle",
                                            "middle", "bottom", "bottom", "bottom"};
    static const char* const kSides[] = {"left", "right", "top", "bottom"};
    std::string css;
    for (size_t i = 0; i < workbook.xfs.size(); ++i) {
        const XlsXf& xf = workbook.xfs[i];
        // Font 4 does not exist: indexes above it are one off.
        const size_t fontIndex = xf.font >= 4 ? xf.font - 1u : xf.font;
        char rule[512];
        std::snprintf(rule, sizeof rule, ".xf%zu{", i);
        css += rule;
        if (fontIndex < workbook.fonts.size()) {
            const XlsFont& font = workbook.fonts[fontIndex];
            std::snprintf(rule, sizeof rule, "font-size:%upt;font-family:\"%s\";", font.height / 20u,
                          CssName(font.name).c_str());
            css += rule;
            if (font.weight >= 700) css += "font-weight:bold;";
            if (font.italic) css += "font-style:italic;";
            if (font.underline)
                css += "text-decoration:underline;";
            else if (font.strike)
                css += "text-decoration:line-through;";
        }
        css += "text-align:";
        css += kHorizontal[xf.horizontal & 7];
        css += ";vertical-align:";
        css += kVertical[xf.vertical & 7];
        css += ';';
        if (xf.wrap) css += "white-space:normal;";
        for (int side = 0; side < 4; ++side) {
            if (const char* border = BorderCss((xf.borders >> (side * 4)) & 0xF)) {
                std::snprintf(rule, sizeof rule, "border-%s:%s;", kSides[side], border);
                css += rule;
            }
        }
        css += "}\n";
    }
    return css;
}
