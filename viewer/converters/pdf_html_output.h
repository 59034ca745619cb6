// HtmlOutputDev: the output device the PDF converter displays its pages
// on. It writes one HTML page: the document information in the head, then
// per page the page's text in reading order (escaped, a line per text
// line) and its pictures as PNG files beside the page.
#pragma once

#include <TextOutputDev.h>

#include <cstdio>
#include <optional>
#include <string>

class HtmlOutputDev : public TextOutputDev {
public:
    // Creates `fileName` (a path) for the page; the texts are the raw bytes
    // of the document's information (null: left out). Pictures are written
    // as "<page name>-<page>_<n>.<extension>" beside it.
    HtmlOutputDev(const char* fileName, const std::string* title, const std::string* author,
                  const std::string* keywords, const std::string* subject, const std::string* date,
                  const char* extension, bool outline);
    ~HtmlOutputDev() override;

    // Whether the page file could be created.
    bool isReady() { return m_page != nullptr && TextOutputDev::isOk(); }

    bool needNonText() override { return true; }
    void startPage(int pageNum, GfxState* state, XRef* xref) override;
    void endPage() override;
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool interpolate, const int* maskColors, bool inlineImg) override;
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                       bool inlineImg) override;

private:
    static void CollectText(void* stream, const char* text, int length);
    bool WritePicture(Stream* str, int width, int height, GfxImageColorMap* colorMap);

    FILE* m_page = nullptr;
    std::string m_folder;
    std::string m_baseName;
    std::string m_extension;
    std::string m_pageText;
    std::string m_pictures;
    int m_pageNumber = 0;
    int m_pictureNumber = 0;
};

// A text of the document information as a page shows it: UTF-16 with its
// byte-order mark decoded, other bytes read as Latin-1, all as UTF-8.
std::string DecodeInfoText(const std::string& raw);
