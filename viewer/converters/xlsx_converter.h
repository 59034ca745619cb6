// XLSX to HTML: for every sheet its name, a table over its used range with
// the cells' values, and its pictures, read from the extracted package.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewer/converters/i_file.h"
#include "viewer/converters/ooxml_package.h"

struct XlsxCell {
    bool shared = false;
    double value = 0;
    int32_t style = -1;
    std::optional<std::string> text;
    int64_t column = 0;
    int64_t row = 0;
};

struct XlsxDrawing {
    std::string path;
    PackageRelationships relationships;
    std::vector<std::optional<std::string>> pictures;
};

struct XlsxSheet {
    std::string path;
    PackageRelationships relationships;
    XlsxDrawing drawing;
    std::string name;
    std::vector<std::vector<XlsxCell>> rows;
    CellReference first{1, 1};
    CellReference last{1, 1};
    // The last cell among the cells before the table was cut to its bounds.
    CellReference full{1, 1};
};

struct XlsxWorkbook {
    std::string path;
    PackageRelationships relationships;
    std::vector<std::string> sharedStrings;
    std::vector<int32_t> cellFormats;
    std::vector<XlsxSheet> sheets;
    // The workbook counts its dates from 1904-01-01 (workbookPr date1904).
    bool date1904 = false;
};

// Reads the workbook part `path` of the package extracted into `folder`
// (its shared strings and styles those its relationships name, else the
// parts beside it); -1 when it is missing or malformed.
int ReadXlsxWorkbook(const std::string& folder, const std::string& path, XlsxWorkbook& workbook);
// The text of a cell: a shared string, a number as the shortest decimal
// that reads back as its value ("2.5", "-0.25", "1e-07") or, for number
// format 14, a date ("03/15/23").
std::optional<std::string> FormatCellValue(const XlsxCell& cell, const XlsxWorkbook& workbook);
// A date serial of the 1900 system (the 1904 one when `date1904`) as
// "%m/%d/%y", before 1970 too; 60 of the 1900 system is its 02/29/00.
// Empty for a negative serial or one past year 9999.
std::string SerialDateText(double serial, bool date1904);
// The range a sheet's table covers: from the dimension's first cell (A1
// without one), moved up and left to any cell before it, to the last row
// and the last column among the cells, whatever the dimension says; cut
// to a bounded number of cells.
void ClipSheetRange(XlsxSheet& sheet);
// Writes the page of a read workbook.
void WriteXlsxPage(FILE* page, const char* outputName, const XlsxWorkbook& workbook);

// 0 converted; -1 the package cannot be extracted, the workbook part (the
// one _rels/.rels names, else xl/workbook.xml) cannot be read or the page
// cannot be created.
int WriteXlsxHtml(const char* outputFolder, IFile* file, const char* outputName, std::string& pagePath);
int RunXlsxConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
