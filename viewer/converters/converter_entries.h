// The converter entries, one per document kind, each running its driver
// under RunConverterGuarded.
#pragma once

#include "viewer/converters/i_file.h"

using ConverterDriver = ConverterEntry;

// Calls the driver; an exception leaving it gives -1.
int RunConverterGuarded(ConverterDriver driver, IFile* file, const char* outputName, const char* outputFolder,
                        std::string& resultPath);

int ConvertDocToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
int ConvertXlsToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
int ConvertPptToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
// Office Open XML and PDF documents.
int ConvertDocxToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
int ConvertXlsxToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
int ConvertPptxToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
int ConvertPdfToHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);

// The entry for a document kind (4099 to 4105), or null for a kind
// without a converter in this program.
ConverterEntry ConverterForKind(int kind);
