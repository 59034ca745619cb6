// Pictures of a DOCX document replaced by XHTML img elements (inside an a
// element when the picture is a link) whose src is the extracted image
// file, and the src of every VML fill.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include "viewer/converters/docx_preprocess.h"

struct PictureInfo {
    float width = 0;
    bool hasWidth = false;
    float height = 0;
    bool hasHeight = false;
    std::optional<DomText> targetFrame;
    std::optional<DomText> title;
    std::optional<DomText> linkAddress;
    std::optional<DomText> alternativeText;
    std::optional<DomText> id;
    std::optional<DomText> style;
    std::optional<DomText> source;
};

void ConvertPictures(xercesc::DOMDocument* document, const RelationshipMap& images, const RelationshipMap& hyperlinks);
xercesc::DOMElement* MakeImageElement(xercesc::DOMDocument* document, const PictureInfo& info);
void ReadPictureAttributes(xercesc::DOMElement* element, PictureInfo& info);
void ReadPictureExtent(xercesc::DOMElement* extent, PictureInfo& info);
void ReadLinkAttributes(xercesc::DOMElement* hlinkClick, PictureInfo& info);
// The path of an image relationship's target inside the package, from the
// main document's folder: "media/a.png" -> "word/media/a.png"; none when it
// leaves the package.
std::optional<DomText> ImagePath(const DomText& target);
