// Small WordprocessingML documents parsed for the tests of the DOCX
// preprocessing, as the converter parses its parts.
#pragma once

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <memory>
#include <string>
#include <vector>

#include "viewer/converters/docx_converter.h"
#include "viewer/converters/docx_element_paths.h"

namespace converter_test {

class DomTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xercesc::XMLPlatformUtils::Initialize(); }
    static void TearDownTestSuite() { xercesc::XMLPlatformUtils::Terminate(); }

    // Parses `xml`; the document lives as long as the test.
    xercesc::DOMDocument* Parse(const std::string& xml)
    {
        m_parsers.push_back(MakeDocxParser());
        m_texts.push_back(xml);
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(m_texts.back().data()),
                                          m_texts.back().size(), "test.xml");
        m_parsers.back()->parse(source);
        return m_parsers.back()->getDocument();
    }

    // A w:document of `body` with the usual prefixes declared.
    xercesc::DOMDocument* Document(const std::string& body, const std::string& more = "")
    {
        return Parse(
            "<w:document xmlns:w=\"w\" xmlns:r=\"r\" xmlns:wp=\"wp\" xmlns:a=\"a\" xmlns:pic=\"pic\" "
            "xmlns:v=\"v\"><w:body>" +
            body + "</w:body>" + more + "</w:document>");
    }

    static std::string Attr(xercesc::DOMElement* e, const char* name)
    {
        if (!e) return "(no element)";
        const std::optional<DomText> v = AttributeByName(e->getAttributes(), name);
        return v ? DomToNarrow(*v) : "(none)";
    }

    // The "id" attributes (or tag names) of the elements.
    static std::string Ids(const ElementList& list)
    {
        std::string out;
        for (xercesc::DOMElement* e : list) {
            if (!out.empty()) out += ",";
            const std::string id = Attr(e, "id");
            out += id == "(none)" ? DomToNarrow(e->getTagName()) : id;
        }
        return out;
    }

    ElementList Select(xercesc::DOMDocument* d, const std::string& path)
    {
        return SelectElements(d, d->getDocumentElement(), path);
    }

private:
    std::vector<std::unique_ptr<xercesc::XercesDOMParser>> m_parsers;
    std::vector<std::string> m_texts;
};

}  // namespace converter_test
