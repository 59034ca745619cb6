// DOCX to HTML: the package is extracted, its main document loaded with the
// other parts under word/ merged behind w:body, the tree preprocessed and
// written to "parsedFile.xml", which the embedded stylesheet
// "DocX2Html_IE.xslt" turns into the page.
//
// Every part is parsed refusing a document type declaration, with no
// external DTD and no entity resolved, so no part reaches a file or the
// network outside the package.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <memory>
#include <string>

#include "viewer/converters/i_file.h"

// A Xerces DOM parser without namespaces that fails on a DOCTYPE, loads no
// external DTD, resolves no entity and throws on a fatal error.
std::unique_ptr<xercesc::XercesDOMParser> MakeDocxParser();

class DocxConverter {
public:
    DocxConverter();
    ~DocxConverter();

    // 1 or 2 render VML pictures to SVG before the other rewrites; 0 (the
    // default) leaves VML to the stylesheet.
    int drawingMode = 0;

    // The conversion folder and the page's name.
    std::string folder;
    std::string outputName;

    // 1, or -1 when [Content_Types].xml is missing or malformed or the main
    // document fails to parse. Further parts are read only when of an XML
    // content type; one that fails to parse is left out (said on stderr).
    int LoadDocumentParts();
    // 1, or -1 without a main document or when serialising fails.
    int WriteParsedFile();
    // Loads one part by its path: the first as the main document, the
    // others merged behind it.
    int LoadDocumentPart(const std::string& path);

    xercesc::DOMDocument* MainDocument() const { return m_mainDocument; }

private:
    std::unique_ptr<xercesc::XercesDOMParser> m_mainParser;
    std::unique_ptr<xercesc::XercesDOMParser> m_partParser;
    std::unique_ptr<xercesc::XercesDOMParser> m_contentTypesParser;
    xercesc::DOMDocument* m_mainDocument = nullptr;
    bool m_firstPartPending = true;
};

// 1, or -1 when the transform fails.
int TransformToHtml(const std::string& folder, const std::string& outputName);
// 0, or -1 on any failure; `resultPath` is folder + "/" + outputName from
// the start.
int RunDocxConversion(const char* outputFolder, DocxConverter& converter, IFile* file, const char* outputName,
                      std::string& resultPath);
// The entry's driver: the libraries set up around one conversion.
int RunDocxConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
