// The document viewer's conversion: the request the conversion thread
// works on, its body, and the browser address made from a result path.
#pragma once

#include <string>

#include "viewer/app/client_file.h"
#include "viewer/app/invoke_converter.h"

struct ConversionRequest {
    CRClientFile* file = nullptr;  // not owned; the caller keeps it alive
    std::u16string resultPath;     // set when the converter succeeded
};

// What the thread needs of the viewer around it: where the child runs and
// where its folders go, where the last result is recorded (for removal at
// exit) and how the wait dialog is closed.
struct ConversionEnvironment {
    ConverterProcess process;
    void (*recordResult)(void* user, const std::string& narrowResult) = nullptr;
    void (*closeWaitDialog)(void* user) = nullptr;
    void* user = nullptr;
};

// Converts the request's file by its kind (4099 to 4105) and closes the
// wait dialog; any other kind converts nothing. Returns 0.
int ConversionThreadProc(ConversionRequest* request, const ConversionEnvironment& environment);

// The result path as the browser's address: every run of '\' and '/'
// becomes one '/'.
std::u16string BrowserAddressFromResultPath(const std::u16string& resultPath);

// The longest result text recorded for removal.
constexpr size_t kMaxRecordedResult = 519;
