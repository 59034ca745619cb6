#include "viewer/converters/docx_preprocess.h"

#include "viewer/converters/docx_converter.h"
#include "viewer/converters/docx_numbering.h"
#include "viewer/converters/docx_pictures.h"

using namespace xercesc;

const char kHyperlinkRelationshipType[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
const char kImageRelationshipType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

namespace {
VmlPictureRenderer g_vmlRenderer = nullptr;
}

void SetVmlPictureRenderer(VmlPictureRenderer renderer) { g_vmlRenderer = renderer; }

std::optional<DomText> RelationshipMap::Lookup(const DomText& id) const
{
    for (const auto& [entryId, target] : entries)
        if (entryId == id) return target;
    return std::nullopt;
}

void ReadRelationships(DOMDocument* relationships, RelationshipMap& map, const char* type)
{
    DOMElement* root = relationships ? relationships->getDocumentElement() : nullptr;
    if (!root) return;
    const DomText wanted = NarrowToDom(type);
    // Document order: the root, then every element below it.
    ElementList elements = {root};
    DOMNodeList* below = root->getElementsByTagName(u"*");
    for (XMLSize_t i = 0; below && i < below->getLength(); ++i)
        elements.push_back(static_cast<DOMElement*>(below->item(i)));
    for (DOMElement* e : elements) {
        DOMNamedNodeMap* attributes = e->getAttributes();
        const std::optional<DomText> t = AttributeByName(attributes, "Type");
        if (!t || *t != wanted) continue;
        map.entries.emplace_back(AttributeByName(attributes, "Id").value_or(DomText()),
                                 AttributeByName(attributes, "Target"));
    }
}

void MarkCoverPage(DOMDocument* document)
{
    DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!SelectFirstElement(document, root, "//w:sdt/w:sdtContent")) return;
    DOMElement* pageBreak = SelectFirstElement(document, root, "//w:r/w:lastRenderedPageBreak");
    if (!pageBreak) return;
    pageBreak->setAttribute(u"Coverpage", u"yes");
    pageBreak->setAttribute(u"colNum", u"1");
    pageBreak->setAttribute(u"pageNum", u"1");
}

void MarkRunTextClass(DOMDocument* document)
{
    DOMElement* root = document ? document->getDocumentElement() : nullptr;
    for (DOMElement* run : SelectElements(document, root, "//w:r")) run->setAttribute(u"textClass", u"hAnsiText");
}

void ConvertHyperlinks(DOMDocument* document, const RelationshipMap& hyperlinks)
{
    if (hyperlinks.Empty() || !document) return;
    DOMElement* root = document->getDocumentElement();
    for (DOMElement* link : SelectElements(document, root, "//w:hyperlink")) {
        const std::optional<DomText> target = hyperlinks.Lookup(ElementAttribute(link, "r:id"));
        if (!target) continue;
        DOMElement* hlink = document->createElement(u"w:hlink");
        hlink->setAttribute(u"w:dest", target->c_str());
        DOMNamedNodeMap* attributes = link->getAttributes();
        for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i) {
            DOMAttr* copy = static_cast<DOMAttr*>(attributes->item(i)->cloneNode(true));
            hlink->setAttributeNode(copy);
        }
        while (DOMNode* child = link->getFirstChild()) hlink->appendChild(link->removeChild(child));
        if (DOMNode* parent = link->getParentNode()) parent->replaceChild(hlink, link);
    }
}

void CopyTabStops(DOMDocument* document)
{
    DOMElement* root = document ? document->getDocumentElement() : nullptr;
    for (DOMElement* paragraph : SelectElements(document, root, "//w:p")) {
        DOMElement* tabs = SelectFirstElement(document, paragraph, "//w:pPr/w:tabs");
        if (!tabs) continue;
        DOMElement* stop = SelectFirstElement(document, tabs, "//w:tab");
        if (!stop) continue;
        const DomText pos = ElementAttribute(stop, "w:pos");
        const DomText val = ElementAttribute(stop, "w:val");
        DOMElement* tab = SelectFirstElement(document, paragraph, "//w:r/w:tab");
        if (!tab) continue;
        tab->setAttribute(u"w:pos", pos.c_str());
        tab->setAttribute(u"w:val", val.c_str());
    }
}

int PreprocessDocument(DocxConverter& converter)
{
    std::unique_ptr<XercesDOMParser> parser;
    try {
        parser = MakeDocxParser();
        const std::string path = converter.folder + "/word/_rels/document.xml.rels";
        parser->parse(path.c_str());
        DOMDocument* relationships = parser->getDocument();
        DOMDocument* document = converter.MainDocument();
        if (!relationships || !relationships->getDocumentElement() || !document) return -1;
        RelationshipMap hyperlinks, images;
        ReadRelationships(relationships, hyperlinks, kHyperlinkRelationshipType);
        ReadRelationships(relationships, images, kImageRelationshipType);
        if ((converter.drawingMode == 1 || converter.drawingMode == 2) && g_vmlRenderer) {
            try {
                g_vmlRenderer(images, document);
            } catch (...) {
                // The rendering's outcome does not stop the other steps.
            }
        }
        MarkCoverPage(document);
        MarkBulletLevels(document);
        ConvertPictures(document, images, hyperlinks);
        MarkRunTextClass(document);
        ConvertHyperlinks(document, hyperlinks);
        CopyTabStops(document);
        return 1;
    } catch (...) {
        return -1;
    }
}
