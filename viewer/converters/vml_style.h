// The small pieces the VML drawing converter builds on: colours as SVG
// colour texts, the CSS-like "style" of a VML element read into lengths,
// the two attribute writers every VML converter writes through, and the
// rotation and flip of an element as SVG transform text.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "viewer/converters/docx_element_paths.h"

// (code or name, SVG colour) pairs, searched from the first to the last.
using ColorTable = std::vector<std::pair<DomText, DomText>>;

ColorTable MakeColorTable();
// The text before the first blank, or all of it.
DomText StripColorSuffix(const DomText& text);
DomText VmlColorToSvg(const DomText& color, const ColorTable& table);

// Property name (as written, blanks kept) -> value; the first occurrence
// of a name counts.
using VmlStyle = std::map<std::string, DomText>;

void ParseVmlStyle(VmlStyle& style, const DomText& text);
// "in", "pt" or empty.
std::string LengthUnit(const DomText& value);
std::optional<DomText> StyleProperty(const VmlStyle& style, const std::string& name);
std::optional<DomText> StyleWidth(const VmlStyle& style);
std::optional<DomText> StyleHeight(const VmlStyle& style);
std::optional<DomText> StyleLeft(const VmlStyle& style);
std::optional<DomText> StyleTop(const VmlStyle& style);
// With the offset added; a single blank without left (top).
DomText StyleCentreX(const VmlStyle& style, float offset);
DomText StyleCentreY(const VmlStyle& style, float offset);
std::optional<DomText> StyleRadiusX(const VmlStyle& style);
std::optional<DomText> StyleRadiusY(const VmlStyle& style);
std::optional<DomText> StyleZIndex(const VmlStyle& style);

// Writing "transform" appends to the value already there.
void SetSvgAttribute(const std::string& name, xercesc::DOMElement* element, const std::string& value);
void SetSvgAttributeText(const std::string& name, xercesc::DOMElement* element, const std::optional<DomText>& value);

// Whole degrees; "0" without a rotation.
DomText StyleRotation(const VmlStyle& style);
DomText RotationTransform(xercesc::DOMElement* drawing, float angle, float centreX, float centreY);
DomText ScaleTransform(const DomText& text);
DomText FlipScale(const VmlStyle& style, xercesc::DOMElement* drawing);

// The qualified name of an element as narrow text.
std::string ElementName(const xercesc::DOMNode* node);
