/*
 * Builds small workbooks in memory, or has openpyxl write real ones, runs the XLSX converter on
 * them and checks the HTML page that comes out. The string helpers make the XML parts, OneSheet
 * joins them into a package, MakePackage turns the entries into bytes, and Convert hands those
 * bytes to the converter. The checks then read the page back, either parsed into tables and
 * elements or as raw text where the exact markup matters. Several tests start from OneSheet and
 * replace or append entries, so they depend on its order. The last test calls the reference and
 * target helpers directly, without a conversion.
 */
#include "viewer/converters/xlsx_converter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/ooxml_test_support.h"

using namespace converter_test;

namespace {

// Left open on purpose: Rels adds the body and the closing tag.
const char* kRelsHead = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

std::string Workbook(const std::string& sheets)
{
    // The prefix r has to be declared for r:id to be well-formed to a namespace-aware parser. It
    // is bound to a dummy name here, so these tests need r:id to be found without the official
    // namespace.
    return "<workbook xmlns:r=\"r\"><sheets>" + sheets + "</sheets></workbook>";
}
// The dimension is written as given and need not agree with the cells, which several cases use.
// Whatever is passed as more lands after sheetData, where a drawing element belongs.
std::string Sheet(const std::string& dimension, const std::string& rows, const std::string& more = "")
{
    return "<worksheet xmlns:r=\"r\"><dimension ref=\"" + dimension + "\"/><sheetData>" + rows + "</sheetData>" + more +
           "</worksheet>";
}
std::string Rels(const std::string& body) { return std::string(kRelsHead) + body + "</Relationships>"; }

// One sheet "S" whose part is xl/worksheets/sheet1.xml, with shared strings
// "shared <0>" and "one", and cell format 1 a date.
PackageEntries OneSheet(const std::string& sheet)
{
    // Tests overwrite entries by position: 0 is the workbook, 1 its relationships and 2 the shared
    // strings. A new entry must go at the end, or those tests would replace the wrong part.
    return {{"xl/workbook.xml", Workbook("<sheet name=\"S\" r:id=\"rId1\"/>")},
            {"xl/_rels/workbook.xml.rels", Rels("<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>")},
            {"xl/sharedStrings.xml", "<sst><si><t>shared &lt;0&gt;</t></si><si><t>one</t></si></sst>"},
            {"xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>"},
            {"xl/worksheets/sheet1.xml", sheet}};
}

using Converted = PackageConversion;

Converted Convert(const std::string& scratch, const Bytes& package)
{
    // The result carries the return code, the page path and the output folder, which the tests
    // below check separately.
    return ConvertPackage(RunXlsxConverter, scratch, package);
}

// Gives the page's bytes undecoded, for checks on entities and notices that the parsed tables
// would not show.
std::string PageText(const Converted& c)
{
    const Bytes b = ReadBytes(c.page);
    return std::string(b.begin(), b.end());
}

// Covers the whole way from a workbook written by another library to the page: sheet order,
// escaping, a date, a merged range and an embedded picture.
TEST(XlsxConverter, WorkbookOfOpenpyxlGivesItsSheetsCellsAndPicture)
{
    // PIL is needed besides openpyxl because the fixture workbook holds a picture.
    if (ReaderMissing(HavePythonModule("openpyxl") && HavePythonModule("PIL"), "python3-openpyxl and python3-pil"))
        GTEST_SKIP() << "python3-openpyxl or python3-pil is not installed";
    const std::string scratch = ScratchFolder("fixture");
    const std::string book = scratch + "/book.xlsx";
    // openpyxl reads the workbook back and lists its sheets and ranges.
    EXPECT_EQ(MakeFixture("xlsx", book), "Numbers\tA1:C3\nSecond\tA1:B2\n");
    // The file is read back into bytes so that the fixture takes the same route as the packages
    // built in memory.
    const Converted c = Convert(scratch, ReadBytes(book));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.page, c.folder + "/test.html");

    const auto elements = ParseHtmlFile(c.page);
    const auto bold = ElementsNamed(elements, "b");
    // Sheet names appear as bold elements in workbook order. The size is asserted first because
    // the next lines index into the list.
    ASSERT_EQ(bold.size(), 2u);
    EXPECT_EQ(bold[0].text, "Numbers");
    EXPECT_EQ(bold[1].text, "Second");
    // A cell holds the text of a script tag. If the converter wrote it unescaped, the parser would
    // find a script element here.
    EXPECT_TRUE(ElementsNamed(elements, "script").empty());

    const auto tables = ParseTables(c.page);
    ASSERT_EQ(tables.size(), 2u);
    // A range gives a full grid, so A1:C3 makes three rows of three cells and the cells without a
    // value are empty strings. The merged text stands in B2 alone, and C2 stays empty.
    const PageTable first = {{"Hello <script>", "2.5", ""}, {"03/15/23", "merged", ""}, {"", "", "7"}};
    EXPECT_EQ(tables[0], first);
    const PageTable second = {{"Hello <script>", ""}, {"", "again"}};
    EXPECT_EQ(tables[1], second);

    const auto images = ElementsNamed(elements, "img");
    ASSERT_EQ(images.size(), 1u);
    const std::string src = images[0].attributes.at("src");
    EXPECT_EQ(src, "xl/media/image1.png");
    // The picture must arrive byte for byte, compared with the copy the fixture left beside the
    // workbook. The src is relative to the output folder.
    EXPECT_EQ(ReadBytes(c.folder + "/" + src), ReadBytes(book + ".png"));
}

// Numbers, formula results of every type, a sheet without <dimension> and
// one whose cells carry no references, each cell as openpyxl reads it back.
TEST(XlsxConverter, WorkbookOfOpenpyxlShowsEveryCellAsStored)
{
    if (ReaderMissing(HavePythonModule("openpyxl"), "python3-openpyxl"))
        GTEST_SKIP() << "python3-openpyxl is not installed";
    const std::string scratch = ScratchFolder("values");
    const std::string book = scratch + "/values.xlsx";
    // The listing: each sheet's name, then its rows, cells split by tabs.
    const std::string listing = MakeFixture("xlsx-values", book);
    std::vector<std::string> names;
    std::vector<PageTable> expected;
    // Splits the listing at newlines. A last line without a newline is not read, so the fixture
    // has to end each line with one.
    size_t start = 0;
    for (size_t end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = listing.substr(start, end - start);
        // A line with text but no tab is a sheet name. A row therefore needs at least two columns,
        // or it would be taken for a name; an empty line counts as a row of one empty cell.
        if (line.find('\t') == std::string::npos && !line.empty()) {
            names.push_back(line);
            expected.emplace_back();
            continue;
        }
        // A row before the first sheet name would make back() on an empty list undefined, so the
        // test stops here and prints the listing.
        ASSERT_FALSE(expected.empty()) << listing;
        auto& row = expected.back().emplace_back();
        // The loop's own increment steps over the tab that at was set to. For a line "a", tab, the
        // first pass stores "a", the second starts at the end of the line and stores an empty
        // string, so a trailing empty cell is kept.
        for (size_t at = 0;; ++at) {
            const size_t tab = line.find('\t', at);
            // Without a further tab the length is huge, and substr cuts it to the rest of the
            // line.
            row.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab;
        }
    }
    // Checks the listing itself before the converter is judged by it, so a changed fixture fails
    // here and not as a difference in the page. Names and tables grow together, which makes the
    // index below valid.
    ASSERT_EQ(names, (std::vector<std::string>{"Values", "NoDimension", "NoReferences"})) << listing;
    ASSERT_EQ(expected[0][0], (std::vector<std::string>{"-1.5", "-0.25", "12345678901", "0.001", "1e-07", ""}));
    ASSERT_EQ(expected[0][1][0], "US") << "the fixture stores the formula results";

    const Converted c = Convert(scratch, ReadBytes(book));
    ASSERT_EQ(c.result, 0);
    std::vector<std::string> shownNames;
    // Names are collected from the page in order, so a swapped or dropped sheet shows up before
    // the tables are compared.
    for (const HtmlElement& b : ElementsNamed(ParseHtmlFile(c.page), "b")) shownNames.push_back(b.text);
    EXPECT_EQ(shownNames, names);
    EXPECT_EQ(ParseTables(c.page), expected);
}

// The table spans the dimension joined with the cells found. B2:C3 with cells inside it gives two
// by two; the same dimension with a cell in A1 grows to three by three; A1:XFD1048576 with cells
// up to B2 shrinks to two by two. A cell without a usable reference takes the column after the one
// before it, and a row without a number takes the next row, so the row after row 4 is row 5.
TEST(XlsxConverter, SheetRangesAndCellTexts)
{
    // The description names the failing case in the trace, and the table is the expected grid with
    // a blank cell as an empty string.
    struct Case {
        const char* what;
        std::string sheet;
        PageTable table;
    };
    // Style 1 is number format 14, shown as month, day and two-digit year: serial 45000 is
    // 03/15/23. Serial 25568 is 12/31/69, one day before 1970-01-01, so the conversion has to work
    // for times before that day as well. Serial 60 is 02/29/00, a day that 1900 did not have but
    // the format counts; from 61, 03/01/00, the serials agree with the calendar. Number texts are
    // normalised, as 123.4560 becomes 123.456, while a value of type str such as 12.50 stays as
    // written.
    const std::vector<Case> cases = {
        {"B2:C3 with a shared string and a number",
         Sheet("B2:C3", "<row><c r=\"B2\" t=\"s\"><v>0</v></c></row><row><c r=\"C3\"><v>7</v></c></row>"),
         {{"shared <0>", ""}, {"", "7"}}},
        {"a dimension of one cell", Sheet("A1", ""), {{""}}},
        {"a date of format 14 and numbers",
         Sheet("A1:D1",
               "<row><c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\"><v>2.5</v></c>"
               "<c r=\"C1\"><v>3</v></c><c r=\"D1\"><v>-1.5</v></c></row>"),
         {{"03/15/23", "2.5", "3", "-1.5"}}},
        {"numbers as the shortest decimal that reads back as the stored double",
         Sheet("A1:F2",
               "<row><c r=\"A1\"><v>-0.25</v></c><c r=\"B1\"><v>12345678901</v></c><c r=\"C1\"><v>0.001</v></c>"
               "<c r=\"D1\"><v>1e-07</v></c><c r=\"E1\"><v>-2147483649</v></c><c r=\"F1\"><v>1E20</v></c></row>"
               "<row><c r=\"A2\"><v>0.30000000000000004</v></c><c r=\"B2\"><v>123.4560</v></c>"
               "<c r=\"C2\"><v>-0</v></c><c r=\"D2\"><v>0.0001</v></c><c r=\"E2\"><v>1234567890123456</v></c>"
               "<c r=\"F2\"><v>2.5E+16</v></c></row>"),
         {{"-0.25", "12345678901", "0.001", "1e-07", "-2147483649", "1e+20"},
          {"0.30000000000000004", "123.456", "0", "0.0001", "1234567890123456", "2.5e+16"}}},
        {"inline strings, plain and in rich-text runs",
         Sheet("A1:B1",
               "<row><c r=\"A1\" t=\"inlineStr\"><is><t>plain</t></is></c>"
               "<c r=\"B1\" t=\"inlineStr\"><is><r><t>rich </t></r><r><rPr/><t>runs</t></r></is></c></row>"),
         {{"plain", "rich runs"}}},
        {"a formula shows its cached value, its formula when never computed",
         Sheet("A1:D1",
               "<row><c r=\"A1\"><f>1+2</f><v>3</v></c><c r=\"B1\"><f>SUM(A1:A1)</f><v></v></c>"
               "<c r=\"C1\"><f>IF(A1&lt;2,\"a&amp;b\",0)</f></c><c r=\"D1\"><f t=\"shared\" si=\"0\"/></c></row>"),
         {{"3", "=SUM(A1:A1)", "=IF(A1<2,\"a&b\",0)", ""}}},
        {"formula results and values by their type",
         Sheet("A1:F2",
               "<row><c r=\"A1\" t=\"str\"><f>UPPER(\"us\")</f><v>US</v></c>"
               "<c r=\"B1\" t=\"str\"><f>X1</f><v>\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4</v></c>"
               "<c r=\"C1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"D1\" t=\"e\"><f>1+\"a\"</f><v>#VALUE!</v></c>"
               "<c r=\"E1\" t=\"e\"><f>NA()</f><v>#N/A</v></c><c r=\"F1\" t=\"e\"><v>#REF!</v></c></row>"
               "<row><c r=\"A2\" t=\"b\"><f>1=1</f><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c>"
               "<c r=\"C2\" t=\"str\"><v>12.50</v></c><c r=\"D2\" t=\"d\"><v>2023-03-15T00:00:00</v></c>"
               "<c r=\"E2\" t=\"n\"><f>2*3</f><v>6</v></c><c r=\"F2\" t=\"str\"><v></v></c></row>"),
         {{"US", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "#DIV/0!", "#VALUE!", "#N/A", "#REF!"},
          {"TRUE", "FALSE", "12.50", "2023-03-15T00:00:00", "6", ""}}},
        {"a shared index beyond the list",
         Sheet("A1:B1", "<row><c r=\"A1\" t=\"s\"><v>5</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"),
         {{"", "one"}}},
        {"dates before 1970 as the dates they are",
         Sheet("A1:F1",
               "<row><c r=\"A1\" s=\"1\"><v>23743</v></c><c r=\"B1\" s=\"1\"><v>18264</v></c>"
               "<c r=\"C1\" s=\"1\"><v>61</v></c><c r=\"D1\" s=\"1\"><v>25568</v></c>"
               "<c r=\"E1\" s=\"1\"><v>1</v></c><c r=\"F1\" s=\"1\"><v>60</v></c></row>"),
         {{"01/01/65", "01/01/50", "03/01/00", "12/31/69", "01/01/00", "02/29/00"}}},
        {"rich text after a plain run, phonetic runs left out",
         Sheet("A1",
               "<row><c r=\"A1\" t=\"inlineStr\"><is><t>tval</t><r><t>rval1</t></r><r><rPr/><t>rval2</t></r>"
               "<rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></is></c></row>"),
         {{"tvalrval1rval2"}}},
        {"a huge dimension is clipped to the cells",
         Sheet("A1:XFD1048576", "<row><c r=\"A1\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>"),
         {{"1", ""}, {"", "2"}}},
        {"cells beyond the dimension are shown",
         Sheet("A1", "<row><c r=\"A1\"><v>1</v></c><c r=\"C2\"><v>2</v></c></row>"),
         {{"1", "", ""}, {"", "", "2"}}},
        {"cells before the dimension are shown",
         Sheet("B2:C3", "<row><c r=\"A1\"><v>1</v></c></row><row><c r=\"C3\"><v>2</v></c></row>"),
         {{"1", "", ""}, {"", "", ""}, {"", "", "2"}}},
        {"no dimension",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>4</v></c></row>"
         "<row r=\"3\"><c r=\"C3\"><v>5</v></c></row></sheetData></worksheet>",
         {{"4", "", ""}, {"", "", ""}, {"", "", "5"}}},
        {"cells and rows without references follow the ones before them",
         Sheet("A1",
               "<row><c><v>1</v></c><c t=\"inlineStr\"><is><t>b</t></is></c></row>"
               "<row r=\"4\"><c r=\"B4\"><v>2</v></c><c><v>3</v></c></row>"
               "<row><c r=\"1A\"><v>4</v></c><c r=\"\"><v>5</v></c></row>"),
         {{"1", "b", ""}, {"", "", ""}, {"", "", ""}, {"", "2", "3"}, {"4", "5", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scratch = ScratchFolder("range");
        // The time limit catches a converter that walks a declared range of 16384 by 1048576 cells
        // and not just the cells present.
        const auto start = std::chrono::steady_clock::now();
        const Converted out = Convert(scratch, MakePackage(scratch, OneSheet(c.sheet)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        ASSERT_EQ(out.result, 0);
        const auto tables = ParseTables(out.page);
        // Exactly one table is required before index 0 is used.
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0], c.table);
        // Every no-break space is a terminated entity: the document viewer
        // shows a bare "&nbsp" as its letters.
        const std::string text = PageText(out);
        // The search moves on by five, the length of the entity without its semicolon. Six
        // characters are compared, so an entity cut off at the end of the page fails as well.
        for (size_t at = text.find("&nbsp"); at != std::string::npos; at = text.find("&nbsp", at + 5))
            EXPECT_EQ(text.compare(at, 6, "&nbsp;"), 0) << text.substr(at, 12);
    }
}

// A workbook of the 1904 date system counts its serials from 1904-01-01.
TEST(XlsxConverter, DatesOfThe1904SystemAreTheDatesTheyAre)
{
    // Serial 42735 counted from 1904-01-01 is 2021-01-01, and serial 0 is the start day itself.
    // Read with the 1900 system the same numbers would give dates about four years earlier.
    PackageEntries entries = OneSheet(Sheet("A1:B1",
                                            "<row><c r=\"A1\" s=\"1\"><v>42735</v></c>"
                                            "<c r=\"B1\" s=\"1\"><v>0</v></c></row>"));
    // Entry 0 is the workbook. It is written out in full because the Workbook helper has no place
    // for workbookPr, which carries the flag.
    entries[0].second =
        "<workbook xmlns:r=\"r\"><workbookPr date1904=\"1\"/><sheets><sheet name=\"S\" r:id=\"rId1\"/>"
        "</sheets></workbook>";
    const std::string scratch = ScratchFolder("1904");
    const Converted out = Convert(scratch, MakePackage(scratch, entries));
    ASSERT_EQ(out.result, 0);
    const auto tables = ParseTables(out.page);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], (PageTable{{"01/01/21", "01/01/04"}}));
}

// The office document relationship decides where the workbook lies, and xl/workbook.xml is used
// when the package has no relationships. Paths of the other parts follow from the workbook's own
// folder.
TEST(XlsxConverter, TheWorkbookIsThePartThePackageRelationshipsName)
{
    // The relationship type has one prefix in transitional packages and another in strict ones,
    // and both must be recognised.
    const std::string office = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
    // The cases share this sheet. "found" in A1 needs the shared strings and 7 in B1 needs just
    // the sheet, so a failure tells which of the two was not reached.
    const std::string sheet = Sheet("A1:B1", "<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v>7</v></c></row>");
    const std::string strings = "<sst><si><t>found</t></si></sst>";
    struct Case {
        const char* what;
        PackageEntries entries;
    };
    // The relationships part follows the workbook: wb/w.xml has wb/_rels/w.xml.rels. A target with
    // a leading slash counts from the package root, others from the folder of the part that names
    // them. The first case finds the strings by relationship type, the other two by the name
    // sharedStrings.xml beside the workbook.
    const std::vector<Case> cases = {
        {"a workbook at the root, its strings named by type",
         {{"_rels/.rels", Rels("<Relationship Id=\"r1\" Type=\"" + office + "officeDocument\" Target=\"book.xml\"/>")},
          {"book.xml", Workbook("<sheet name=\"S\" r:id=\"s1\"/>")},
          {"_rels/book.xml.rels", Rels("<Relationship Id=\"s1\" Target=\"sheets/one.xml\"/><Relationship Id=\"t\" "
                                       "Type=\"" +
                                       office + "sharedStrings\" Target=\"text/strings.xml\"/>")},
          {"sheets/one.xml", sheet},
          {"text/strings.xml", strings}}},
        {"a strict package's workbook named by an absolute target, its strings beside it",
         {{"_rels/.rels", Rels("<Relationship Id=\"r1\" Type=\"" + strict + "officeDocument\" Target=\"/wb/w.xml\"/>")},
          {"wb/w.xml", Workbook("<sheet name=\"S\" r:id=\"s1\"/>")},
          {"wb/_rels/w.xml.rels", Rels("<Relationship Id=\"s1\" Target=\"s.xml\"/>")},
          {"wb/s.xml", sheet},
          {"wb/sharedStrings.xml", strings}}},
        {"no package relationships: xl/workbook.xml",
         {{"xl/workbook.xml", Workbook("<sheet name=\"S\" r:id=\"s1\"/>")},
          {"xl/_rels/workbook.xml.rels", Rels("<Relationship Id=\"s1\" Target=\"worksheets/sheet1.xml\"/>")},
          {"xl/worksheets/sheet1.xml", sheet},
          {"xl/sharedStrings.xml", strings}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scratch = ScratchFolder("workbook");
        const Converted out = Convert(scratch, MakePackage(scratch, c.entries));
        ASSERT_EQ(out.result, 0);
        const auto tables = ParseTables(out.page);
        ASSERT_EQ(tables.size(), 1u);
        EXPECT_EQ(tables[0], (PageTable{{"found", "7"}}));
    }
}

// One cell in each far corner means that clipping to the cells cannot shrink the range, so the
// size limit itself has to cut the table.
TEST(XlsxConverter, CellsFarApartStillMakeABoundedTable)
{
    const std::string scratch = ScratchFolder("far");
    const Converted out =
        Convert(scratch, MakePackage(scratch, OneSheet(Sheet("A1:XFD1048576",
                                                             "<row><c r=\"A1\"><v>1</v></c>"
                                                             "<c r=\"XFD1048576\"><v>2</v></c></row>"))));
    ASSERT_EQ(out.result, 0);
    const auto tables = ParseTables(out.page);
    ASSERT_EQ(tables.size(), 1u);
    // The columns stay complete and the rows are cut. The bound is 262144 cells, and 262144
    // divided by 16384 columns leaves 16 rows, the number in the notice.
    EXPECT_EQ(tables[0][0].size(), 16384u);
    EXPECT_LE(tables[0].size() * tables[0][0].size(), size_t{1} << 18);
    // The page says how much of the sheet the table shows.
    EXPECT_NE(PageText(out).find("Rows 1 to 16 of 1048576 are shown."), std::string::npos)
        << PageText(out).substr(0, 200);
}

TEST(XlsxConverter, APageShowingPartOfASheetSaysHowMuch)
{
    // Each row has a cell in column A and one in column XFD, so the table stays 16384 columns wide
    // and 300 rows are far beyond the limit of 16.
    std::string rows;
    for (int r = 1; r <= 300; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                "</v></c><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
    const std::string scratch = ScratchFolder("cut");
    const Converted out = Convert(scratch, MakePackage(scratch, OneSheet(Sheet("A1:XFD300", rows))));
    ASSERT_EQ(out.result, 0);
    const std::string text = PageText(out);
    EXPECT_NE(text.find("Rows 1 to 16 of 300 are shown."), std::string::npos);
    // No column is dropped, so the page must not speak of columns.
    EXPECT_EQ(text.find("Columns"), std::string::npos);
    const std::string other = ScratchFolder("uncut");
    const Converted whole =
        Convert(other, MakePackage(other, OneSheet(Sheet("A1:B2", "<row><c r=\"B2\"><v>1</v></c></row>"))));
    // A sheet shown whole carries no notice.
    EXPECT_EQ(PageText(whole).find("are shown"), std::string::npos);
}

// The sheet and the picture are each reached through a relationship target. One that leads outside
// the package, or is marked external, counts as not found, and the conversion still succeeds.
TEST(XlsxConverter, PackageTargetsThatLeaveThePackageAreUnresolved)
{
    struct Case {
        const char* what;
        std::string sheetTarget;
        std::string imageTarget;
        bool sheetFound;
        bool pictureFound;
    };
    // From xl/workbook.xml the first step up reaches the package root and a second one leaves it.
    // In the external case the text closes the Target attribute itself and opens TargetMode, whose
    // closing quote comes from the string built in the loop.
    const std::vector<Case> cases = {
        {"relative targets", "worksheets/sheet1.xml", "../media/image1.png", true, true},
        {"absolute targets", "/xl/worksheets/sheet1.xml", "/xl/media/image1.png", true, true},
        {"targets climbing out", "../../../etc/sheet1.xml", "../../../../media/image1.png", false, false},
        {"an external picture", "worksheets/sheet1.xml\" TargetMode=\"External",
         "../media/image1.png\" TargetMode=\"External", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scratch = ScratchFolder("targets");
        // The chain runs from the sheet to drawing d1, then from the drawing to image i1, with a
        // relationships part at each step.
        PackageEntries entries = OneSheet(Sheet("A1", "<row><c r=\"A1\"><v>9</v></c></row>", "<drawing r:id=\"d1\"/>"));
        entries[1].second = Rels("<Relationship Id=\"rId1\" Target=\"" + c.sheetTarget + "\"/>");
        entries.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                           Rels("<Relationship Id=\"d1\" Target=\"../drawings/drawing1.xml\"/>")});
        // The second picture names an id that no relationship has. It must be passed over without
        // failing the sheet or adding an image.
        entries.push_back({"xl/drawings/drawing1.xml",
                           "<wsDr xmlns:r=\"r\"><twoCellAnchor><pic><blipFill><blip r:embed=\"i1\"/></blipFill></pic>"
                           "</twoCellAnchor><twoCellAnchor><pic><blipFill><blip r:embed=\"missing\"/></blipFill></pic>"
                           "</twoCellAnchor></wsDr>"});
        entries.push_back({"xl/drawings/_rels/drawing1.xml.rels",
                           Rels("<Relationship Id=\"i1\" Target=\"" + c.imageTarget + "\"/>")});
        entries.push_back({"xl/media/image1.png", "PNG bytes"});
        const Converted out = Convert(scratch, MakePackage(scratch, entries));
        ASSERT_EQ(out.result, 0);
        const auto tables = ParseTables(out.page);
        ASSERT_EQ(tables.size(), 1u);
        // A sheet that is not found still gives a table, with one empty cell.
        EXPECT_EQ(tables[0], PageTable{{c.sheetFound ? "9" : ""}});
        const auto images = ElementsNamed(ParseHtmlFile(out.page), "img");
        // The drawing hangs on the sheet, so a picture can appear just when the sheet was found
        // too.
        if (c.pictureFound && c.sheetFound) {
            ASSERT_EQ(images.size(), 1u);
            // The content is no real image, so the bytes match only if the converter copies the
            // part without decoding it.
            EXPECT_EQ(ReadBytes(out.folder + "/" + images[0].attributes.at("src")),
                      Bytes({'P', 'N', 'G', ' ', 'b', 'y', 't', 'e', 's'}));
        } else {
            EXPECT_TRUE(images.empty());
        }
    }
}

// A part may declare entities that point to a file or a web address. The page must show no content
// from the file, and no connection may be opened.
TEST(XlsxConverter, DocumentTypesReachNoFileAndNoNetwork)
{
    const std::string scratch = ScratchFolder("doctype");
    const std::string secret = scratch + "/secret.txt";
    WriteBytes(secret, Bytes{'S', 'E', 'C', 'R', 'E', 'T'});
    // Must exist before the XML is built, because the entity addresses contain its port.
    Listener listener;
    const std::string doctype = "<!DOCTYPE sst [<!ENTITY local SYSTEM \"file://" + secret +
                                "\"><!ENTITY remote SYSTEM \"http://127.0.0.1:" + std::to_string(listener.Port()) +
                                "/x\">]>";
    PackageEntries entries =
        OneSheet(Sheet("A1:B1", "<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"));
    // Both entities stand in strings that cells A1 and B1 show, so an expanded one would end up in
    // the page.
    entries[2].second = doctype + "<sst><si><t>&local;</t></si><si><t>&remote;</t></si></sst>";
    entries.push_back({"xl/styles.xml", "<!DOCTYPE s SYSTEM \"http://127.0.0.1:" + std::to_string(listener.Port()) +
                                            "/dtd\"><styleSheet/>"});
    const Converted out = Convert(scratch, MakePackage(scratch, entries));
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(PageText(out).find("SECRET"), std::string::npos);
    // Asked after the conversion has returned, when any connection made during it has been
    // attempted.
    EXPECT_FALSE(listener.Connected());
}

// The caller gets the page path even when the result is -1. The inputs fail at different stages:
// bytes that are no archive, an archive without a workbook, and a workbook whose XML breaks off.
TEST(XlsxConverter, FailuresStillGiveThePagePath)
{
    const std::string scratch = ScratchFolder("fail");
    Converted notZip = Convert(scratch, Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'});
    EXPECT_EQ(notZip.result, -1);
    EXPECT_EQ(notZip.page, scratch + "/out/test.html");
    const std::string other = ScratchFolder("noworkbook");
    Converted noWorkbook = Convert(other, MakePackage(other, {{"xl/other.xml", "<a/>"}}));
    EXPECT_EQ(noWorkbook.result, -1);
    EXPECT_EQ(noWorkbook.page, other + "/out/test.html");
    const std::string broken = ScratchFolder("broken");
    Converted malformed = Convert(broken, MakePackage(broken, {{"xl/workbook.xml", "<workbook><sheets>"}}));
    EXPECT_EQ(malformed.result, -1);
}

TEST(OoxmlPackage, CellReferencesAndTargets)
{
    struct Ref {
        const char* text;
        int64_t column, row;
    };
    // Columns are numbers in base 26 with A as 1: AA is 26 + 1 = 27, and XFD is 24 * 676 + 6 * 26
    // + 4 = 16384. Rows and columns both count from 1.
    for (const Ref& r : std::vector<Ref>{
             {"A1", 1, 1}, {"Z3", 26, 3}, {"AA7", 27, 7}, {"AB12", 28, 12}, {"XFD1048576", 16384, 1048576}}) {
        const CellReference ref = ParseCellReference(r.text);
        EXPECT_EQ(ref.column, r.column) << r.text;
        EXPECT_EQ(ref.row, r.row) << r.text;
    }
    // Both parts are too large for 64 bits, so the parser has to cap them while reading. The limit
    // leaves later arithmetic on rows and columns room before it overflows.
    const CellReference huge = ParseCellReference("ZZZZZZZZZZZZZZZZ99999999999999999999999");
    EXPECT_LE(huge.column, int64_t{1} << 40);
    EXPECT_LE(huge.row, int64_t{1} << 40);

    EXPECT_EQ(RelationshipsPathFor("xl/workbook.xml"), "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(RelationshipsPathFor("xl/worksheets/sheet1.xml"), "xl/worksheets/_rels/sheet1.xml.rels");

    struct Target {
        const char* source;
        const char* target;
        bool external;
        // Holds no value where the target must not resolve to a part.
        std::optional<std::string> path;
    };
    // A resolved path keeps its inner steps up, as the first entry shows, so callers must not
    // expect a normalised path. No path results from a target above the root, one that ends at the
    // root folder, an external or empty one, or the one written with backslashes.
    const std::vector<Target> targets = {
        {"ppt/slides/slide1.xml", "../media/image1.png", false, "ppt/slides/../media/image1.png"},
        {"xl/workbook.xml", "/xl/worksheets/sheet1.xml", false, "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "worksheets/sheet1.xml", false, "xl/worksheets/sheet1.xml"},
        {"xl/workbook.xml", "../../sheet1.xml", false, std::nullopt},
        {"xl/workbook.xml", "/../x.xml", false, std::nullopt},
        {"xl/workbook.xml", "..", false, std::nullopt},
        {"xl/workbook.xml", "http://example.com/a.png", true, std::nullopt},
        {"xl/workbook.xml", "", false, std::nullopt},
        {"xl/workbook.xml", "a\\..\\..\\b", false, std::nullopt},
    };
    for (const Target& t : targets) {
        // The relationship is built directly, so the resolver is tested without parsing a
        // relationships part.
        PackageRelationship r{"id", t.target, t.external, {}};
        EXPECT_EQ(ResolvePartTarget(t.source, r), t.path) << t.target;
    }
}

}  // namespace
