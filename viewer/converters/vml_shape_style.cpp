/*
 * Gives an SVG drawing the look of a VML shape: size, rotation, flip, fill, stroke, dashes and
 * arrow heads. ApplyShapeStyle writes the base attributes from the shape itself, and
 * ConvertVmlFill and ConvertVmlStroke refine them from the fill and stroke elements, so they count
 * on the base values being there already. Optional source values go straight to
 * SetSvgAttributeText, which leaves the attribute as it was when a value is absent. Picture
 * patterns and arrow markers are returned as detached defs elements that the caller has to insert.
 */
#include <cmath>
#include <vector>

#include "viewer/converters/vml_converter.h"
#include "viewer/converters/vml_internal.h"
#include "viewer/converters/vml_style.h"

using namespace xercesc;
using namespace vml;

namespace {

struct DashStyle {
    const char16_t* name;
    const char* array;
};

// Names are matched exactly, case included. Each array alternates dash and gap: 8,2,1,2 is a dash
// of 8, a gap of 2, a dash of 1 and a gap of 2.
constexpr DashStyle kDashStyles[] = {
    {u"shortDash", "2,2"},
    {u"shortDot", "0,2"},
    {u"shortDashDot", "2,2,0,2"},
    {u"shortDashDotDot", "2,2,0,2,0,2"},
    {u"dot", "1,2"},
    {u"dash", "4,2"},
    {u"longDash", "8,2"},
    {u"dashDot", "4,2,1,2"},
    {u"longDashDot", "8,2,1,2"},
    {u"longDashDotDot", "8,2,1,2,1,2"},
};

// An absent attribute counts as on; the exact texts false and 0 are the two that switch off.
bool IsOff(const std::optional<DomText>& on) { return on && (*on == u"false" || *on == u"0"); }

float LengthOr(const std::optional<DomText>& length, float otherwise)
{
    return length ? DomTextToFloat(*length) : otherwise;
}

// Goes through the appending "transform" writer, so the rotation joins a transform that is already
// there instead of replacing it.
void WriteRotation(DOMElement* drawing, float angle, float cx, float cy)
{
    SetSvgAttributeText("transform", drawing, RotationTransform(drawing, angle, cx, cy));
}

// Builds defs > marker > path and returns the defs unattached. refX is the point of the 10 by 10
// box that sits on the end of the line, and refY 5 centres the marker across it.
DOMElement* Marker(DOMDocument* document, const std::string& id, const char* refX, const char* d, const DomText& fill)
{
    DOMElement* defs = document->createElement(u"defs");
    DOMElement* marker = document->createElement(u"marker");
    DOMElement* path = document->createElement(u"path");
    SetSvgAttribute("id", marker, id);
    SetSvgAttribute("viewBox", marker, "0 0 10 10");
    SetSvgAttribute("refX", marker, refX);
    SetSvgAttribute("refY", marker, "5");
    SetSvgAttribute("markerWidth", marker, "10");
    // With a 10 by 10 viewBox and strokeWidth units, one box unit equals one stroke width, so the
    // arrow head grows with its line.
    SetSvgAttribute("markerHeight", marker, "10");
    SetSvgAttribute("orient", marker, "auto");
    SetSvgAttribute("markerUnits", marker, "strokeWidth");
    SetSvgAttribute("d", path, d);
    SetSvgAttributeText("fill", path, fill);
    marker->appendChild(path);
    defs->appendChild(marker);
    return defs;
}

}  // namespace

// The values come from attributes, while the name and parent of element choose the branches; the
// two need not belong to the same node, as the call from ConvertVmlFill shows. Returns the drawing
// it was given.
DOMElement* ApplyShapeStyle(DOMNamedNodeMap* attributes, DOMElement* element, DOMElement* drawing)
{
    const std::string name = ElementName(element);
    DOMNode* parentNode = element->getParentNode();
    const std::string parentName = ElementName(parentNode);
    const VmlStyle style = ElementStyle(attributes);
    const ColorTable colors = MakeColorTable();

    SetSvgAttributeText("id", drawing, Attr(attributes, "id"));
    SetSvgAttributeText("width", drawing, StyleWidth(style));
    SetSvgAttributeText("height", drawing, StyleHeight(style));

    const float rotation = DomTextToFloat(StyleRotation(style));
    // An oval is rotated further down, once its centre has been worked out.
    if (name != "v:oval" && rotation != 0) {
        // RotationTransform uses this centre for a rect drawing only; a path turns about 10800
        // 10800 and other elements about the origin.
        float cx = 0, cy = 0;
        if (name == "v:shapetype") {
            cx = cy = 21600;
        } else if (name == "v:rect") {
            cx = LengthOr(StyleLeft(style), 0) * 1.33f;
            cy = LengthOr(StyleTop(style), 0) * 1.33f;
        }
        WriteRotation(drawing, rotation, cx, cy);
    }
    // Transforms are joined in the order they are written, and SVG applies the last one to the
    // shape first. Writing the flip behind the rotation, as in "rotate(90) scale(-1, 1)",
    // therefore mirrors the shape before turning it. For an oval the flip is written first.
    if (const DomText flip = ScaleTransform(FlipScale(style, drawing)); !flip.empty())
        SetSvgAttributeText("transform", drawing, flip);

    if (name == "v:oval") {
        const auto rx = StyleRadiusX(style), ry = StyleRadiusY(style);
        SetSvgAttributeText("rx", drawing, rx);
        SetSvgAttributeText("ry", drawing, ry);
        // The centre is the left (top) edge plus the radius: a left of 20pt and a width of 100pt
        // give rx 50pt and cx 70pt.
        const DomText cx = StyleCentreX(style, LengthOr(rx, 0)), cy = StyleCentreY(style, LengthOr(ry, 0));
        SetSvgAttributeText("cx", drawing, cx);
        SetSvgAttributeText("cy", drawing, cy);
        if (rotation != 0) WriteRotation(drawing, rotation, DomTextToFloat(cx), DomTextToFloat(cy));
    }

    const auto fillColor = Attr(attributes, "fillcolor");
    const bool unfilled = AttrIs(attributes, "filled", u"f");
    // A shape with filled="f" also gets white here; PlaceShapeWithText later hides it with a
    // fill-opacity of 0.
    SetSvgAttributeText("fill", drawing, fillColor && !unfilled ? VmlColorToSvg(*fillColor, colors) : u"white");
    const auto strokeColor = Attr(attributes, "strokecolor");
    const bool unstroked = AttrIs(attributes, "stroked", u"f");
    SetSvgAttributeText("stroke", drawing, strokeColor && !unstroked ? VmlColorToSvg(*strokeColor, colors) : u"black");

    const auto weight = Attr(attributes, "strokeweight");
    // The stroke width has three cases: a line in a group is scaled by the group's coordinate
    // system, a typed shapetype or another child of a group by the 21600 space, and the rest keep
    // the weight as written.
    if (parentName == "v:group" && name == "v:line") {
        // The group's coordinate units per point, in tenths.
        DOMNamedNodeMap* group = parentNode->getAttributes();
        const VmlStyle groupStyle = ElementStyle(group);
        const float w = LengthOr(StyleWidth(groupStyle), 0), h = LengthOr(StyleHeight(groupStyle), 0);
        std::vector<std::string> size;
        if (const auto coordsize = Attr(group, "coordsize")) SplitText(DomToNarrow(*coordsize), ",", size);
        // Without a width, a height or both coordinate sizes the scale is
        // unknown and no stroke width is written.
        if (w != 0 && h != 0 && size.size() >= 2) {
            // A group of 200pt by 100pt with coordsize "2000,1000" gives (10 + 10) * 0.5 * 10 =
            // 100pt. The line's own strokeweight plays no part here.
            const float value = (TextToFloat(size[0]) / w + TextToFloat(size[1]) / h) * 0.5f * 10.0f;
            SetSvgAttribute("stroke-width", drawing, FloatToText(value) + "pt");
        }
    } else if ((name == "v:shapetype" && Attr(attributes, "type")) || parentName == "v:group") {
        float w = LengthOr(StyleWidth(style), 0.75f), h = LengthOr(StyleHeight(style), 0.75f);
        // A zero size would divide by zero; it counts as the smallest size.
        if (w == 0) w = 0.75f;
        if (h == 0) h = 0.75f;
        // The mean number of 21600-space units per unit of style size. A width of 100 and a height
        // of 50 give (216 + 432) / 2 = 324, so a weight of 2pt becomes 648pt and a missing weight
        // counts as 1.
        const float k = (21600.0f / w + 21600.0f / h) * 0.5f;
        if (!unstroked) {
            if (weight)
                SetSvgAttribute("stroke-width", drawing, FloatToText(DomTextToFloat(*weight) * k) + "pt");
            else
                SetSvgAttribute("stroke-width", drawing, IntToText(Whole(k)));
        }
    } else if (!unstroked) {
        SetSvgAttributeText("stroke-width", drawing, weight.value_or(u"1pt"));
    }
    return drawing;
}

// Writes colour and opacity onto drawing and, for a picture fill, returns a defs with a pattern
// around the image. A null result means there is no pattern to insert; the colour and opacity may
// have been written all the same.
DOMElement* ConvertVmlFill(DOMElement* drawing, DOMNamedNodeMap* shapeAttributes, CVmlConverter& state,
                           DOMElement* fill, DOMElement* target)
{
    DOMNamedNodeMap* attributes = fill->getAttributes();
    if (!attributes || attributes->getLength() == 0) return nullptr;
    if (IsOff(Attr(attributes, "on"))) return nullptr;
    // The shape's filled="f" wins over the colour of the fill element.
    if (const auto color = Attr(attributes, "color"); color && !AttrIs(shapeAttributes, "filled", u"f"))
        SetSvgAttributeText("fill", drawing, VmlColorToSvg(*color, MakeColorTable()));
    // Values up to 1 are copied as text; a larger number is outside SVG's opacity range and
    // becomes 0.5.
    if (const auto opacity = Attr(attributes, "opacity"))
        SetSvgAttributeText("fill-opacity", drawing, DomTextToFloat(*opacity) <= 1 ? *opacity : DomText(u"0.5"));
    const auto id = Attr(attributes, "r:id");
    if (state.relationships.Empty() || !id || id->empty()) return nullptr;

    DOMDocument* document = drawing->getOwnerDocument();
    DOMElement* defs = document->createElement(u"defs");
    DOMElement* pattern = document->createElement(u"pattern");
    SetSvgAttributeText("id", pattern, Attr(shapeAttributes, "id"));
    SetSvgAttribute("patternUnits", pattern, "userSpaceOnUse");
    const bool typed = Attr(shapeAttributes, "type").has_value();
    if (typed) {
        SetSvgAttribute("height", pattern, "21600pt");
        SetSvgAttribute("width", pattern, "21600pt");
    } else {
        const VmlStyle style = ElementStyle(shapeAttributes);
        // The tile is more than twice the size of the shape: a height of 100 gives 220pt. A
        // missing size counts as 0 and leaves 20pt.
        SetSvgAttribute("height", pattern, FloatToText(2 * LengthOr(StyleHeight(style), 0) + 20) + "pt");
        SetSvgAttribute("width", pattern, FloatToText(2 * LengthOr(StyleWidth(style), 0) + 20) + "pt");
        if (IsNamed(drawing, u"ellipse")) {
            SetSvgAttributeText("x", pattern, StyleLeft(style));
            SetSvgAttributeText("y", pattern, StyleTop(style));
        }
    }
    // Passing the fill element with the shape's attributes gives the image the shape's size, flip
    // and colours, while a v:fill name bypasses the branches for ovals, rects and shapetypes.
    DOMElement* image = ApplyShapeStyle(shapeAttributes, fill, document->createElement(u"image"));
    // Has to follow ApplyShapeStyle, which wrote the shape's id to the image; the 21600pt size
    // below replaces its width and height in the same way.
    SetSvgAttributeText("id", image, id);
    SetSvgAttributeText("xlink:href", image, RelationshipHref(state, id));
    if (typed) {
        SetSvgAttribute("height", image, "21600pt");
        SetSvgAttribute("width", image, "21600pt");
    }
    if (DOMNode* first = fill->getFirstChild()) ConvertVmlChildren(state, first, image);
    (void)target;
    pattern->appendChild(image);
    defs->appendChild(pattern);
    return defs;
}

// The first dashstyle or linestyle in the order of the map decides. A known name gives its table
// entry, another text is taken as a list of numbers, and without either attribute there is no
// result.
std::optional<std::string> DashArray(DOMNamedNodeMap* attributes)
{
    if (!attributes) return std::nullopt;
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        DOMNode* a = attributes->item(i);
        const std::string name = ElementName(a);
        if (name != "dashstyle" && name != "linestyle") continue;
        // A text cannot be built from a null pointer, so a null node value is read as empty.
        const DomText value = a->getNodeValue() ? DomText(a->getNodeValue()) : DomText();
        for (const DashStyle& d : kDashStyles)
            if (value == d.name) return std::string(d.array);
        std::string text = DomToNarrow(value);
        // SVG lists are written with commas here, and the caller splits at them: "4 2 1 2" becomes
        // "4,2,1,2".
        for (char& c : text)
            if (c == ' ') c = ',';
        return text;
    }
    return std::nullopt;
}

// With on="false" nothing is written, arrows included. With stroked="f" on the stroke or its
// parent, the line attributes are left alone but the arrows are still handled.
void ConvertVmlStroke(DOMNamedNodeMap* attributes, DOMElement* stroke, CVmlConverter&, DOMElement* target)
{
    if (IsOff(Attr(attributes, "on"))) return;
    DOMNode* parent = stroke->getParentNode();
    DOMNamedNodeMap* parentAttributes = parent ? parent->getAttributes() : nullptr;
    if (!AttrIs(attributes, "stroked", u"f") && !AttrIs(parentAttributes, "stroked", u"f")) {
        // The stroke's own colour wins, then whatever the target already has; black is the last
        // resort.
        if (const auto color = Attr(attributes, "strokecolor"))
            SetSvgAttributeText("stroke", target, VmlColorToSvg(*color, MakeColorTable()));
        else if (!target->hasAttribute(u"stroke"))
            SetSvgAttribute("stroke", target, "black");
        // Must come before the dashes, which read the stroke-width back from the target.
        SetSvgAttributeText("stroke-width", target, Attr(attributes, "strokeweight"));
        SetSvgAttributeText("stroke-opacity", target, Attr(attributes, "opacity"));
        SetSvgAttributeText("stroke-miterlimit", target, Attr(attributes, "miterlimit"));
        SetSvgAttributeText("stroke-linejoin", target, Attr(attributes, "joinstyle"));
        SetSvgAttributeText("stroke-linecap", target, Attr(attributes, "endcap"));
        if (const auto dashes = DashArray(attributes)) {
            if (!IsNamed(parent, u"v:shape")) {
                SetSvgAttribute("stroke-dasharray", target, *dashes);
            } else {
                // Dashes of a path scale with its stroke width.
                const float w = target->hasAttribute(u"stroke-width")
                                    ? DomTextToFloat(target->getAttribute(u"stroke-width"))
                                    : 1.0f;
                std::vector<std::string> parts;
                SplitText(*dashes, ",", parts);
                std::string out;
                // For a width of 3 the dashes 4,2 become 12,6 followed by a blank.
                for (size_t i = 0; i < parts.size(); ++i)
                    out += FloatToText(TextToFloat(parts[i]) * w) + (i + 1 < parts.size() ? "," : " ");
                SetSvgAttribute("stroke-dasharray", target, out);
            }
        }
    }
    // Marker references are built from the target's id, so an id of s1 asks for ArrowStarts1 and
    // ArrowEnds1, the ids MakeArrowMarkers gives for the same shape id.
    const DomText id = target->getAttribute(u"id");
    if (Attr(attributes, "startarrow")) {
        SetSvgAttribute("xmlns:xlink", target, kXlinkNamespace);
        SetSvgAttributeText("marker-start", target, u"url(#ArrowStart" + id + u")");
    }
    if (Attr(attributes, "endarrow")) {
        SetSvgAttribute("xmlns:xlink", target, kXlinkNamespace);
        SetSvgAttributeText("marker-end", target, u"url(#ArrowEnd" + id + u")");
    }
}

// Returns the end marker first and the start marker second. The colour is repeated on the marker
// because a marker does not inherit properties from the line that refers to it.
std::pair<DOMElement*, DOMElement*> MakeArrowMarkers(DOMDocument* document, DOMNamedNodeMap* attributes)
{
    const std::string id = DomToNarrow(Attr(attributes, "id").value_or(u"1"));
    const auto color = Attr(attributes, "strokecolor");
    const DomText fill =
        color && !AttrIs(attributes, "stroked", u"f") ? VmlColorToSvg(*color, MakeColorTable()) : DomText(u"black");
    // Both tips lie at x = 5 and reach three units past the end of the line: 5 - 2 at the end, 8 -
    // 5 at the start, where the triangle points backwards.
    return {Marker(document, "ArrowEnd" + id, "2", "M 0,0 L 5,5 0,10 z", fill),
            Marker(document, "ArrowStart" + id, "8", "M 10,0 L 10,10 5,5 z", fill)};
}
