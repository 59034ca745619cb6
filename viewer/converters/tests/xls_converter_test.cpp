/*
 * Converts .xls workbooks to HTML pages and checks the pages, the pictures written beside them and
 * the return codes. For the main comparison a Python script writes both a workbook and a listing
 * of what xlrd reads from it. ReadListing and PageSheets then bring the listing and the converted
 * page into the same SheetListing form, so that they compare directly. The script has to run
 * before the conversion, since it makes the input. The other tests use small generated workbooks,
 * stored sample files or malformed bytes. They expect 0 for success, 1 for refused input and -1
 * when the page cannot be written.
 */
#include "viewer/converters/xls_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/converter_test_support.h"

using namespace converter_test;

namespace {

// Makes a workbook with xlwt and describes it as xlrd reads it: per sheet
// "S <name>", per row "R", per shown cell "C <xf> <colspan> <rowspan>
// <text>" (spans 0 when the cell is not merged; covered cells left out).
const char* const kMakeAndRead = R"PY(
import sys, xlwt, xlrd
path, listing = sys.argv[1], sys.argv[2]
wb = xlwt.Workbook(encoding='utf-8')
bold = xlwt.easyxf('font: bold on, height 280; borders: left thin, bottom double; align: horiz center')
framed = xlwt.easyxf('borders: top thin')
one = wb.add_sheet('Numbers & <Names>')
one.write(0, 0, 'Name', bold)
one.write(0, 1, 'Value', bold)
one.write(1, 0, u'Gr\u00f6\u00dfe')
one.write(1, 1, 42)
one.write(2, 0, 'pi')
one.write(2, 1, 3.14159)
one.write(3, 0, 'big')
one.write(3, 1, 123456789012)
one.write_merge(4, 4, 0, 1, 'Merged over two', bold)
one.write_merge(5, 6, 0, 0, 'Down two')
one.write(5, 1, '', framed)
one.write(6, 1, 'x < y & "z"')
one.write(7, 2, 'far corner')
two = wb.add_sheet('Second')
two.write(0, 0, 'only')
# Enough distinct strings that the shared-string table goes on in
# CONTINUE records, some of them cut in the middle of their characters.
for i in range(1, 400):
    two.write(i, 0, (u'row %d \u00e9\u4e2d ' % i) * 5 if i % 3 else 'plain row %d ' % i * 6)
wb.save(path)

book = xlrd.open_workbook(path, formatting_info=True)
with open(listing, 'w', encoding='utf-8') as out:
    for sheet in book.sheets():
        out.write('S %s\n' % sheet.name)
        spans, covered = {}, set()
        for rlo, rhi, clo, chi in sheet.merged_cells:
            spans[(rlo, clo)] = (chi - clo, rhi - rlo)
            for r in range(rlo, rhi):
                for c in range(clo, chi):
                    if (r, c) != (rlo, clo):
                        covered.add((r, c))
        for r in range(sheet.nrows):
            out.write('R\n')
            for c in range(sheet.ncols):
                if (r, c) in covered:
                    continue
                cell = sheet.cell(r, c)
                v = cell.value
                text = ('%.15g' % v) if isinstance(v, float) else v
                cs, rs = spans.get((r, c), (0, 0))
                out.write('C %d %d %d %s\n' % (cell.xf_index, cs, rs, text))
)PY";

// All fields are text, so values from the listing and from the page compare without conversion. An
// empty span means that the cell is not merged.
struct Cell {
    std::string xf, colspan, rowspan, text;
    bool operator==(const Cell&) const = default;
};

struct SheetListing {
    std::string name;
    std::vector<std::vector<Cell>> rows;
};

// GoogleTest uses this operator to print cells when a comparison fails, and finds it because it
// shares Cell's namespace.
std::ostream& operator<<(std::ostream& os, const Cell& c)
{
    return os << "[xf" << c.xf << " " << c.colspan << "x" << c.rowspan << " '" << c.text << "']";
}

// Relies on the script's order: an S line before its R lines, and an R line before its C lines,
// since each line is added to the last sheet or row. A file that cannot be opened gives an empty
// list, which the caller's size check catches.
std::vector<SheetListing> ReadListing(const std::string& path)
{
    std::ifstream in(path);
    std::vector<SheetListing> sheets;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("S ", 0) == 0) {
            sheets.push_back({line.substr(2), {}});
        } else if (line == "R") {
            sheets.back().rows.emplace_back();
        } else if (line.rfind("C ", 0) == 0) {
            std::istringstream fields(line.substr(2));
            Cell c;
            // Reading stops right after the row span, so the rest of the line begins with the
            // separating blank. Just that one is removed below, and blanks belonging to the cell's
            // own text stay.
            fields >> c.xf >> c.colspan >> c.rowspan;
            std::getline(fields, c.text);
            if (!c.text.empty() && c.text[0] == ' ') c.text.erase(0, 1);
            // The listing writes 0 for a cell that is not merged, where the page has no attribute,
            // so both become empty. A merge over two columns of one row is "2" and "1", so the
            // page must state its row span of 1 as well.
            if (c.colspan == "0") c.colspan.clear();
            if (c.rowspan == "0") c.rowspan.clear();
            // An empty cell shows as a no-break space.
            if (c.text.empty()) c.text = "\xC2\xA0";
            sheets.back().rows.back().push_back(c);
        }
    }
    return sheets;
}

// Tries the import in a separate Python process. A missing interpreter and a missing module both
// give a non-zero status, and the error text is discarded.
bool HavePython(const char* module)
{
    const std::string command = std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The page's sheets as (name, rows of cells) from the parsed HTML.
std::vector<SheetListing> PageSheets(const std::string& page)
{
    std::vector<SheetListing> sheets;
    for (const HtmlElement& e : ParseHtmlFile(page)) {
        // Each b element starts a new sheet, so the page may use b for sheet names only. Bold
        // cells have to get their weight from a style rule instead.
        if (e.name == "b")
            sheets.push_back({e.text, {}});
        else if (e.name == "tr" && !sheets.empty())
            sheets.back().rows.emplace_back();
        else if (e.name == "td" && !sheets.empty() && !sheets.back().rows.empty()) {
            Cell c;
            const std::string cls = e.attributes.count("class") ? e.attributes.at("class") : "";
            // A class such as "xf15" gives "15". Anything else gives "?", which matches no index
            // in the listing, so a cell without its format class fails the comparison.
            c.xf = cls.rfind("xf", 0) == 0 ? cls.substr(2) : "?";
            c.colspan = e.attributes.count("colspan") ? e.attributes.at("colspan") : "";
            c.rowspan = e.attributes.count("rowspan") ? e.attributes.at("rowspan") : "";
            c.text = e.text;
            sheets.back().rows.back().push_back(c);
        }
    }
    return sheets;
}

// Returns the converter's own status. The page name is fixed, so callers look for test.html in the
// folder they pass.
int Convert(const Bytes& workbook, const std::string& folder, std::string& resultPath)
{
    CMemoryFile input(workbook);
    return RunXlsConverter(&input, "test.html", folder.c_str(), resultPath);
}

}  // namespace

TEST(XlsConverter, ShowsSheetsCellsAndSpansAsXlrdReadsThem)
{
    if (ReaderMissing(HavePython("xlwt") && HavePython("xlrd"), "python3-xlwt and python3-xlrd"))
        GTEST_SKIP() << "python3-xlwt or python3-xlrd is not installed";
    const std::string folder = ScratchFolder("work");
    // The temporary stream is closed at the end of this statement, so the script is completely on
    // disk before Python runs it.
    std::ofstream(folder + "/make.py") << kMakeAndRead;
    const std::string command =
        "/usr/bin/python3 " + folder + "/make.py " + folder + "/book.xls " + folder + "/listing.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<SheetListing> expected = ReadListing(folder + "/listing.txt");
    // Guards against an empty or cut listing, which would otherwise be compared with the page as
    // if it were complete.
    ASSERT_EQ(expected.size(), 2u);

    const std::string out = ScratchFolder("out");
    std::string resultPath;
    ASSERT_EQ(Convert(ReadBytes(folder + "/book.xls"), out, resultPath), 0);
    EXPECT_EQ(resultPath, out + "/test.html");
    const std::vector<SheetListing> page = PageSheets(resultPath);
    // The loop indexes both lists with the same number, so their sizes must agree before it
    // starts.
    ASSERT_EQ(page.size(), expected.size());
    for (size_t s = 0; s < page.size(); ++s) {
        EXPECT_EQ(page[s].name, expected[s].name);
        EXPECT_EQ(page[s].rows, expected[s].rows) << "sheet " << expected[s].name;
    }
    // One style rule per cell format, named by its index.
    const Bytes html = ReadBytes(resultPath);
    // The style rules and the escaping are checked in the raw text, because the parsed cells hold
    // only class names and text.
    const std::string text(html.begin(), html.end());
    EXPECT_NE(text.find(".xf0{"), std::string::npos);
    EXPECT_NE(text.find("font-weight:bold;"), std::string::npos);
    EXPECT_NE(text.find("border-bottom:3px double black;"), std::string::npos);
    // A cell without a record inside the used range: the default format.
    EXPECT_NE(text.find("<td class=xf15>&nbsp;</td>"), std::string::npos);
    // Sheet names and texts are escaped in the page.
    EXPECT_NE(text.find("<b>Numbers &amp; &lt;Names&gt;</b>"), std::string::npos);
}

// Sheets without cells, one after another: each still has a table of one
// empty cell below its name, so that the names stand apart on the page.
TEST(XlsConverter, SheetsWithoutCellsKeepTheirNamesApart)
{
    if (ReaderMissing(HavePython("xlwt"), "python3-xlwt")) GTEST_SKIP() << "python3-xlwt is not installed";
    const std::string folder = ScratchFolder("empty");
    std::ofstream(folder + "/make.py") << "import sys, xlwt\nbook = xlwt.Workbook()\n"
                                          "for name in ('Hidden', 'VeryHidden', 'Chart'): book.add_sheet(name)\n"
                                          "book.get_sheet(2).write(0, 0, 'x')\nbook.save(sys.argv[1])\n";
    const std::string command = "/usr/bin/python3 " + folder + "/make.py " + folder + "/book.xls";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string out = ScratchFolder("empty-out");
    std::string resultPath;
    ASSERT_EQ(Convert(ReadBytes(folder + "/book.xls"), out, resultPath), 0);
    const std::vector<SheetListing> page = PageSheets(resultPath);
    ASSERT_EQ(page.size(), 3u);
    // Every sheet must have a first row with a first cell before the lines below index into them.
    for (const SheetListing& sheet : page) {
        SCOPED_TRACE(sheet.name);
        ASSERT_FALSE(sheet.rows.empty());
        ASSERT_FALSE(sheet.rows[0].empty());
    }
    // Nothing was written to the first sheet, so this cell comes from the converter. The two bytes
    // are a no-break space in UTF-8.
    EXPECT_EQ(page[0].rows[0][0].text, "\xC2\xA0");
    EXPECT_EQ(page[2].rows[0][0].text, "x");
}

TEST(XlsConverter, WritesTheSheetPicturesIncludingOneOverAContinuation)
{
    const std::string out = ScratchFolder("pictures");
    std::string resultPath;
    ASSERT_EQ(Convert(ReadBytes(DataFile("pictures.xls")), out, resultPath), 0);
    std::vector<HtmlElement> all = ParseHtmlFile(resultPath);
    const auto images = ElementsNamed(all, "img");
    ASSERT_EQ(images.size(), 1u);
    const std::string src = images[0].attributes.at("src");
    // A name without a slash means that the picture lies next to the page, which is what the path
    // built below relies on.
    EXPECT_EQ(src.find('/'), std::string::npos);
    // Larger than one record: the picture's bytes go on in a continuation.
    const Bytes original = ReadBytes(DataFile("sheet_picture.png"));
    // A BIFF8 record holds at most 8224 bytes of data, so a smaller sample would no longer test
    // pictures that go on in a second record.
    ASSERT_GT(original.size(), 8224u);
    EXPECT_EQ(ReadBytes(out + "/" + src), original);
    // The picture follows the second sheet's table, none the first's.
    const Bytes html = ReadBytes(resultPath);
    const std::string text(html.begin(), html.end());
    // A missing "<img" would give npos, the largest value, and pass this check; the image count
    // above rules that out. A missing sheet name makes it fail, since nothing is greater than
    // npos.
    EXPECT_GT(text.find("<img"), text.find("<b>Pictures</b>"));
}

TEST(XlsConverter, RefusesWhatIsNoWorkbook)
{
    const std::string out = ScratchFolder("refused");
    // Each case gets one step further than the one before: bytes that are no compound file, a
    // compound file with only a Book stream, and a Workbook stream whose bytes do not begin as
    // BIFF8.
    struct Case {
        const char* label;
        Bytes file;
    } cases[] = {
        {"no storage", Bytes(2000, 'x')},
        {"no workbook stream", CompoundFile({{"Book", Bytes(100, 1)}})},
        {"no BIFF8 start", CompoundFile({{"Workbook", Bytes(100, 1)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The marker text shows that a refused file leaves the caller's path as it was.
        std::string resultPath = "untouched";
        EXPECT_EQ(Convert(c.file, out, resultPath), 1);
        EXPECT_EQ(resultPath, "untouched");
    }
    // All cases share one folder, so a single check after the loop covers them all.
    EXPECT_FALSE(Exists(out + "/test.html"));
}

TEST(XlsConverter, APageThatCannotBeMadeFails)
{
    std::string resultPath = "untouched";
    // The input is the sample that converts with 0 above, so the failure here comes from the
    // missing folder and is told apart from a refused file by -1 instead of 1.
    CMemoryFile input(ReadBytes(DataFile("pictures.xls")));
    EXPECT_EQ(RunXlsConverter(&input, "test.html", "/nonexistent/quill", resultPath), -1);
    EXPECT_EQ(resultPath, "untouched");
}
