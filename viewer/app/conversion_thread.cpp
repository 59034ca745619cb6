#include "viewer/app/conversion_thread.h"

#include <QString>

#include "viewer/app/conversion_file.h"

int ConversionThreadProc(ConversionRequest* request, const ConversionEnvironment& environment)
{
    CFile file(request ? request->file : nullptr);
    const PreviewKind kind = request && request->file ? request->file->Kind() : kPreviewUnknown;
    std::string narrow;
    if (kind >= kPreviewDoc && kind <= kPreviewPdf) {
        const int result = InvokeConverter(environment.process, kind, &file, "test.html", narrow);
        // Paths cross to Linux as UTF-8.
        if (result == 0 && request)
            request->resultPath =
                QString::fromUtf8(narrow.data(), static_cast<qsizetype>(narrow.size())).toStdU16String();
        if (environment.recordResult) environment.recordResult(environment.user, narrow.substr(0, kMaxRecordedResult));
    }
    if (environment.closeWaitDialog) environment.closeWaitDialog(environment.user);
    return 0;
}

std::u16string BrowserAddressFromResultPath(const std::u16string& resultPath)
{
    std::u16string address;
    bool inRun = false;
    for (char16_t c : resultPath) {
        const bool separator = c == u'\\' || c == u'/';
        if (separator && inRun) continue;
        address += separator ? u'/' : c;
        inRun = separator;
    }
    return address;
}
