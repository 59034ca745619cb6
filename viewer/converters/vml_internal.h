// Helpers shared by the VML converter's sources.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cmath>
#include <cstdint>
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

// The whole number of a single-precision value, cut toward zero; values
// beyond 32 bits saturate and NaN gives 0.
inline int32_t Whole(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace vml
