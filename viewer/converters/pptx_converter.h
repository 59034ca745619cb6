// PPTX to HTML: a heading per slide, the texts of the slide's shapes and
// its pictures, read from the extracted package.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "viewer/converters/i_file.h"
#include "viewer/converters/ooxml_package.h"

struct PptxSlide {
    std::string path;
    PackageRelationships relationships;
    std::vector<std::optional<std::string>> shapeTexts;
    std::vector<std::optional<std::string>> pictures;
};

struct PptxPresentation {
    std::string path;
    PackageRelationships relationships;
    std::vector<PptxSlide> slides;
};

// -1 when the presentation part is missing or malformed.
int ReadPptxPresentation(const std::string& folder, const std::string& path, PptxPresentation& presentation);
void WritePptxPage(FILE* page, const char* outputName, const PptxPresentation& presentation);

// 0 converted; 1 the package cannot be extracted; -1 the presentation part
// cannot be read or the page cannot be created.
int WritePptxHtml(const char* outputFolder, IFile* file, const char* outputName, std::string& pagePath);
int RunPptxConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
