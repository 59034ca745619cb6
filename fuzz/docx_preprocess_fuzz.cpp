// Any text as a part of a Word document, parsed as the converter parses
// its parts and put through the rewrites: cover page, bullet levels,
// pictures, run classes, hyperlinks and tab stops.
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <cstddef>
#include <cstdint>

#include "viewer/converters/docx_converter.h"
#include "viewer/converters/docx_numbering.h"
#include "viewer/converters/docx_pictures.h"
#include "viewer/converters/docx_preprocess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = [] {
        xercesc::XMLPlatformUtils::Initialize();
        return true;
    }();
    (void)initialised;
    auto parser = MakeDocxParser();
    try {
        xercesc::MemBufInputSource source(data, size, "part.xml");
        parser->parse(source);
    } catch (...) {
        return 0;
    }
    xercesc::DOMDocument* document = parser->getDocument();
    if (!document || !document->getDocumentElement()) return 0;
    RelationshipMap images, links;
    images.entries = {{u"rId1", u"media/image1.png"}, {u"rId2", u"../../x.png"}, {u"rId3", std::nullopt}};
    links.entries = {{u"rId1", u"http://example.com/"}, {u"rId4", u"#mark"}};
    MarkCoverPage(document);
    MarkBulletLevels(document);
    ConvertPictures(document, images, links);
    MarkRunTextClass(document);
    ConvertHyperlinks(document, links);
    CopyTabStops(document);
    return 0;
}
