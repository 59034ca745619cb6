// A reader of Excel 97-2003 (BIFF8) workbooks: shared strings (across
// CONTINUE records), the cell records, merged cells, cell formats (XF),
// fonts, number formats and sheets; and the drawing records, handed to a
// record callback (0x00EB drawing group, 0x003C continuation, 0x00EC
// drawing).
//
// Every record is bounded by the stream; the cell grid a sheet reports is
// that of the cells actually present, at most kMaxSheetCells cells.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr uint64_t kMaxSheetCells = uint64_t{1} << 22;
// The cell format of cells that have no record: format 15, the default.
constexpr uint16_t kDefaultCellXf = 15;

struct XlsCell {
    std::string text;
    bool hasText = false;
    uint16_t xf = 0;
    bool hidden = false;  // covered by a merged cell
    uint16_t colspan = 0;
    uint16_t rowspan = 0;
};

struct XlsFont {
    std::string name;
    uint16_t height = 200;  // twips
    bool italic = false;
    bool strike = false;
    uint16_t weight = 400;
    uint8_t underline = 0;
};

struct XlsXf {
    uint16_t font = 0;
    uint16_t format = 0;
    uint8_t horizontal = 0;
    uint8_t vertical = 2;
    bool wrap = false;
    uint32_t borders = 0;  // left, right, top, bottom line styles, 4 bits each
};

struct XlsSheet {
    std::string name;
    uint32_t streamOffset = 0;
    uint8_t visibility = 0;
    uint8_t type = 0;
    // Inclusive, from 0; -1 when the sheet has no cells.
    int32_t lastRow = -1;
    int32_t lastColumn = -1;
    // Row-major, (lastRow + 1) * (lastColumn + 1) cells once parsed.
    std::vector<XlsCell> cells;
    std::vector<int32_t> pictureReferences;
    bool parsed = false;

    const XlsCell* Cell(int32_t row, int32_t column) const;
};

struct XlsWorkbook;

// Called for the drawing records: type, body, length; the previous record
// type not counting continuations; the sheet (null for the workbook).
using XlsRecordHook = void (*)(void* user, uint16_t type, const unsigned char* body, size_t length,
                               uint16_t previousType, XlsWorkbook& workbook, XlsSheet* sheet);

struct XlsWorkbook {
    std::vector<unsigned char> stream;
    std::vector<std::string> sharedStrings;
    std::vector<XlsFont> fonts;
    std::map<uint16_t, std::string> formats;
    std::vector<XlsXf> xfs;
    std::vector<XlsSheet> sheets;
    std::vector<std::string> pictureNames;
    XlsRecordHook hook = nullptr;
    void* hookUser = nullptr;
};

// Parses the workbook globals of a BIFF8 "Workbook" stream. False when it
// is no BIFF8 workbook.
bool ParseWorkbookGlobals(XlsWorkbook& workbook);
// Parses sheet `index`'s records into its cell grid.
bool ParseSheet(XlsWorkbook& workbook, size_t index);
// One CSS rule per cell format, class "xf<index>".
std::string WorkbookStyleSheet(const XlsWorkbook& workbook);
