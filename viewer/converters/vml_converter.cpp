/*
 * Turns the VML drawings of a Word document's DOM into SVG elements in the same DOM.
 * ConvertVmlPictures collects the shape types, then replaces each w:pict it reaches with a div
 * holding an svg; ConvertVmlChildren dispatches on element names, and the shape converters call it
 * again for their own children. One CVmlConverter travels through all these calls with the
 * relationships, the shape types and the counters that bound the work. Text reaches the enclosing
 * shape through the slot of VmlCurrentParent: a shape sets it before converting its children and
 * looks afterwards whether it holds a text element.
 */
#include "viewer/converters/vml_converter.h"

#include <cstdio>
#include <vector>

#include "viewer/converters/docx_pictures.h"
#include "viewer/converters/vml_internal.h"
#include "viewer/converters/vml_path.h"
#include "viewer/converters/vml_style.h"

using namespace xercesc;

const char kSvgNamespace[] = "http://www.w3.org/2000/svg";
const char kXlinkNamespace[] = "http://www.w3.org/1999/xlink";

// Returned by reference, so callers read and assign the same slot. There is one for the whole
// process, which means conversions have to run one at a time, and a nested shape overwrites what
// an outer one stored.
DOMElement*& VmlCurrentParent()
{
    static DOMElement* slot = nullptr;
    return slot;
}

// Registers the converter as a callback; nothing else here calls ConvertVmlPictures. Without this
// call the pictures code has no renderer from here.
void BindVmlPictureRenderer() { SetVmlPictureRenderer(&ConvertVmlPictures); }

namespace vml {

// A null map counts as having no attributes, so callers can pass the result of getAttributes
// unchecked.
std::optional<DomText> Attr(DOMNamedNodeMap* attributes, const char* name)
{
    if (!attributes) return std::nullopt;
    return AttributeByName(attributes, name);
}

// A missing attribute equals no value, not even an empty one.
bool AttrIs(DOMNamedNodeMap* attributes, const char* name, const char16_t* value)
{
    const auto v = Attr(attributes, name);
    return v && *v == value;
}

// In the DOM a document node has no owner document, so it is used directly. The new element
// belongs to the document but stays outside the tree until it is appended.
DOMElement* NewElement(DOMNode* near, const char16_t* name)
{
    DOMDocument* document =
        near->getNodeType() == DOMNode::DOCUMENT_NODE ? static_cast<DOMDocument*>(near) : near->getOwnerDocument();
    return document->createElement(name);
}

VmlStyle ElementStyle(DOMNamedNodeMap* attributes)
{
    VmlStyle style;
    if (const auto text = Attr(attributes, "style")) ParseVmlStyle(style, *text);
    return style;
}

// Compares the qualified name, prefix included, so a document that binds another prefix to VML
// does not match. A null node matches nothing.
bool IsNamed(const DOMNode* node, const char16_t* name)
{
    return node && node->getNodeName() && DomText(node->getNodeName()) == name;
}

// Falls back to the bare folder when the id is missing, unknown or leads to no image path, so the
// caller always has a text to write.
DomText RelationshipHref(const CVmlConverter& state, const std::optional<DomText>& id)
{
    if (id)
        if (const auto target = state.relationships.Lookup(*id))
            if (const auto path = ImagePath(*target)) return *path;
    return u"word/";
}

// Joins text and CDATA in document order: an element holding x, a child with y, then z gives xyz.
DomText TextContent(DOMNode* node)
{
    // Walked without recursion: text boxes may hold deeply nested content.
    DomText out;
    if (!node) return out;
    DOMNode* current = node->getFirstChild();
    while (current) {
        const short type = current->getNodeType();
        if (type == DOMNode::TEXT_NODE || type == DOMNode::CDATA_SECTION_NODE) {
            if (const XMLCh* v = current->getNodeValue()) out += v;
        } else if (current->getFirstChild() && type == DOMNode::ELEMENT_NODE) {
            current = current->getFirstChild();
            continue;
        }
        while (current && current != node && !current->getNextSibling()) current = current->getParentNode();
        // Climbing back to the start node means its subtree is done. Stopping here keeps the walk
        // out of the start node's own siblings.
        if (!current || current == node) break;
        current = current->getNextSibling();
    }
    return out;
}

void WriteViewportHead(DOMElement* svg, bool xlink)
{
    SetSvgAttribute("xmlns", svg, kSvgNamespace);
    if (xlink) SetSvgAttribute("xmlns:xlink", svg, kXlinkNamespace);
    SetSvgAttribute("version", svg, "1.1");
    // Lets the drawing stretch to the box in both directions separately, as a VML shape does when
    // its box and coordinate size differ in proportion.
    SetSvgAttribute("preserveAspectRatio", svg, "none");
}

}  // namespace vml

using namespace vml;

namespace {

void WriteStyleBox(DOMElement* svg, const VmlStyle& style)
{
    SetSvgAttributeText("width", svg, StyleWidth(style));
    SetSvgAttributeText("height", svg, StyleHeight(style));
    SetSvgAttributeText("x", svg, StyleLeft(style));
    SetSvgAttributeText("y", svg, StyleTop(style));
}

// The text of S after the first `name` up to the next ";" becomes
// ":0.75pt"; S stays as it is without `name`.
void EnforceMinimum(std::string& s, const std::string& name)
{
    // The name includes its colon, so the last character found is where the replacement begins.
    // With "width:", the text "width:0.5pt;height:3pt" has its colon at 5 and the semicolon at 11,
    // and becomes "width:0.75pt;height:3pt".
    const size_t at = s.find(name);
    if (at == std::string::npos) return;
    const size_t colon = at + name.size() - 1;
    const size_t end = s.find(';', colon);
    s.replace(colon, end == std::string::npos ? std::string::npos : end - colon, ":0.75pt");
}

// A missing length counts as too small, but EnforceMinimum then finds no such name and leaves the
// text alone.
bool BelowMinimum(const std::optional<DomText>& length) { return !length || DomTextToFloat(*length) < 0.75f; }

// The fill-and-children step of the shapes drawn with a fill.
void FillAndChildren(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* drawing,
                     DOMElement* viewport, DOMElement* target)
{
    DOMNode* first = element->getFirstChild();
    if (!first) return;
    // A fill is recognised just as the very first child node; anything before it, even white
    // space, hides it.
    if (IsNamed(first, u"v:fill")) {
        if (DOMElement* defs = ConvertVmlFill(drawing, attributes, state, static_cast<DOMElement*>(first), target)) {
            viewport->appendChild(defs);
            // The paint reference uses the shape's id, so the definitions must carry that same id.
            // If ConvertVmlFill returns null, the fill set by the style stays.
            SetSvgAttributeText("fill", drawing, u"url(#" + Attr(attributes, "id").value_or(DomText()) + u")");
        }
    }
    // Starts at the fill element again. The dispatcher has no branch for it and passes on, though
    // it counts towards the element limit.
    ConvertVmlChildren(state, first, drawing);
}

// Valid right after the children were converted, before another shape resets the slot.
bool TextLeftByChildren() { return IsNamed(VmlCurrentParent(), u"text"); }

// Restores the counter on each way out of the scope, including early returns and exceptions.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

}  // namespace

void ConvertVmlPictures(const RelationshipMap& relationships, DOMDocument* document)
{
    CVmlConverter state;
    // The slot may still point to an element of a document converted earlier.
    VmlCurrentParent() = nullptr;
    try {
        state.relationships = relationships;
        // Types are gathered from the whole document first, because a shape may name a type that
        // is defined in a different picture.
        DOMNodeList* types = document->getElementsByTagName(u"v:shapetype");
        for (XMLSize_t i = 0, n = types->getLength(); i < n; ++i) {
            auto* type = static_cast<DOMElement*>(types->item(i));
            state.shapeTypes.emplace(DomToNarrow(type->getAttribute(u"id")), type);
        }
        DOMNodeList* pictures = document->getElementsByTagName(u"w:pict");
        const XMLSize_t count = pictures->getLength();
        for (XMLSize_t i = 0; i < count; ++i) {
            DOMElement* div = document->createElement(u"div");
            DOMElement* svg = document->createElement(u"svg");
            SetSvgAttribute("xmlns:xlink", svg, kXlinkNamespace);
            // The list is live: removing a picture shortens it, so the next one is always at index
            // 0. The count was taken beforehand, and a picture nested in a removed one disappears
            // with it, which is why the list can run out early.
            DOMNode* picture = pictures->item(0);
            if (!picture) break;
            if (DOMNode* first = picture->getFirstChild()) ConvertVmlChildren(state, first, svg);
            DOMNode* parent = picture->getParentNode();
            // The div goes to the end of the parent, behind any siblings that followed the
            // picture.
            parent->appendChild(div);
            // Removed but not released: shape types inside this picture are still referenced from
            // the state, and later pictures may use them.
            parent->removeChild(picture);
            div->appendChild(svg);
        }
    } catch (...) {
        // The exception ends here. Pictures replaced so far stay replaced, and the remaining ones
        // keep their w:pict elements.
        std::printf("Exception occured\n");
        std::fflush(stdout);
    }
}

void ConvertVmlChildren(CVmlConverter& state, DOMNode* first, DOMElement* target)
{
    // Bounds the recursion through groups and shapes; content nested deeper is left out.
    if (state.depth >= kMaxVmlNesting) return;
    DepthGuard guard(state.depth);
    for (DOMNode* node = first; node; node = node->getNextSibling()) {
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) continue;
        // The counter covers the whole document, not one picture, since the state lives for the
        // full run. Once it is used up, further elements are skipped.
        if (state.converted >= kMaxVmlElements) return;
        ++state.converted;
        auto* element = static_cast<DOMElement*>(node);
        DOMNamedNodeMap* attributes = element->getAttributes();
        const std::string name = ElementName(element);
        if (name == "v:rect")
            ConvertVmlRect(element, attributes, state, target);
        else if (name == "v:group")
            ConvertVmlGroup(element, attributes, state, target);
        else if (name == "v:shape")
            ConvertVmlShape(element, attributes, state, target);
        else if (name == "v:stroke")
            ConvertVmlStroke(attributes, element, state, target);
        else if (name == "v:textbox") {
            // A text box is laid out by the attributes of the shape around it, which in the source
            // tree is its parent.
            DOMNode* shape = element->getParentNode();
            ConvertVmlTextBox(attributes, target, element, shape ? shape->getAttributes() : nullptr);
        } else if (name == "v:line")
            ConvertVmlLine(element, attributes, state, target);
        else if (name == "v:roundrect")
            ConvertVmlRoundRect(element, attributes, state, target);
        else if (name == "v:oval")
            ConvertVmlOval(element, attributes, state, target);
    }
}

DOMElement* MakeShapeViewport(DOMElement* element, DOMElement* svg)
{
    WriteViewportHead(svg, true);
    DOMNamedNodeMap* attributes = element->getAttributes();
    const auto text = Attr(attributes, "style");
    if (!text) return svg;
    VmlStyle style;
    ParseVmlStyle(style, *text);
    // Other shapes take over the style text and box unchanged; an oval needs a box computed from
    // its radius and centre.
    if (!IsNamed(element, u"v:oval")) {
        SetSvgAttributeText("style", svg, *text);
        WriteStyleBox(svg, style);
        return svg;
    }
    SetSvgAttributeText("style", svg, u"position:absolute;z-index:" + StyleZIndex(style).value_or(DomText()));
    const auto ry = StyleRadiusY(style);
    const float radiusY = ry ? DomTextToFloat(*ry) : 0.0f;
    const float centreY = DomTextToFloat(StyleCentreY(style, radiusY));
    // The viewport gets no x or y here, so its size must include the offset or the ellipse would
    // be cut off. A radius of 10pt with the centre at 15 gives 35pt, and a width of 40pt with a
    // left of 5pt gives 45pt.
    SetSvgAttribute("height", svg, FloatToText(2 * radiusY + centreY) + (ry ? LengthUnit(*ry) : std::string()));
    const auto width = StyleWidth(style);
    const auto left = StyleLeft(style);
    const float w = width ? DomTextToFloat(*width) : 0.0f;
    SetSvgAttribute(
        "width", svg,
        FloatToText(w + (left ? DomTextToFloat(*left) : 0.0f)) + (width ? LengthUnit(*width) : std::string()));
    return svg;
}

// The coordinates come from the shape itself or from its type, whichever the caller draws by.
DOMElement* MakeTypedShapeViewport(DOMElement* element, DOMElement* svg, DOMNamedNodeMap* coordinates)
{
    WriteViewportHead(svg, false);
    const auto text = Attr(element->getAttributes(), "style");
    std::string s = text ? DomToNarrow(*text) : std::string();
    if (text) {
        VmlStyle style;
        ParseVmlStyle(style, *text);
        WriteStyleBox(svg, style);
        // A flat shape would have a viewport without area and vanish: "width:90pt;height:0"
        // becomes "width:90pt;height:0.75pt". The height and width attributes written above keep
        // the original values.
        if (BelowMinimum(StyleHeight(style))) EnforceMinimum(s, "height:");
        if (BelowMinimum(StyleWidth(style))) EnforceMinimum(s, "width:");
    }
    // Without a coordinate size the style text is not written, and the box attributes alone place
    // the shape.
    if (Attr(coordinates, "coordsize")) SetSvgAttribute("style", svg, s);
    return svg;
}

std::optional<DomText> ViewBoxFromCoordinates(DOMNamedNodeMap* attributes)
{
    const auto origin = Attr(attributes, "coordorigin");
    const auto size = Attr(attributes, "coordsize");
    if (origin) {
        DomText o = *origin;
        // Either half of the origin may be left out and then counts as 0. An origin of ",10" with
        // size "100,50" gives "0,10,100,50"; an origin of "5" gives "5,0" in front of the size.
        if (!o.empty() && o[0] == u',') o.insert(0, u"0");
        if (o.find(u',') == DomText::npos) o += u",0";
        return o + (size ? u"," + *size : DomText(u",0,0"));
    }
    if (size) return u"0,0," + *size;
    return std::nullopt;
}

namespace {

// A rect or rounded rect: the rounded one keeps its text slot on the
// viewport instead of the target.
void ConvertRectangle(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* target,
                      bool rounded)
{
    DOMElement* viewport = MakeShapeViewport(element, NewElement(target, u"svg"));
    DOMElement* drawing = ApplyShapeStyle(attributes, element, NewElement(target, u"rect"));
    if (rounded) SetSvgAttribute("ry", drawing, "20%");
    // Set before the children run, so that a text element left by an earlier shape is not taken
    // for this one's.
    VmlCurrentParent() = rounded ? viewport : target;
    FillAndChildren(element, attributes, state, drawing, viewport, target);
    if (TextLeftByChildren()) {
        // Places the viewport and drawing itself, so the appends below must be skipped.
        PlaceShapeWithText(attributes, viewport, target, drawing);
        return;
    }
    viewport->appendChild(drawing);
    target->appendChild(viewport);
}

}  // namespace

void ConvertVmlRect(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* target)
{
    ConvertRectangle(element, attributes, state, target, false);
}

void ConvertVmlRoundRect(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* target)
{
    ConvertRectangle(element, attributes, state, target, true);
}

void ConvertVmlOval(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* target)
{
    DOMElement* viewport = MakeShapeViewport(element, NewElement(target, u"svg"));
    DOMElement* group = NewElement(target, u"g");
    DOMElement* drawing = ApplyShapeStyle(attributes, element, NewElement(target, u"ellipse"));
    VmlCurrentParent() = target;
    FillAndChildren(element, attributes, state, drawing, viewport, target);
    // Read before cx and cy are set to 0 below. A centre of 30 and 15 gives a move by 39.9 and
    // 19.95.
    const std::string translate = "translate(" + FloatToText(DomTextToFloat(drawing->getAttribute(u"cx")) * 1.33f) +
                                  " " + FloatToText(DomTextToFloat(drawing->getAttribute(u"cy")) * 1.33f) + ")";
    // A rotation in SVG turns about the origin, not the shape's centre. The ellipse is therefore
    // centred on the origin and turned there, and the group moves it back into place.
    const bool turned = !DomText(drawing->getAttribute(u"transform")).empty();
    if (turned) {
        SetSvgAttribute("cx", drawing, "0");
        SetSvgAttribute("cy", drawing, "0");
        SetSvgAttribute("transform", group, translate);
    }
    if (TextLeftByChildren()) {
        // Kept before PlaceShapeWithText runs, so the appends below do not depend on the slot.
        // Appending a node that already has a parent moves it, and the text goes last because
        // later siblings paint over earlier ones.
        DOMElement* text = VmlCurrentParent();
        PlaceShapeWithText(attributes, viewport, target, drawing);
        viewport->appendChild(drawing);
        viewport->appendChild(text);
        target->appendChild(viewport);
        return;
    }
    if (turned) {
        group->appendChild(drawing);
        viewport->appendChild(group);
    } else {
        viewport->appendChild(drawing);
    }
    target->appendChild(viewport);
}

void ConvertVmlGroup(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* target)
{
    DOMElement* group = NewElement(target, u"g");
    DOMElement* viewport = MakeShapeViewport(element, NewElement(target, u"svg"));
    // Maps the group's coordinate system onto its box, so the children can keep the numbers they
    // are written with.
    SetSvgAttributeText("viewBox", viewport, ViewBoxFromCoordinates(attributes));
    if (DOMNode* first = element->getFirstChild()) ConvertVmlChildren(state, first, group);
    viewport->appendChild(group);
    target->appendChild(viewport);
}

DOMElement* ConvertVmlLine(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter&, DOMElement* target)
{
    const auto [end, start] = MakeArrowMarkers(target->getOwnerDocument(), attributes);
    DOMElement* line = nullptr;
    const auto from = Attr(attributes, "from"), to = Attr(attributes, "to");
    // The line is drawn just when both ends and an id are given. From "10,20" to "110,20" sets x1
    // to 10, y1 and y2 to 20 and x2 to 110; a missing second number leaves its attribute out.
    if (from && to && Attr(attributes, "id")) {
        line = NewElement(target, u"line");
        std::vector<std::string> a, b;
        SplitText(DomToNarrow(*from), ",", a);
        SplitText(DomToNarrow(*to), ",", b);
        if (a.size() > 0) SetSvgAttribute("x1", line, a[0]);
        if (a.size() > 1) SetSvgAttribute("y1", line, a[1]);
        if (b.size() > 0) SetSvgAttribute("x2", line, b[0]);
        if (b.size() > 1) SetSvgAttribute("y2", line, b[1]);
        line = ApplyShapeStyle(attributes, element, line);
        // No viewport of its own is made: the target itself receives the style and the svg
        // attributes.
        SetSvgAttributeText("style", target, Attr(attributes, "style"));
        WriteViewportHead(target, true);
    }
    // The markers are added even when no line was drawn, and stand before the line that may refer
    // to them.
    target->appendChild(end);
    target->appendChild(start);
    if (line) target->appendChild(line);
    return target;
}

void ConvertVmlShape(DOMElement* element, DOMNamedNodeMap* attributes, CVmlConverter& state, DOMElement* target)
{
    for (DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
        // Image data wins over a type or path, so a shape with both shows just the picture.
        if (IsNamed(child, u"v:imagedata")) {
            target->appendChild(ConvertVmlImage(static_cast<DOMElement*>(child), attributes, state, target));
            return;
        }
    }
    if (const auto type = Attr(attributes, "type")) {
        // The attribute refers to the type with a leading "#", while the map is keyed by the bare
        // id, so the first character is dropped.
        const std::string name = type->empty() ? std::string() : DomToNarrow(type->substr(1));
        const auto found = state.shapeTypes.find(name);
        // Shapes met inside a shape type's own children are not expanded
        // again: shape types naming each other would repeat without end.
        if (found != state.shapeTypes.end() && state.shapeTypeDepth == 0)
            ConvertTypedShape(state, found->second, target, element, found->second->getAttributes());
        // A shape that names an unknown type draws nothing; its own path is not tried.
        return;
    }
    DOMElement* viewport = MakeTypedShapeViewport(element, NewElement(target, u"svg"), attributes);
    DOMElement* drawing = ApplyShapeStyle(attributes, element, NewElement(target, u"path"));
    // The formula table is empty because no type supplies formulas for this shape.
    if (const auto path = Attr(attributes, "path")) SetSvgAttributeText("d", drawing, ConvertVmlPath(*path, {}));
    FillAndChildren(element, attributes, state, drawing, viewport, target);
    viewport->appendChild(drawing);
    target->appendChild(viewport);
}

DOMElement* ConvertVmlImage(DOMElement* imagedata, DOMNamedNodeMap* shapeAttributes, CVmlConverter& state,
                            DOMElement* target)
{
    DOMElement* svg = NewElement(target, u"svg");
    WriteViewportHead(svg, false);
    DOMElement* image = NewElement(target, u"image");
    if (const auto text = Attr(shapeAttributes, "style")) {
        VmlStyle style;
        ParseVmlStyle(style, *text);
        SetSvgAttributeText("style", svg, *text);
        SetSvgAttributeText("height", image, StyleHeight(style));
        SetSvgAttributeText("width", image, StyleWidth(style));
        SetSvgAttributeText("x", image, StyleLeft(style));
        SetSvgAttributeText("y", image, StyleTop(style));
    }
    const auto id = Attr(imagedata->getAttributes(), "r:id");
    SetSvgAttributeText("id", image, id);
    SetSvgAttributeText("xlink:href", image, RelationshipHref(state, id));
    svg->appendChild(image);
    return svg;
}

// The type supplies the outline, coordinate system and formulas, while the shape supplies
// position, look and adjustments.
void ConvertTypedShape(CVmlConverter& state, DOMElement* shapeType, DOMElement* target, DOMElement* shape,
                       DOMNamedNodeMap* typeAttributes)
{
    DOMNamedNodeMap* attributes = shape->getAttributes();
    DOMElement* viewport = MakeTypedShapeViewport(shape, NewElement(target, u"svg"), typeAttributes);
    DOMElement* path = NewElement(target, u"path");
    DOMElement* group = NewElement(target, u"g");
    SetSvgAttributeText("viewBox", viewport, ViewBoxFromCoordinates(typeAttributes));

    AdjustmentList adjustments;
    auto adj = Attr(attributes, "adj");
    // The shape's list replaces the type's as a whole; the two are not merged value by value.
    if (!adj) adj = Attr(typeAttributes, "adj");
    if (adj) {
        std::string a = DomToNarrow(*adj);
        if (!a.empty() && a[0] == ',') a.insert(0, "0");
        std::string filled;
        // Fills blanks between commas with 0 so that later values keep their index: ",5400,,10800"
        // becomes "0,5400,0,10800".
        for (char c : a) {
            if (c == ',' && !filled.empty() && filled.back() == ',') filled += '0';
            filled += c;
        }
        SplitText(filled, ",", adjustments);
    }
    VmlFormulaTable formulas;
    DOMNodeList* lists = shapeType->getElementsByTagName(u"v:formulas");
    if (lists && lists->getLength() > 0)
        BuildFormulaTable(typeAttributes, static_cast<DOMElement*>(lists->item(0)), formulas, adjustments);

    std::optional<DomText> d;
    // Needs the finished formula table, which in turn needs the adjustments, so the three steps
    // keep this order.
    if (const auto text = Attr(typeAttributes, "path")) d = ConvertVmlPath(*text, formulas);
    if (AttrIs(typeAttributes, "o:spt", u"32") || AttrIs(typeAttributes, "o:spt", u"34") ||
        AttrIs(typeAttributes, "o:spt", u"38")) {
        ConvertVmlLine(shapeType, attributes, state, group);
        // Cuts an "e" in the last place but one together with the character after it. The size
        // check matters: for a single character, size minus 2 would wrap round to npos and match a
        // failed search.
        if (d && d->size() >= 2 && d->rfind(u'e') == d->size() - 2) d->resize(d->size() - 2);
    }
    SetSvgAttributeText("d", path, d);
    path = ApplyShapeStyle(attributes, shapeType, path);
    VmlCurrentParent() = viewport;
    FillAndChildren(shape, attributes, state, path, viewport, target);
    if (DOMNode* first = shapeType->getFirstChild()) {
        // While this is held, ConvertVmlShape expands no further types.
        DepthGuard inType(state.shapeTypeDepth);
        ConvertVmlChildren(state, first, path);
    }
    group->appendChild(path);
    // Tested after both passes, so text from the shape's children or from the type's is noticed.
    if (TextLeftByChildren()) {
        PlaceShapeWithText(attributes, viewport, target, path);
        return;
    }
    viewport->appendChild(group);
    target->appendChild(viewport);
}
