/*
 * Turns the content of a VML text box into an SVG text element and puts it into the drawing
 * together with its shape. ConvertVmlTextBox builds the text, breaking long paragraphs by an
 * estimated character width, and leaves it unattached in VmlCurrentParent(). PlaceShapeWithText
 * picks it up there, positions it and attaches it, so the text must have been stored before that
 * call. Both read sizes and positions back from the SVG elements, which therefore need their
 * attributes first.
 */
#include <cmath>

#include "viewer/converters/vml_converter.h"
#include "viewer/converters/vml_internal.h"
#include "viewer/converters/vml_style.h"

using namespace xercesc;
using namespace vml;

namespace {

// An estimate, not a measured width: it is multiplied by the number of characters and compared
// with the width of the shape.
constexpr int32_t kCharWidth = 5;
constexpr float kLineHeight = 15;

std::string WholeText(float value) { return IntToText(Whole(value)); }

float Number(DOMElement* element, const char16_t* name) { return DomTextToFloat(element->getAttribute(name)); }

// Without x and y the span simply continues where the text before it ended.
DOMElement* Span(DOMElement* text, const std::string& content, const std::optional<std::string>& x,
                 const std::optional<std::string>& y)
{
    DOMElement* span = text->getOwnerDocument()->createElement(u"tspan");
    span->setTextContent(NarrowToDom(content).c_str());
    if (x) SetSvgAttribute("x", span, *x);
    if (y) SetSvgAttribute("y", span, *y);
    text->appendChild(span);
    return span;
}

// Whether a paragraph directly in the body holds a text box's content.
bool BodyHoldsTextBox(DOMDocument* document)
{
    for (DOMElement* paragraph : SelectElements(document, document->getDocumentElement(), "//w:body/w:p"))
        if (SelectFirstElement(document, paragraph, "//w:txbxContent")) return true;
    return false;
}

}  // namespace

void ConvertVmlTextBox(DOMNamedNodeMap* attributes, DOMElement* target, DOMElement* textBox,
                       DOMNamedNodeMap* shapeAttributes)
{
    DOMDocument* document = target->getOwnerDocument();
    DOMElement* text = document->createElement(u"text");
    const VmlStyle style = ElementStyle(shapeAttributes);
    DOMNode* shape = textBox->getParentNode();
    // The direct parent of the text box is the shape, so a group is looked for one level higher.
    const bool inGroup = shape && IsNamed(shape->getParentNode(), u"v:group");
    const std::string shapeName = ElementName(shape);

    const auto width = StyleWidth(style);
    const float styleWidth = width ? DomTextToFloat(*width) : 0.0f;
    std::optional<std::string> x, y;
    if (const auto left = StyleLeft(style)) {
        // With a known width the text starts a fifth of it inside the shape: a left of 10 and a
        // width of 100 give 30. Without one the left is copied, unit included.
        x = width ? WholeText(DomTextToFloat(*left) + styleWidth / 5) : DomToNarrow(*left);
        SetSvgAttribute("x", text, *x);
    }
    if (const auto top = StyleTop(style)) {
        y = width ? WholeText(DomTextToFloat(*top) + styleWidth / 5) : DomToNarrow(*top);
        SetSvgAttribute("y", text, *y);
    }
    // The limit for breaking lines; it is read from the target, not from the style.
    const int32_t w = DomTextToInt(target->getAttribute(u"width"));
    SetSvgAttributeText("rotate", text, Attr(attributes, "MSO-rotate"));
    SetSvgAttributeText("textLength", text, Attr(attributes, "textLength"));

    // The position of the next span, separate from the x and y of the text element itself. dy
    // grows as lines are added.
    float dx = 0, dy = 0;
    const auto property = [&](const char* name) {
        const auto v = StyleProperty(style, name);
        return v ? DomTextToFloat(*v) : 0.0f;
    };
    if (x) {
        // x is set only when StyleLeft gave a value, so the dereference here always finds one.
        // With an x of 30 a plain shape gets a dx of 3; a round rectangle takes a twentieth of its
        // left instead.
        if (!inGroup)
            dx = shapeName == "v:roundrect" ? DomTextToFloat(*StyleLeft(style)) * 0.05f : TextToFloat(*x) * 0.1f;
        else
            dx = property("left") / 10;
    }
    if (y) dy = !inGroup ? TextToFloat(*y) : property("top") / 10;
    if (shapeName == "v:oval" && x && y) {
        if (!inGroup) {
            dx = TextToFloat(*x) * 1.33f;
            dy = TextToFloat(*y) * 1.3f;
        } else {
            // In a group the centre already written to the ellipse is used, so the target must
            // have cx and cy by now.
            dx = Number(target, u"cx") * 0.8f;
            dy = Number(target, u"cy");
        }
    }
    if (shapeName == "v:shape" && x && y) {
        dx = Number(target, u"width") / 3;
        const auto height = StyleHeight(style);
        // Half the height plus one line: a height of 60 gives 45. The target's own height stands
        // in when the style has none or less than one whole unit.
        dy = height && DomTextToInt(*height) > 0 ? DomTextToFloat(*height) * 0.5f + 15
                                                 : Number(target, u"height") * 0.5f + 15;
    }

    const ElementList paragraphs = SelectElements(document, textBox, "//w:txbxContent/w:p");
    // Without paragraphs to lay out, the whole content becomes one unbroken text anchored at its
    // middle.
    if (paragraphs.empty() || !BodyHoldsTextBox(document)) {
        text->setTextContent(TextContent(textBox).c_str());
        SetSvgAttribute("text-anchor", text, "middle");
        VmlCurrentParent() = text;
        return;
    }
    for (DOMElement* paragraph : paragraphs) {
        const std::string s = DomToNarrow(TextContent(paragraph));
        const int64_t n = static_cast<int64_t>(s.size());
        // For a width of 100 up to 20 characters fit on one line.
        if (n > 0 && kCharWidth * n <= w) {
            Span(text, s, x ? std::optional(WholeText(dx)) : std::nullopt,
                 y ? std::optional(WholeText(dy)) : std::nullopt);
        } else if (kCharWidth * n > w) {
            // A line takes at least one character, however narrow the shape.
            const int64_t k = std::max<int64_t>(1, w / kCharWidth);
            // The estimated width still to be placed. With 50 characters and a width of 100, r
            // goes from 250 to 150 to 50: two spans of 20 characters, then the remaining 10 after
            // the loop.
            int64_t r = kCharWidth * n;
            size_t at = 0;
            while (r > w && at < s.size()) {
                Span(text, s.substr(at, static_cast<size_t>(k)), WholeText(dx), WholeText(dy));
                at += static_cast<size_t>(k);
                dy += kLineHeight;
                r -= kCharWidth * k;
            }
            // In a shape narrower than one character the loop has used up the whole text, and this
            // last span is empty.
            Span(text, at < s.size() ? s.substr(at) : std::string(), WholeText(dx), WholeText(dy));
            dy += kLineHeight;
        }
        // An empty paragraph makes no span but still takes up a line.
        dy += kLineHeight;
    }
    VmlCurrentParent() = text;
}

// Uses the text in VmlCurrentParent() without a null test, so one must be there. A path gets a
// second viewport for its text; other drawings share one viewport with it.
void PlaceShapeWithText(DOMNamedNodeMap* shapeAttributes, DOMElement* viewport, DOMElement* parent, DOMElement* drawing)
{
    const ColorTable colors = MakeColorTable();
    DOMElement* text = VmlCurrentParent();
    DOMElement* fillTarget = drawing;
    const auto setWhole = [&](const char16_t* name, int32_t value) {
        text->setAttribute(name, IntToDomText(value).c_str());
    };
    if (IsNamed(drawing, u"path")) {
        // Cloned before the drawing is added, so the copy does not contain the path a second time.
        // The copy is appended after the original, which paints the text over the shape.
        auto* copy = static_cast<DOMElement*>(viewport->cloneNode(true));
        const float w1 = Number(copy, u"width") / 1.5f;
        const float h1 = Number(copy, u"height") * 0.5f + 15;
        parent->appendChild(viewport);
        viewport->appendChild(drawing);
        parent->appendChild(copy);
        // Without the viewBox the text is not scaled by the path's coordinate system.
        copy->removeAttribute(u"viewBox");
        copy->appendChild(text);
        const int32_t x = Whole(Number(copy, u"x"));
        const int32_t y = Whole(Number(copy, u"y") + 10);
        // When x and y both lie beyond these limits, the limits are used. A copy of 90 by 60 has
        // the limits 60 and 45, so a text at 200,150 moves to 60,45.
        if (x > w1 && y > h1) {
            setWhole(u"x", Whole(w1));
            setWhole(u"y", Whole(h1));
        } else {
            setWhole(u"x", x);
            setWhole(u"y", y);
        }
        // Child elements without a fill of their own inherit it from the viewport.
        fillTarget = viewport;
    } else {
        int32_t x = 0, y = 0;
        if (IsNamed(drawing, u"ellipse")) {
            // An ellipse that already has a transform keeps its text at 0,0.
            if (DomText(drawing->getAttribute(u"transform")).empty()) {
                x = Whole(Number(drawing, u"x"));
                y = Whole(Number(drawing, u"y"));
            }
        } else {
            x = Whole(Number(drawing, u"x") * 1.33f);
            y = Whole(Number(drawing, u"y") * 1.05f);
        }
        setWhole(u"x", x);
        setWhole(u"y", y);
    }
    if (IsNamed(parent, u"g")) text->setAttribute(u"font-size", u"200");
    const auto fillColor = Attr(shapeAttributes, "fillcolor");
    const bool unfilled = AttrIs(shapeAttributes, "filled", u"f");
    if (fillColor && !unfilled) {
        SetSvgAttributeText("fill", fillTarget, VmlColorToSvg(*fillColor, colors));
    } else if (unfilled) {
        // The fill colour stays on the drawing and is only made invisible.
        SetSvgAttribute("fill-opacity", fillTarget, "0.0");
        if (AttrIs(shapeAttributes, "stroked", u"f")) SetSvgAttribute("stroke-opacity", fillTarget, "0");
    }
    // The text is appended after the drawing because SVG paints later elements on top.
    if (!IsNamed(drawing, u"path")) {
        parent->appendChild(viewport);
        viewport->appendChild(drawing);
        viewport->appendChild(text);
    }
}
