/*
 * Converts a BIFF8 workbook to one HTML page. WriteXlsHtml opens the workbook stream, parses the
 * globals, then parses and writes the sheets one after another. Pictures come together through
 * shared lists: the drawing hook gathers names for the whole workbook and indexes for a sheet, and
 * the page looks the indexes up in the names. The hook must therefore be installed, and the
 * picture writer reset, before the globals are parsed.
 */
#include "viewer/converters/xls_converter.h"

#include <cstdio>
#include <memory>

#include "engine/runtime/byte_order.h"
#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/gsf_file_input.h"
#include "viewer/converters/html_text.h"
#include "viewer/converters/office_drawing.h"

namespace {

// A null `sheet` means the record belongs to the workbook globals; otherwise only type 0x00EC is
// walked, for its picture references. The callbacks are lambdas without captures, so the object
// they append to travels through `user`.
void DrawingHook(void*, uint16_t type, const unsigned char* body, size_t length, uint16_t previousType,
                 XlsWorkbook& workbook, XlsSheet* sheet)
{
    DrawingCallbacks callbacks;
    if (sheet) {
        if (type != 0x00EC) return;
        callbacks.user = sheet;
        callbacks.pictureReference = [](void* user, int32_t index) {
            static_cast<XlsSheet*>(user)->pictureReferences.push_back(index);
        };
        WalkDrawing(body, length, callbacks);
        return;
    }
    callbacks.user = &workbook;
    callbacks.pictureName = [](void* user, const std::string& name) {
        static_cast<XlsWorkbook*>(user)->pictureNames.push_back(name);
    };
    if (type == 0x00EB) {
        // A second 0x00EB record straight after the first is read as more of the same blip store,
        // not as a new drawing group.
        if (previousType == 0x00EB)
            WalkBlipStore(body, length, callbacks);
        else
            WalkDrawingGroup(body, length, callbacks);
    } else if (type == 0x003C && previousType == 0x00EB) {
        // Carries on a picture the previous record began.
        WalkBlipStore(body, length, callbacks);
    }
}

}  // namespace

void InstallXlsDrawingHooks(XlsWorkbook& workbook) { workbook.hook = DrawingHook; }

bool OpenXlsWorkbook(IFile* file, XlsWorkbook& workbook)
{
    OleStorage storage;
    if (!storage.Open(file)) return false;
    if (!storage.ReadStream("Workbook", workbook.stream)) return false;
    // A BIFF8 workbook starts with its BOF record (type, length, then the
    // version), version 0x0600.
    constexpr size_t kRecordType = 0;
    constexpr size_t kBofVersion = 4;
    constexpr size_t kStartSize = 8;
    const std::vector<unsigned char>& w = workbook.stream;
    // The size test comes first, so a stream shorter than 8 bytes is rejected before either field
    // is read.
    return w.size() >= kStartSize && Le16(w.data() + kRecordType) == 0x0809 && Le16(w.data() + kBofVersion) == 0x0600;
}

int WriteXlsHtml(std::string& pagePath, const char* outputName, IFile* file, const char* outputFolder)
{
    XlsWorkbook workbook;
    if (!OpenXlsWorkbook(file, workbook)) return 1;
    const std::string folder = outputFolder ? std::string(outputFolder) : MakeConversionFolder("xls");
    if (folder.empty()) return -1;
    // Set before the parse, so the caller's string holds a path even when a later step fails.
    pagePath = folder + "/" + outputName;
    InstallXlsDrawingHooks(workbook);
    ResetPictureWriter(folder);
    const bool parsed = ParseWorkbookGlobals(workbook);
    // Runs before `parsed` is tested, so the picture writer is finished after a failed parse too.
    FinishPictureWriter();
    if (!parsed) return 1;

    // Opened only after the globals have parsed, so a workbook rejected there leaves no page file
    // behind.
    std::unique_ptr<FILE, int (*)(FILE*)> page(std::fopen(pagePath.c_str(), "w"), std::fclose);
    if (!page) return -1;
    FILE* out = page.get();
    std::fprintf(out,
                 "<html>\n<head> <title>%s</title> <meta HTTP-EQUIV=\"CONTENT-TYPE\" CONTENT=\"text/html; "
                 "charset=UTF-8\">",
                 EscapeHtml(outputName).c_str());
    std::fprintf(out, "<style type=\"text/css\">\n%s</style>\n", WorkbookStyleSheet(workbook).c_str());
    std::fputs("</head>\n<body>", out);
    for (size_t s = 0; s < workbook.sheets.size(); ++s) {
        std::fprintf(out, "<b>%s</b>", EscapeHtml(workbook.sheets[s].name).c_str());
        ParseSheet(workbook, s);
        const XlsSheet& sheet = workbook.sheets[s];
        std::fputs("<table border=1 cellspacing=0 cellpadding=2>", out);
        for (int32_t row = 0; row <= sheet.lastRow; ++row) {
            std::fputs("<tr>", out);
            for (int32_t column = 0; column <= sheet.lastColumn; ++column) {
                const XlsCell* cell = sheet.Cell(row, column);
                // A skipped position gets no table cell at all, unlike a cell without text, which
                // is written with a non-breaking space.
                if (!cell || cell->hidden) continue;
                std::fputs("<td", out);
                if (cell->colspan) std::fprintf(out, " colspan=%i", cell->colspan);
                if (cell->rowspan) std::fprintf(out, " rowspan=%i", cell->rowspan);
                std::fprintf(out, " class=xf%i>", cell->xf);
                if (cell->hasText && !cell->text.empty())
                    std::fputs(EscapeHtml(cell->text).c_str(), out);
                else
                    std::fputs("&nbsp;", out);
                std::fputs("</td>", out);
            }
            std::fputs("</tr>\n", out);
        }
        // A sheet without cells (a chart sheet, an empty one) still shows a
        // table of one empty cell, which keeps its name apart from the next.
        if (sheet.lastRow < 0 || sheet.lastColumn < 0) std::fputs("<tr><td>&nbsp;</td></tr>\n", out);
        std::fputs("</table>", out);
        bool first = true;
        for (int32_t index : sheet.pictureReferences) {
            // Indexes count from 0: with three names, 0 to 2 pass while -1 and 3 are skipped.
            // Widening the size to a signed type keeps the comparison signed.
            if (index < 0 || index >= static_cast<int64_t>(workbook.pictureNames.size())) continue;
            if (!first) std::fputs("<br/>", out);
            first = false;
            std::fprintf(out, "<img src=\"%s\"/><br/>",
                         EscapeHtml(workbook.pictureNames[static_cast<size_t>(index)]).c_str());
        }
    }
    std::fputs("</body>\n</html>", out);
    // Flushing here lets a failed write of buffered output still be returned as -1; the result of
    // the later fclose is discarded by the unique_ptr.
    if (std::fflush(out) != 0) return -1;
    return 0;
}

int RunXlsConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    std::string pagePath;
    const int result = WriteXlsHtml(pagePath, outputName, file, outputFolder);
    // On failure `resultPath` keeps whatever the caller had in it.
    if (result == 0) resultPath = pagePath;
    return result;
}
