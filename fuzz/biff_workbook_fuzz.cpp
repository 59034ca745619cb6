// BIFF8 workbook streams: globals, every sheet and the style sheet, with
// the drawing hooks of the XLS converter.
#include <cstddef>
#include <cstdint>

#include "viewer/converters/biff_workbook.h"
#include "viewer/converters/office_drawing.h"
#include "viewer/converters/xls_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    XlsWorkbook workbook;
    workbook.stream.assign(data, data + size);
    InstallXlsDrawingHooks(workbook);
    // Pictures go to a folder that does not exist: their names still count.
    ResetPictureWriter("/nonexistent/biff_workbook_fuzz");
    if (ParseWorkbookGlobals(workbook)) {
        for (size_t i = 0; i < workbook.sheets.size(); ++i) ParseSheet(workbook, i);
        WorkbookStyleSheet(workbook);
    }
    FinishPictureWriter();
    return 0;
}
