// Element paths and value conversions of the DOCX preprocessing: elements
// found by qualified tag names as written (the DOM is parsed without
// namespaces), and values moved between DOM text, narrow text and numbers.
//
// A path is steps separated by "/", each a qualified name compared
// exactly; a leading "//" takes every element below the context named like
// the first step as a start, otherwise only the context itself starts.
// Narrow text is UTF-8.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <optional>
#include <string>
#include <vector>

using DomText = std::u16string;
using ElementList = std::vector<xercesc::DOMElement*>;

ElementList SelectElements(xercesc::DOMDocument* document, xercesc::DOMElement* context, const std::string& path);
xercesc::DOMElement* SelectFirstElement(xercesc::DOMDocument* document, xercesc::DOMElement* context,
                                        const std::string& path);
// The value of the attribute named exactly `name`, none when absent.
std::optional<DomText> AttributeByName(xercesc::DOMNamedNodeMap* attributes, const std::string& name);
// The element's attribute; empty text when absent.
DomText ElementAttribute(xercesc::DOMElement* element, const std::string& name);
// Appends the non-empty pieces of `text` between any of `delimiters`.
void SplitText(const std::string& text, const std::string& delimiters, std::vector<std::string>& out);

// Leading white space, a sign and a decimal number; the rest is ignored.
// A text that does not begin with a number reads 0; values beyond the
// range saturate.
int32_t TextToInt(const std::string& text);
int32_t DomTextToInt(const DomText& text);
float TextToFloat(const std::string& text);
float DomTextToFloat(const DomText& text);
std::string IntToText(int32_t value);
DomText IntToDomText(int32_t value);
// Six significant digits, no trailing zeros, exponent form with a sign and
// three digits below 1e-4 and from 1e6 on (1.23457e+006).
std::string FloatToText(float value);
std::string DomToNarrow(const DomText& text);
std::string DomToNarrow(const XMLCh* text);
DomText NarrowToDom(const std::string& text);
