/*
 * Maps a numeric document kind to a conversion function and keeps exceptions thrown by its driver
 * away from the caller. A caller gets an entry from ConverterForKind and calls it; the entry adds
 * only its driver and hands its arguments to RunConverterGuarded, which rejects missing inputs and
 * turns an exception into -1. No state is kept here between calls.
 */
#include "viewer/converters/converter_entries.h"

#include "viewer/converters/doc_converter.h"
#include "viewer/converters/ppt_converter.h"
#include "viewer/converters/xls_converter.h"
#include "viewer/converters/docx_converter.h"
#include "viewer/converters/pdf_converter.h"
#include "viewer/converters/pptx_converter.h"
#include "viewer/converters/xlsx_converter.h"

// outputFolder may be null and goes on unchecked: the DOC driver then makes its own folder under
// the conversion base. Driver results such as the DOC driver's 2, for a file it cannot parse, come
// back unchanged. resultPath can be set even on failure, so go by the return value.
int RunConverterGuarded(ConverterDriver driver, IFile* file, const char* outputName, const char* outputFolder,
                        std::string& resultPath)
{
    // On Linux a library's bad argument has no run-time handler to replace:
    // the standard functions already report their errors.
    if (!driver || !file || !outputName) return -1;
    try {
        return driver(file, outputName, outputFolder, resultPath);
    } catch (...) {
        return -1;
    }
}

int ConvertDocToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(RunDocConverter, file, outputName, outputFolder, resultPath);
}

int ConvertXlsToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(RunXlsConverter, file, outputName, outputFolder, resultPath);
}

int ConvertPptToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(RunPptConverter, file, outputName, outputFolder, resultPath);
}

int ConvertXlsxToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(RunXlsxConverter, file, outputName, outputFolder, resultPath);
}

int ConvertPptxToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(RunPptxConverter, file, outputName, outputFolder, resultPath);
}

int ConvertDocxToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(RunDocxConverter, file, outputName, outputFolder, resultPath);
}

int ConvertPdfToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath)
{
    return RunConverterGuarded(ConvertPdfFile, file, outputName, outputFolder, resultPath);
}

// Up to 4104 each older format is followed by its Office Open XML form: 4099 gives DOC, 4100 DOCX.
// Test the result for null before calling it.
ConverterEntry ConverterForKind(int kind)
{
    switch (kind) {
    case 4099:
        return ConvertDocToHtml;
    case 4101:
        return ConvertXlsToHtml;
    case 4103:
        return ConvertPptToHtml;
    case 4100:
        return ConvertDocxToHtml;
    case 4102:
        return ConvertXlsxToHtml;
    case 4104:
        return ConvertPptxToHtml;
    case 4105:
        return ConvertPdfToHtml;
    default:
        return nullptr;
    }
}
