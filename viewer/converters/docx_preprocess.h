// The rewrites of a DOCX document before the stylesheet sees it: link and
// picture targets resolved from the document's relationships, pictures as
// XHTML images, bullet levels marked, runs classed, the first tab stop on
// the first tab character, the end of a cover page marked.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "viewer/converters/docx_element_paths.h"

// The relationship types read from "word/_rels/document.xml.rels".
extern const char kHyperlinkRelationshipType[];
extern const char kImageRelationshipType[];

// Relationships of one type, in the order of their part: (Id, Target).
struct RelationshipMap {
    std::vector<std::pair<DomText, std::optional<DomText>>> entries;
    bool Empty() const { return entries.empty(); }
    // The Target of the first entry with this Id; none when there is no
    // such entry or it has no Target.
    std::optional<DomText> Lookup(const DomText& id) const;
};

class DocxConverter;

// Renders a document's VML pictures to SVG (drawing modes 1 and 2); none by
// default, so VML stays for the stylesheet.
using VmlPictureRenderer = void (*)(const RelationshipMap& images, xercesc::DOMDocument* document);
void SetVmlPictureRenderer(VmlPictureRenderer renderer);

// 1 when every step ran, -1 when the relationships part is missing or
// malformed, there is no main document or a step threw.
int PreprocessDocument(DocxConverter& converter);
void ReadRelationships(xercesc::DOMDocument* relationships, RelationshipMap& map, const char* type);
void MarkCoverPage(xercesc::DOMDocument* document);
void MarkRunTextClass(xercesc::DOMDocument* document);
void CopyTabStops(xercesc::DOMDocument* document);
void ConvertHyperlinks(xercesc::DOMDocument* document, const RelationshipMap& hyperlinks);
