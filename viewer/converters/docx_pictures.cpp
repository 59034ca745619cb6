#include "viewer/converters/docx_pictures.h"

#include <cstdlib>

#include "viewer/converters/ooxml_package.h"

using namespace xercesc;

namespace {

const XMLCh kXhtmlNamespace[] = u"http://www.w3.org/1999/xhtml";

void SetIfPresent(DOMElement* element, const char16_t* name, const std::optional<DomText>& value)
{
    if (value && !value->empty()) element->setAttribute(name, value->c_str());
}

void ReplaceWith(DOMNode* old, DOMNode* replacement)
{
    if (DOMNode* parent = old ? old->getParentNode() : nullptr) parent->replaceChild(replacement, old);
}

void ConvertDrawing(DOMDocument* document, DOMElement* e, const RelationshipMap& images,
                    const RelationshipMap& hyperlinks)
{
    DOMElement* fill = SelectFirstElement(document, e, "//a:graphic/a:graphicData/pic:pic/pic:blipFill");
    if (!fill) return;
    PictureInfo info;
    ReadPictureAttributes(fill, info);
    if (DOMElement* extent = SelectFirstElement(document, e, "//wp:extent")) ReadPictureExtent(extent, info);
    if (DOMElement* click = SelectFirstElement(document, e, "//wp:docPr/a:hlinkClick")) {
        if (std::optional<DomText> target = hyperlinks.Lookup(ElementAttribute(click, "r:id")))
            info.linkAddress = target;
        ReadLinkAttributes(click, info);
    }
    if (DOMElement* blip = SelectFirstElement(document, fill, "//a:blip")) {
        const DomText link = ElementAttribute(blip, "r:link");
        const DomText embed = ElementAttribute(blip, "r:embed");
        if (!link.empty() && embed.empty()) {
            info.source = images.Lookup(link);  // a linked picture keeps its own address
        } else if (!embed.empty()) {
            const std::optional<DomText> target = images.Lookup(embed);
            const std::optional<DomText> path = target ? ImagePath(*target) : std::nullopt;
            if (!path) return;
            info.source = path;
            info.linkAddress.reset();  // an embedded picture is never a link
        }
    }
    DOMElement* image = MakeImageElement(document, info);
    ReplaceWith(e->getParentNode(), image);
}

void ConvertVmlPicture(DOMDocument* document, DOMElement* p, const RelationshipMap& images)
{
    if (DOMElement* fill = SelectFirstElement(document, p, "//v:fill")) {
        const std::optional<DomText> target = images.Lookup(ElementAttribute(fill, "r:id"));
        const std::optional<DomText> path = target ? ImagePath(*target) : std::nullopt;
        fill->setAttribute(u"src", path ? path->c_str() : u"word/");
    }
    DOMElement* shape = SelectFirstElement(document, p, "//v:shape");
    if (!shape) return;
    PictureInfo info;
    ReadPictureAttributes(shape, info);
    DOMElement* data = SelectFirstElement(document, shape, "//v:imagedata");
    if (!data) return;
    const std::optional<DomText> target = images.Lookup(ElementAttribute(data, "r:id"));
    const std::optional<DomText> path = target ? ImagePath(*target) : std::nullopt;
    if (!path) return;
    info.source = path;
    ReplaceWith(p, MakeImageElement(document, info));
}

}  // namespace

std::optional<DomText> ImagePath(const DomText& target)
{
    const std::optional<std::string> path =
        ResolvePartTarget("word/document.xml", PackageRelationship{"", DomToNarrow(target), false, {}});
    if (!path) return std::nullopt;
    return NarrowToDom(*path);
}

void ReadPictureAttributes(DOMElement* element, PictureInfo& info)
{
    info.id = ElementAttribute(element, "id");
    info.alternativeText = ElementAttribute(element, "alt");
    info.style = ElementAttribute(element, "style");
}

void ReadPictureExtent(DOMElement* extent, PictureInfo& info)
{
    // Whole points first (12700 EMU each), then pixels at 1.333 a point.
    const DomText cx = ElementAttribute(extent, "cx");
    if (!cx.empty()) {
        info.width = static_cast<float>(DomTextToInt(cx) / 12700) * 1.333f;
        info.hasWidth = true;
    }
    const DomText cy = ElementAttribute(extent, "cy");
    if (!cy.empty()) {
        info.height = static_cast<float>(DomTextToInt(cy) / 12700) * 1.333f;
        info.hasHeight = true;
    }
}

void ReadLinkAttributes(DOMElement* hlinkClick, PictureInfo& info)
{
    info.targetFrame = ElementAttribute(hlinkClick, "tgtFrame");
    info.title = ElementAttribute(hlinkClick, "tooltip");
}

DOMElement* MakeImageElement(DOMDocument* document, const PictureInfo& info)
{
    if (!document) return nullptr;
    DOMElement* image = document->createElement(u"img");
    image->setAttribute(u"xmlns", kXhtmlNamespace);
    if (info.id && !info.id->empty())
        image->setAttribute(u"id", info.id->c_str());
    else
        image->setAttribute(u"id", IntToDomText(std::rand() % 32768).c_str());
    SetIfPresent(image, u"alt", info.alternativeText);
    SetIfPresent(image, u"style", info.style);
    if (info.hasWidth) image->setAttribute(u"width", IntToDomText(static_cast<int32_t>(info.width)).c_str());
    if (info.hasHeight) image->setAttribute(u"height", IntToDomText(static_cast<int32_t>(info.height)).c_str());
    SetIfPresent(image, u"src", info.source);
    if (!info.linkAddress || info.linkAddress->empty()) return image;
    DOMElement* anchor = document->createElement(u"a");
    anchor->setAttribute(u"href", info.linkAddress->c_str());
    SetIfPresent(anchor, u"target", info.targetFrame);
    SetIfPresent(anchor, u"title", info.title);
    anchor->appendChild(image);
    return anchor;
}

void ConvertPictures(DOMDocument* document, const RelationshipMap& images, const RelationshipMap& hyperlinks)
{
    if (images.Empty() || !document) return;
    DOMElement* root = document->getDocumentElement();
    if (!root) return;
    ElementList drawings = SelectElements(document, root, "//w:drawing/wp:inline");
    for (DOMElement* e : SelectElements(document, root, "//w:drawing/wp:anchor")) drawings.push_back(e);
    for (DOMElement* e : drawings) ConvertDrawing(document, e, images, hyperlinks);

    ElementList vml = SelectElements(document, root, "//w:pict");
    for (DOMElement* e : SelectElements(document, root, "//w:object")) vml.push_back(e);
    for (DOMElement* p : vml) ConvertVmlPicture(document, p, images);
}
