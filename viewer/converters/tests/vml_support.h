// Helpers of the VML converter tests: drawings parsed from inline XML and
// SVG trees written back as compact text (attributes sorted by name).
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "viewer/converters/tests/docx_dom_support.h"

namespace converter_test {

inline std::string Dump(const xercesc::DOMNode* node)
{
    if (!node) return "(null)";
    if (node->getNodeType() == xercesc::DOMNode::TEXT_NODE) return DomToNarrow(node->getNodeValue());
    if (node->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) return "";
    std::string out = "<" + DomToNarrow(node->getNodeName());
    std::vector<std::pair<std::string, std::string>> attributes;
    xercesc::DOMNamedNodeMap* map = node->getAttributes();
    for (XMLSize_t i = 0; map && i < map->getLength(); ++i)
        attributes.emplace_back(DomToNarrow(map->item(i)->getNodeName()), DomToNarrow(map->item(i)->getNodeValue()));
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes) {
        if (name == "xmlns" || name == "xmlns:xlink" || name == "version" || name == "preserveAspectRatio") continue;
        out += " " + name + "=\"" + value + "\"";
    }
    out += ">";
    for (const xercesc::DOMNode* c = node->getFirstChild(); c; c = c->getNextSibling()) out += Dump(c);
    return out + "</" + DomToNarrow(node->getNodeName()) + ">";
}

// Parses VML elements inside a root declaring the usual prefixes.
class VmlDomTest : public DomTest {
protected:
    xercesc::DOMElement* Element(const std::string& xml)
    {
        return Parse("<r xmlns:v=\"v\" xmlns:o=\"o\" xmlns:r=\"r\" xmlns:w=\"w\">" + xml + "</r>")
            ->getDocumentElement()
            ->getFirstElementChild();
    }
};

}  // namespace converter_test
