#include "viewer/converters/biff_workbook.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "viewer/converters/html_text.h"

const XlsCell* XlsSheet::Cell(int32_t row, int32_t column) const
{
    if (row < 0 || column < 0 || row > lastRow || column > lastColumn) return nullptr;
    const size_t at = static_cast<size_t>(row) * static_cast<size_t>(lastColumn + 1) + static_cast<size_t>(column);
    return at < cells.size() ? &cells[at] : nullptr;
}

namespace {

uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const unsigned char* p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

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
        if (m_pos > m_size || m_size - m_pos < 4) return false;
        record.offset = m_pos;
        record.type = U16(m_data + m_pos);
        const size_t length = U16(m_data + m_pos + 2);
        m_pos += 4;
        record.length = std::min(length, m_size - m_pos);
        record.body = m_data + m_pos;
        m_pos += record.length;
        return true;
    }
    // The next record's type without moving, or 0 at the end.
    uint16_t PeekType() const { return m_size - std::min(m_pos, m_size) >= 4 ? U16(m_data + m_pos) : 0; }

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
                units += static_cast<char>(p[0]);
                units += static_cast<char>(wide ? p[1] : 0);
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
    if ((options & 0x08) && !reader.U16(runs)) return false;
    if ((options & 0x04) && !reader.U32(extended)) return false;
    if (!reader.Characters(count, options & 1, out)) return false;
    return reader.Skip(uint64_t{runs} * 4) && reader.Skip(extended);
}

// A plain string inside one record: count (8 or 16 bits), options, chars.
bool ReadPlainString(const unsigned char* p, size_t length, bool shortCount, std::string& out)
{
    const size_t head = shortCount ? 2 : 3;
    if (length < head) return false;
    const uint32_t count = shortCount ? p[0] : U16(p);
    const uint8_t options = p[head - 1];
    const bool wide = options & 1;
    size_t at = head;
    if (options & 0x08) at += 2;
    if (options & 0x04) at += 4;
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
    if (sst.length < 8) return;
    const uint32_t unique = U32(sst.body + 4);
    reader.Add(sst.body + 8, sst.length - 8);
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
    if (r.length >= 14) {
        font.height = U16(r.body);
        const uint16_t options = U16(r.body + 2);
        font.italic = options & 0x02;
        font.strike = options & 0x08;
        font.weight = U16(r.body + 6);
        font.underline = r.body[10];
        ReadPlainString(r.body + 14, r.length - 14, true, font.name);
    }
    workbook.fonts.push_back(std::move(font));
}

void ParseXf(XlsWorkbook& workbook, const Record& r)
{
    XlsXf xf;
    if (r.length >= 14) {
        xf.font = U16(r.body);
        xf.format = U16(r.body + 2);
        xf.horizontal = r.body[6] & 0x07;
        xf.wrap = r.body[6] & 0x08;
        xf.vertical = (r.body[6] >> 4) & 0x07;
        xf.borders = U32(r.body + 10) & 0xFFFF;
    }
    workbook.xfs.push_back(xf);
}

}  // namespace

bool ParseWorkbookGlobals(XlsWorkbook& workbook)
{
    RecordCursor cursor(workbook.stream, 0);
    Record r;
    if (!cursor.Next(r) || r.type != 0x0809 || r.length < 4 || U16(r.body) != 0x0600) return false;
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
            if (r.length >= 2) {
                std::string text;
                ReadPlainString(r.body + 2, r.length - 2, false, text);
                workbook.formats[U16(r.body)] = text;
            }
            break;
        case 0x0085:
            if (r.length >= 6) {
                XlsSheet sheet;
                sheet.streamOffset = U32(r.body);
                sheet.visibility = r.body[4];
                sheet.type = r.body[5];
                ReadPlainString(r.body + 6, r.length - 6, true, sheet.name);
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

bool ParseSheet(XlsWorkbook& workbook, size_t index)
{
    if (index >= workbook.sheets.size()) return false;
    XlsSheet& sheet = workbook.sheets[index];
    if (sheet.parsed) return true;
    sheet.parsed = true;
    if (sheet.streamOffset >= workbook.stream.size()) return false;
    RecordCursor cursor(workbook.stream, sheet.streamOffset);
    Record r;
    if (!cursor.Next(r) || r.type != 0x0809) return false;

    std::map<uint32_t, XlsCell> cells;  // key: row * 16384 + column
    struct Merge {
        uint16_t firstRow, lastRow, firstColumn, lastColumn;
    };
    std::vector<Merge> merges;
    auto put = [&](uint16_t row, uint16_t column, uint16_t xf, const std::string* text) -> XlsCell* {
        if (column >= 16384) return nullptr;
        XlsCell& cell = cells[uint32_t{row} * 16384 + column];
        cell.xf = xf;
        cell.hasText = text != nullptr;
        cell.text = text ? *text : std::string();
        return &cell;
    };
    XlsCell* pendingString = nullptr;  // a formula whose text comes in STRING
    int depth = 1;
    uint16_t previous = r.type;
    while (depth > 0 && cursor.Next(r)) {
        const unsigned char* b = r.body;
        const size_t n = r.length;
        const uint16_t row = n >= 2 ? U16(b) : 0;
        const uint16_t column = n >= 4 ? U16(b + 2) : 0;
        const uint16_t xf = n >= 6 ? U16(b + 4) : 0;
        if (r.type != 0x0207 && r.type != 0x003C) pendingString = nullptr;
        switch (r.type) {
        case 0x0809:
            ++depth;
            break;  // an embedded chart's substream
        case 0x000A:
            --depth;
            break;
        case 0x00FD:
            if (depth == 1 && n >= 10) {
                const uint32_t isst = U32(b + 6);
                if (isst < workbook.sharedStrings.size())
                    put(row, column, xf, &workbook.sharedStrings[isst]);
                else
                    put(row, column, xf, nullptr);
            }
            break;
        case 0x0204:
            if (depth == 1 && n >= 6) {
                std::string text;
                ReadPlainString(b + 6, n - 6, false, text);
                put(row, column, xf, &text);
            }
            break;
        case 0x0203:
            if (depth == 1 && n >= 14) {
                double value;
                std::memcpy(&value, b + 6, sizeof value);
                const std::string text = FormatNumber(value);
                put(row, column, xf, &text);
            }
            break;
        case 0x027E:
            if (depth == 1 && n >= 10) {
                const std::string text = FormatNumber(DecodeRk(U32(b + 6)));
                put(row, column, xf, &text);
            }
            break;
        case 0x00BD:
            if (depth == 1 && n >= 6) {
                const size_t count = (n - 6) / 6;
                for (size_t i = 0; i < count && column + i < 16384; ++i) {
                    const unsigned char* e = b + 4 + i * 6;
                    const std::string text = FormatNumber(DecodeRk(U32(e + 2)));
                    put(row, static_cast<uint16_t>(column + i), U16(e), &text);
                }
            }
            break;
        case 0x0201:
            if (depth == 1 && n >= 6) put(row, column, xf, nullptr);
            break;
        case 0x00BE:
            if (depth == 1 && n >= 6) {
                const size_t count = (n - 6) / 2;
                for (size_t i = 0; i < count && column + i < 16384; ++i)
                    put(row, static_cast<uint16_t>(column + i), U16(b + 4 + i * 2), nullptr);
            }
            break;
        case 0x0205:
            if (depth == 1 && n >= 8) {
                const std::string text = b[7] ? ErrorText(b[6]) : (b[6] ? "TRUE" : "FALSE");
                put(row, column, xf, &text);
            }
            break;
        case 0x0006:
            if (depth == 1 && n >= 14) {
                const unsigned char* v = b + 6;
                if (U16(v + 6) != 0xFFFF) {
                    double value;
                    std::memcpy(&value, v, sizeof value);
                    const std::string text = FormatNumber(value);
                    put(row, column, xf, &text);
                } else if (v[0] == 0) {
                    pendingString = put(row, column, xf, nullptr);
                } else if (v[0] == 1) {
                    const std::string text = v[2] ? "TRUE" : "FALSE";
                    put(row, column, xf, &text);
                } else if (v[0] == 2) {
                    const std::string text = ErrorText(v[2]);
                    put(row, column, xf, &text);
                } else {
                    put(row, column, xf, nullptr);
                }
            }
            break;
        case 0x0207:
            if (pendingString) {
                std::string text;
                if (ReadPlainString(b, n, false, text)) {
                    pendingString->text = text;
                    pendingString->hasText = true;
                }
                pendingString = nullptr;
            }
            break;
        case 0x00E5:
            if (depth == 1 && n >= 2) {
                const size_t count = std::min<size_t>(U16(b), (n - 2) / 8);
                for (size_t i = 0; i < count; ++i) {
                    const unsigned char* m = b + 2 + i * 8;
                    Merge merge{U16(m), U16(m + 2), U16(m + 4), U16(m + 6)};
                    if (merge.firstRow <= merge.lastRow && merge.firstColumn <= merge.lastColumn)
                        merges.push_back(merge);
                }
            }
            break;
        case 0x00EC:
            if (depth == 1 && workbook.hook) workbook.hook(workbook.hookUser, r.type, b, n, previous, workbook, &sheet);
            break;
        default:
            break;
        }
        if (r.type != 0x003C) previous = r.type;
    }

    // The grid spans the cells present, cut to kMaxSheetCells.
    int64_t lastRow = -1, lastColumn = -1;
    for (const auto& [key, cell] : cells) {
        lastRow = std::max<int64_t>(lastRow, key / 16384);
        lastColumn = std::max<int64_t>(lastColumn, key % 16384);
    }
    if (lastRow >= 0) {
        const uint64_t columns = static_cast<uint64_t>(lastColumn + 1);
        if (static_cast<uint64_t>(lastRow + 1) * columns > kMaxSheetCells)
            lastRow = static_cast<int64_t>(kMaxSheetCells / columns) - 1;
    }
    sheet.lastRow = static_cast<int32_t>(lastRow);
    sheet.lastColumn = lastRow < 0 ? -1 : static_cast<int32_t>(lastColumn);
    if (sheet.lastRow < 0) return true;
    const size_t width = static_cast<size_t>(sheet.lastColumn + 1);
    // Cells without a record of their own have the default cell format.
    XlsCell absent;
    absent.xf = kDefaultCellXf;
    sheet.cells.assign(static_cast<size_t>(sheet.lastRow + 1) * width, absent);
    for (auto& [key, cell] : cells) {
        const int64_t cellRow = key / 16384;
        if (cellRow > sheet.lastRow) break;
        sheet.cells[static_cast<size_t>(cellRow) * width + key % 16384] = std::move(cell);
    }
    // Merges cover at most the grid each, and all of them at most a bounded
    // amount of work.
    uint64_t work = 0;
    for (const Merge& m : merges) {
        if (m.firstRow > sheet.lastRow || m.firstColumn > sheet.lastColumn) continue;
        const int32_t r2 = std::min<int32_t>(m.lastRow, sheet.lastRow);
        const int32_t c2 = std::min<int32_t>(m.lastColumn, sheet.lastColumn);
        work += uint64_t(r2 - m.firstRow + 1) * uint64_t(c2 - m.firstColumn + 1);
        if (work > 4 * kMaxSheetCells) break;
        for (int32_t y = m.firstRow; y <= r2; ++y)
            for (int32_t x = m.firstColumn; x <= c2; ++x) sheet.cells[static_cast<size_t>(y) * width + x].hidden = true;
        XlsCell& top = sheet.cells[size_t{m.firstRow} * width + m.firstColumn];
        top.hidden = false;
        top.colspan = static_cast<uint16_t>(m.lastColumn - m.firstColumn + 1);
        top.rowspan = static_cast<uint16_t>(m.lastRow - m.firstRow + 1);
    }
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
