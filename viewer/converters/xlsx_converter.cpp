#include "viewer/converters/xlsx_converter.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/html_text.h"

namespace {

// A table never holds more cells than this, whatever the sheet claims.
constexpr int64_t kMaxTableCells = int64_t{1} << 18;

int32_t DecimalOr(const std::optional<std::string>& text, int32_t fallback)
{
    if (!text) return fallback;
    char* end = nullptr;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (end == text->c_str()) return 0;
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The shortest decimal that reads back as `v`, so the page shows the value
// the file stores: plain digits for exponents from -4 to 15 ("-0.25",
// "12345678901", "0.001"), an exponent beyond ("1e-07", "1e+20").
std::string ShortestDecimal(double v)
{
    if (v == 0) return "0";  // -0 too
    char scientific[64];
    const std::to_chars_result made =
        std::to_chars(scientific, scientific + sizeof scientific, v, std::chars_format::scientific);
    if (made.ec != std::errc()) return std::string();
    const std::string text(scientific, made.ptr);
    const size_t e = text.find('e');
    if (e == std::string::npos) return text;  // "inf", "nan"
    const int exponent = std::atoi(text.c_str() + e + 1);
    if (exponent < -4 || exponent > 15) return text;
    const bool negative = text[0] == '-';
    std::string digits;
    for (size_t i = negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    std::string out = negative ? "-" : "";
    if (exponent < 0) return out + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
    return out + digits.substr(0, whole) + "." + digits.substr(whole);
}

// The text of a string item: a shared string's "si" or a cell's inline
// "is": its "t" children and the "t" of its rich-text runs, in document
// order (a plain run may come before the rich ones); phonetic runs are no
// part of the text.
std::string StringItemText(xmlNode* item)
{
    std::string text;
    for (xmlNode* child = item->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        const std::string name = child->name ? reinterpret_cast<const char*>(child->name) : "";
        if (name == "t")
            text += NodeText(child).value_or("");
        else if (name == "r")
            text += NodeText(ChildElement(child->children, "t")).value_or("");
    }
    return text;
}

void ReadSharedStrings(const std::string& folder, const std::string& path, XlsxWorkbook& workbook)
{
    XmlDocument doc = ParsePackageXml(folder, path);
    xmlNode* root = RootElement(doc.get());
    if (!root) return;
    for (xmlNode* si = ChildElement(root->children, "si"); si; si = NextElement(si))
        workbook.sharedStrings.push_back(StringItemText(si));
}

void ReadCellNumberFormats(const std::string& folder, const std::string& path, XlsxWorkbook& workbook)
{
    XmlDocument doc = ParsePackageXml(folder, path);
    xmlNode* root = RootElement(doc.get());
    xmlNode* xfs = root ? ChildElement(root->children, "cellXfs") : nullptr;
    if (!xfs) return;
    for (xmlNode* xf = ChildElement(xfs->children, "xf"); xf; xf = NextElement(xf))
        workbook.cellFormats.push_back(DecimalOr(AttributeValue(xf, "numFmtId"), 0));
}

// The part of `typeName` that `source` names in its relationships, or,
// when it names none, the part `fallback` beside it.
std::string RelatedPart(const std::string& source, const PackageRelationships& relationships,
                        const std::string& typeName, const std::string& fallback)
{
    if (const PackageRelationship* r = FindRelationshipOfType(relationships, typeName))
        if (std::optional<std::string> path = ResolvePartTarget(source, *r)) return *path;
    const size_t slash = source.rfind('/');
    return slash == std::string::npos ? fallback : source.substr(0, slash + 1) + fallback;
}

void ReadSheetRange(xmlNode* dimension, XlsxSheet& sheet)
{
    const std::optional<std::string> ref = AttributeValue(dimension, "ref");
    if (!ref) return;
    const size_t colon = ref->find(':');
    if (colon != std::string::npos) {
        sheet.first = ParseCellReference(ref->substr(0, colon));
        sheet.last = ParseCellReference(ref->substr(colon + 1));
    } else {
        sheet.first = {1, 1};
        sheet.last = ParseCellReference(*ref);
    }
}

void ReadXlsxCell(xmlNode* element, XlsxCell& cell, const XlsxWorkbook& workbook)
{
    const std::string type = AttributeValue(element, "t").value_or("");
    cell.shared = type == "s";
    cell.style = DecimalOr(AttributeValue(element, "s"), -1);
    if (type == "inlineStr") {
        // The string is stored in the cell itself.
        if (xmlNode* is = ChildElement(element->children, "is")) cell.text = StringItemText(is);
    } else {
        xmlNode* v = ChildElement(element->children, "v");
        xmlNode* f = ChildElement(element->children, "f");
        const std::string text = v ? NodeText(v).value_or("") : std::string();
        if (f != nullptr && text.empty()) {
            // A formula whose result was never computed (no cached value, or
            // an empty one) shows the formula, as a spreadsheet does, rather
            // than a made-up 0 or nothing; a cell that only shares another's
            // formula (an empty formula element) shows nothing.
            const std::string formula = NodeText(f).value_or("");
            if (!formula.empty()) cell.text = "=" + formula;
        } else if (v != nullptr && (type == "str" || type == "e" || type == "d")) {
            // A text result, an error ("#DIV/0!") or an ISO date: shown as stored.
            cell.text = text;
        } else if (v != nullptr && type == "b") {
            cell.text = text == "1" ? "TRUE" : text == "0" ? "FALSE" : text;
        } else if (v != nullptr) {
            cell.value = std::strtod(text.c_str(), nullptr);
            cell.text = FormatCellValue(cell, workbook);
        }
    }
}

// A reference that names a cell; none when missing or malformed.
std::optional<CellReference> ValidReference(const std::optional<std::string>& text)
{
    if (!text) return std::nullopt;
    const CellReference ref = ParseCellReference(*text);
    if (ref.column < 1 || ref.row < 1) return std::nullopt;
    return ref;
}

// Reads a row's cells. A cell without a reference (or with one naming no
// cell) follows the one before it in its row; the row is its own "r", or
// the row after the previous one.
void ReadXlsxRow(xmlNode* row, int64_t& previousRow, std::vector<XlsxCell>& cells, const XlsxWorkbook& workbook)
{
    const std::optional<std::string> number = AttributeValue(row, "r");
    int64_t rowNumber = previousRow + 1;
    if (number) {
        const CellReference ref = ParseCellReference(*number);  // digits only: column 0
        if (ref.column == 0 && ref.row >= 1) rowNumber = ref.row;
    }
    previousRow = rowNumber;
    int64_t column = 0;
    for (xmlNode* c = ChildElement(row->children, "c"); c; c = NextElement(c)) {
        XlsxCell& cell = cells.emplace_back();
        ReadXlsxCell(c, cell, workbook);
        const std::optional<CellReference> ref = ValidReference(AttributeValue(c, "r"));
        cell.column = ref ? ref->column : column + 1;
        cell.row = ref ? ref->row : rowNumber;
        column = cell.column;
    }
}

void ReadXlsxDrawing(const std::string& folder, XlsxDrawing& drawing)
{
    drawing.relationships = ReadPartRelationships(folder, RelationshipsPathFor(drawing.path));
    XmlDocument doc = ParsePackageXml(folder, drawing.path);
    xmlNode* root = RootElement(doc.get());
    if (!root) return;
    for (xmlNode* anchor = ChildElement(root->children, "twoCellAnchor"); anchor; anchor = NextElement(anchor))
        if (xmlNode* pic = ChildElement(anchor->children, "pic"))
            drawing.pictures.push_back(PictureTarget(pic, drawing.path, drawing.relationships));
}

void ReadXlsxSheet(const std::string& folder, XlsxSheet& sheet, const XlsxWorkbook& workbook)
{
    XmlDocument doc = ParsePackageXml(folder, sheet.path);
    xmlNode* root = RootElement(doc.get());
    if (!root) return;
    if (xmlNode* dimension = ChildElement(root->children, "dimension")) ReadSheetRange(dimension, sheet);
    if (xmlNode* data = ChildElement(root->children, "sheetData")) {
        int64_t previousRow = 0;
        for (xmlNode* row = ChildElement(data->children, "row"); row; row = NextElement(row))
            ReadXlsxRow(row, previousRow, sheet.rows.emplace_back(), workbook);
    }
    if (xmlNode* drawing = ChildElement(root->children, "drawing")) {
        sheet.relationships = ReadPartRelationships(folder, RelationshipsPathFor(sheet.path));
        for (xmlNode* d = drawing; d; d = NextElement(d)) {
            const std::optional<std::string> path =
                ResolvePartTarget(sheet.path, sheet.relationships, AttributeValue(d, "id"));
            if (!path) continue;
            sheet.drawing.path = *path;
            ReadXlsxDrawing(folder, sheet.drawing);
        }
    }
    ClipSheetRange(sheet);
}

}  // namespace

void ClipSheetRange(XlsxSheet& sheet)
{
    int64_t lastRow = 0, lastColumn = 0;
    for (const auto& row : sheet.rows)
        for (const XlsxCell& c : row) {
            if (c.row < 1 || c.column < 1) continue;
            sheet.first.row = std::min(sheet.first.row, c.row);
            sheet.first.column = std::min(sheet.first.column, c.column);
            lastRow = std::max(lastRow, c.row);
            lastColumn = std::max(lastColumn, c.column);
        }
    sheet.first.row = std::max<int64_t>(sheet.first.row, 1);
    sheet.first.column = std::max<int64_t>(sheet.first.column, 1);
    sheet.last.row = std::max(lastRow, sheet.first.row);
    sheet.last.column = std::max(lastColumn, sheet.first.column);
    sheet.full = sheet.last;
    // Cells far apart still make a table too large to show: cut its rows.
    const int64_t columns = sheet.last.column - sheet.first.column + 1;
    if (columns > kMaxTableCells) sheet.last.column = sheet.first.column + kMaxTableCells - 1;
    const int64_t maxRows = kMaxTableCells / std::min(columns, kMaxTableCells);
    if (sheet.last.row - sheet.first.row + 1 > maxRows) sheet.last.row = sheet.first.row + maxRows - 1;
}

std::optional<std::string> FormatCellValue(const XlsxCell& cell, const XlsxWorkbook& workbook)
{
    const double v = cell.value;
    if (cell.shared) {
        if (v >= 0 && v < static_cast<double>(workbook.sharedStrings.size()))
            return workbook.sharedStrings[static_cast<size_t>(v)];
        return std::nullopt;
    }
    const bool date = cell.style >= 0 && static_cast<size_t>(cell.style) < workbook.cellFormats.size() &&
                      workbook.cellFormats[static_cast<size_t>(cell.style)] == 14;
    if (!date) return ShortestDecimal(v);
    return SerialDateText(v, workbook.date1904);
}

std::string SerialDateText(double serial, bool date1904)
{
    // Whole days only (the format shows no time); beyond year 9999 no date.
    if (!(serial >= 0) || serial >= 2958466) return std::string();
    int64_t days = static_cast<int64_t>(serial);
    if (date1904) {
        days += 1462;  // 1904-01-01 is serial 1462 of the 1900 system
    } else if (days == 60) {
        return "02/29/00";  // the 1900 system's leap day that never was
    } else if (days < 1) {
        return std::string();  // the day before the 1900 system's first
    } else if (days < 60) {
        ++days;  // before it, serials count one day fewer than the calendar
    }
    // Days since 1970-01-01 to a civil date (proleptic Gregorian).
    const int64_t z = days - 25569 + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", int(month), int(day), int(year % 100));
    return std::string(text);
}

int ReadXlsxWorkbook(const std::string& folder, const std::string& path, XlsxWorkbook& workbook)
{
    XmlDocument doc = ParsePackageXml(folder, path);
    xmlNode* root = RootElement(doc.get());
    if (!root) return -1;
    workbook.path = path;
    if (xmlNode* properties = ChildElement(root->children, "workbookPr")) {
        const std::string system = AttributeValue(properties, "date1904").value_or("");
        workbook.date1904 = system == "1" || system == "true";
    }
    workbook.relationships = ReadPartRelationships(folder, RelationshipsPathFor(path));
    ReadSharedStrings(folder, RelatedPart(path, workbook.relationships, "sharedStrings", "sharedStrings.xml"),
                      workbook);
    ReadCellNumberFormats(folder, RelatedPart(path, workbook.relationships, "styles", "styles.xml"), workbook);
    xmlNode* sheets = ChildElement(root->children, "sheets");
    for (xmlNode* s = sheets ? ChildElement(sheets->children, "sheet") : nullptr; s; s = NextElement(s)) {
        XlsxSheet& sheet = workbook.sheets.emplace_back();
        sheet.name = AttributeValue(s, "name").value_or("");
        const std::optional<std::string> part =
            ResolvePartTarget(path, workbook.relationships, AttributeValue(s, "id"));
        if (!part) continue;  // a sheet without its part: a table of one empty cell
        sheet.path = *part;
        ReadXlsxSheet(folder, sheet, workbook);
    }
    return 0;
}

// Under a table cut to its bounds, how much of the sheet it shows.
void WriteCutNote(FILE* page, const XlsxSheet& sheet)
{
    const long long firstRow = sheet.first.row, lastRow = sheet.last.row, allRows = sheet.full.row;
    const long long firstColumn = sheet.first.column, lastColumn = sheet.last.column, allColumns = sheet.full.column;
    if (lastRow < allRows)
        std::fprintf(page, "<p><i>Rows %lld to %lld of %lld are shown.</i></p>", firstRow, lastRow, allRows);
    if (lastColumn < allColumns)
        std::fprintf(page, "<p><i>Columns %lld to %lld of %lld are shown.</i></p>", firstColumn, lastColumn,
                     allColumns);
}

void WriteXlsxPage(FILE* page, const char* outputName, const XlsxWorkbook& workbook)
{
    WritePackagePageHead(page, outputName);
    for (const XlsxSheet& sheet : workbook.sheets) {
        std::fprintf(page, "<b>%s</b>", EscapeHtml(sheet.name).c_str());
        std::fputs("<table border=1 cellspacing=0 cellpadding=2>", page);
        std::map<std::pair<int64_t, int64_t>, const XlsxCell*> index;
        for (const auto& row : sheet.rows)
            for (const XlsxCell& c : row) index.emplace(std::make_pair(c.row, c.column), &c);
        for (int64_t r = sheet.first.row; r <= sheet.last.row; ++r) {
            std::fputs("<tr>", page);
            for (int64_t c = sheet.first.column; c <= sheet.last.column; ++c) {
                std::fputs("<td>&nbsp;", page);
                const auto found = index.find({r, c});
                if (found != index.end() && found->second->text)
                    std::fputs(EscapeHtml(*found->second->text).c_str(), page);
                else
                    std::fputs("&nbsp;", page);  // terminated: the viewer reads no bare entity
                std::fputs("</td>", page);
            }
            std::fputs("</tr>", page);
        }
        std::fputs("</table>", page);
        WriteCutNote(page, sheet);
        for (const auto& picture : sheet.drawing.pictures)
            if (picture) std::fprintf(page, "<img src=\"%s\"><br><br>", EscapeHtml(*picture).c_str());
    }
    std::fputs("</body>\n</html>", page);
}

int WriteXlsxHtml(const char* outputFolder, IFile* file, const char* outputName, std::string& pagePath)
{
    std::string folder;
    if (ExtractPackageForPage(outputFolder, "xlsx", file, outputName, folder, pagePath) != 0) return -1;
    XlsxWorkbook workbook;
    // The workbook is the package's main part, wherever its relationships
    // put it; xl/workbook.xml when they name none.
    const PackageRelationships package = ReadPartRelationships(folder, "_rels/.rels");
    const std::string path = RelatedPart("", package, "officeDocument", "xl/workbook.xml");
    if (ReadXlsxWorkbook(folder, path, workbook) != 0) return -1;
    std::unique_ptr<FILE, int (*)(FILE*)> page(std::fopen(pagePath.c_str(), "w"), std::fclose);
    if (!page) return -1;
    WriteXlsxPage(page.get(), outputName, workbook);
    return 0;
}

int RunXlsxConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    std::string pagePath;
    const int result = WriteXlsxHtml(outputFolder, file, outputName, pagePath);
    resultPath = pagePath;
    return result;
}
