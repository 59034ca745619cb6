// Any text as the content of a w:pict in the body of a Word document,
// with shape types around it, converted to an SVG drawing.
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "viewer/converters/docx_converter.h"
#include "viewer/converters/vml_converter.h"

// Wraps the input in a fixed Word document, parses it and runs the VML picture conversion on the
// resulting tree. A parse that throws ends the run quietly, while an exception from the conversion
// is not caught here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        xercesc::XMLPlatformUtils::Initialize();
        return true;
    }();
    (void)initialised;
    // The input goes in unescaped, so it can add elements and refer to shape type t. With adj 5400
    // the formulas give @0 = 5400 + 0 - 10800 = -5400 and @1 = -10800.
    const std::string xml =
        "<w:document xmlns:w=\"w\" xmlns:r=\"r\" xmlns:v=\"v\" xmlns:o=\"o\"><w:body>"
        "<v:shapetype id=\"t\" coordsize=\"21600,21600\" o:spt=\"32\" adj=\"5400\" path=\"m@0,l21600,21600e\">"
        "<v:formulas><v:f eqn=\"sum #0 0 10800\"/><v:f eqn=\"prod @0 2 1\"/></v:formulas></v:shapetype>"
        "<w:p><w:r><w:pict>" +
        std::string(reinterpret_cast<const char*>(data), size) + "</w:pict></w:r></w:p></w:body></w:document>";
    auto parser = MakeDocxParser();
    try {
        xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(xml.data()), xml.size(), "document.xml");
        parser->parse(source);
    } catch (...) {
        return 0;
    }
    xercesc::DOMDocument* document = parser->getDocument();
    if (!document || !document->getDocumentElement()) return 0;
    RelationshipMap images;
    // Covers an ordinary target, one that climbs out of its folder, and an id with no target.
    images.entries = {{u"rId1", u"media/image1.png"}, {u"rId2", u"../../x.png"}, {u"rId3", std::nullopt}};
    ConvertVmlPictures(images, document);
    return 0;
}
