// Helpers shared by the VML converter's sources.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <optional>

#include "viewer/converters/docx_element_paths.h"
#include "viewer/converters/vml_style.h"

class CVmlConverter;

namespace vml {

// The attribute named exactly `name`; none without a list or attribute.
std::optional<DomText> Attr(xercesc::DOMNamedNodeMap* attributes, const char* name);
bool AttrIs(xercesc::DOMNamedNodeMap* attributes, const char* name, const char16_t* value);
xercesc::DOMElement* NewElement(xercesc::DOMNode* near, const char16_t* name);
VmlStyle ElementStyle(xercesc::DOMNamedNodeMap* attributes);
bool IsNamed(const xercesc::DOMNode* node, const char16_t* name);
// "word/" and the relationship's target inside the package; "word/" alone
// when the id names no relationship or its target leaves the package.
DomText RelationshipHref(const CVmlConverter& state, const std::optional<DomText>& id);
DomText TextContent(xercesc::DOMNode* node);
// xmlns, xmlns:xlink (when asked), version and preserveAspectRatio.
void WriteViewportHead(xercesc::DOMElement* svg, bool xlink);

}  // namespace vml
