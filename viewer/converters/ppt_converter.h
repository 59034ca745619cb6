// PPT to HTML: a heading per slide, the slide's texts and its pictures.
#pragma once

#include <string>
#include <vector>

#include "viewer/converters/i_file.h"

struct PptSlide {
    std::vector<std::string> texts;
    std::vector<int32_t> pictureIndexes;
};

struct PptDocument {
    std::vector<unsigned char> documentStream;
    std::vector<unsigned char> picturesStream;
    bool hasPictures = false;
    std::vector<PptSlide> slides;
    std::vector<std::string> pictureNames;
};

// 0; 1 no OLE2 storage; 2 no "PowerPoint Document" stream.
int OpenPptStreams(IFile* file, PptDocument& document);
// Reads slides and texts from the document stream and writes the pictures
// of the pictures stream into `folder`.
int ReadPptDocument(PptDocument& document, const std::string& folder);
// Walks document-stream records (also for fuzzing).
void WalkPptRecords(const unsigned char* data, size_t length, PptDocument& document);
// 0 converted; 1 the page cannot be made or no OLE2 storage; 2 no
// "PowerPoint Document" stream; -1 no folder could be made.
int WritePptHtml(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
int RunPptConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
