// The VML drawing converter on drawings built in the tests: view boxes,
// viewports, shapes, style, fill, stroke, text boxes and hostile drawings.
#include <gtest/gtest.h>

#include <chrono>

#include "viewer/converters/tests/vml_support.h"
#include "viewer/converters/vml_converter.h"
#include "viewer/converters/vml_style.h"

using namespace converter_test;
using xercesc::DOMDocument;
using xercesc::DOMElement;

namespace {

// Takes VML as strings and hands back the converted drawings as strings, so that a test can list
// input and expected output side by side. Expected strings have to name attributes in alphabetical
// order, as the dumps do.
class VmlConvert : public VmlDomTest {
protected:
    // A w:document whose body holds one paragraph per picture.
    DOMDocument* Pictures(const std::vector<std::string>& pictures, const std::string& more = "")
    {
        // Markup is pasted in unescaped, and each picture gets a paragraph and run of its own, so
        // the number of drawings can be compared with the number of pictures.
        std::string body;
        for (const std::string& p : pictures) body += "<w:p><w:r><w:pict>" + p + "</w:pict></w:r></w:p>";
        return Parse("<w:document xmlns:w=\"w\" xmlns:r=\"r\" xmlns:v=\"v\" xmlns:o=\"o\"><w:body>" + more + body +
                     "</w:body></w:document>");
    }

    // The drawings (div contents) after conversion, one per run.
    std::vector<std::string> Convert(DOMDocument* d, const RelationshipMap& images = {})
    {
        ConvertVmlPictures(images, d);
        std::vector<std::string> out;
        // The conversion changes the document in place, leaving a div for a picture. Dumping the
        // div's first child keeps the wrapper out of the expected strings.
        for (DOMElement* div : Select(d, "//div")) out.push_back(Dump(div->getFirstChild()));
        return out;
    }

    std::string One(const std::string& picture, const RelationshipMap& images = {})
    {
        const auto all = Convert(Pictures({picture}), images);
        // A wrong number of drawings comes back as text, for example "(0 drawings)", so the
        // comparison fails with the count in its message instead of indexing an empty vector.
        return all.size() == 1 ? all[0] : "(" + std::to_string(all.size()) + " drawings)";
    }
};

// The pieces are joined as adjacent string literals, so the arguments must be literals too and not
// variables. MARKERS("c1", "black") thus yields the ids "ArrowEndc1" and "ArrowStartc1", which
// marker-end and marker-start refer to.
#define MARKER(id, refX, d, fill)                                                                       \
    "<defs><marker id=\"" id                                                                            \
    "\" markerHeight=\"10\" markerUnits=\"strokeWidth\" markerWidth=\"10\" "                            \
    "orient=\"auto\" refX=\"" refX "\" refY=\"5\" viewBox=\"0 0 10 10\"><path d=\"" d "\" fill=\"" fill \
    "\"></path></marker></defs>"
// The end and the start marker of a line.
#define MARKERS(id, fill) \
    MARKER("ArrowEnd" id, "2", "M 0,0 L 5,5 0,10 z", fill) MARKER("ArrowStart" id, "8", "M 10,0 L 10,10 5,5 z", fill)

// Keeps a missing value apart from an empty one, which would otherwise print alike.
std::string Text(const std::optional<DomText>& v) { return v ? DomToNarrow(*v) : "(none)"; }

}  // namespace

TEST_F(VmlConvert, ViewBoxesFromCoordinates)
{
    // A missing number counts as 0: ",100" gives the origin 0,100 and "5" gives 5,0. One of the
    // two attributes is enough for a box, with zeros for the other; without both there is no box
    // at all.
    const struct {
        const char* attributes;
        const char* box;
    } cases[] = {
        {"coordorigin=\",100\" coordsize=\"1000,1000\"", "0,100,1000,1000"},
        {"coordorigin=\"5\" coordsize=\"1000,1000\"", "5,0,1000,1000"},
        {"coordsize=\"21600,21600\"", "0,0,21600,21600"},
        {"coordorigin=\"10,20\"", "10,20,0,0"},
        {"", "(none)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            Text(ViewBoxFromCoordinates(Element(std::string("<v:group ") + c.attributes + "/>")->getAttributes())),
            c.box)
            << c.attributes;
}

TEST_F(VmlConvert, ViewportsOfOvalsAndFreeFormShapes)
{
    // The viewport has to reach from the parent's origin over the offset oval, so its width is
    // margin-left plus width, 10 + 40 = 50pt. Its height comes to 65pt, more than margin-top plus
    // height, 20 + 30 = 50pt. The style keeps position and z-index only.
    DOMElement* oval = Element(
        "<v:oval style=\"position:absolute;margin-left:10pt;margin-top:20pt;width:40pt;height:30pt;z-index:2\"/>");
    DOMElement* viewport = MakeShapeViewport(oval, oval->getOwnerDocument()->createElement(u"svg"));
    EXPECT_EQ(Dump(viewport), "<svg height=\"65pt\" style=\"position:absolute;z-index:2\" width=\"50pt\"></svg>");
    // The namespace declarations are set on the element but don't show in its dump, so they are
    // asked for one by one.
    EXPECT_EQ(Attr(viewport, "xmlns"), kSvgNamespace);
    EXPECT_EQ(Attr(viewport, "xmlns:xlink"), kXlinkNamespace);

    // For a rect the offsets become x and y as written, while the width is converted to points:
    // 1in is 72pt. The style is carried over unchanged.
    DOMElement* rect = Element("<v:rect style=\"left:1in;top:2pt;width:1in;height:5pt\"/>");
    EXPECT_EQ(Dump(MakeShapeViewport(rect, rect->getOwnerDocument()->createElement(u"svg"))),
              "<svg height=\"5pt\" style=\"left:1in;top:2pt;width:1in;height:5pt\" width=\"72pt\" x=\"1in\" "
              "y=\"2pt\"></svg>");

    // With a coordsize the style is copied and a tiny extent in it is raised to 0.75pt, both for
    // 0.5pt and for 0. The width attribute still says 0.5pt, and a zero height gets no attribute.
    // Without a coordsize no style is copied, and with a coordsize but no style the attribute is
    // present and empty.
    const struct {
        const char* shape;
        const char* viewport;
    } cases[] = {
        {"<v:shape coordsize=\"10,10\" style=\"width:0.5pt;height:20pt\"/>",
         "<svg height=\"20pt\" style=\"width:0.75pt;height:20pt\" width=\"0.5pt\"></svg>"},
        {"<v:shape style=\"width:0.5pt;height:20pt\"/>", "<svg height=\"20pt\" width=\"0.5pt\"></svg>"},
        {"<v:shape coordsize=\"10,10\" style=\"width:5pt;height:0\"/>",
         "<svg style=\"width:5pt;height:0.75pt\" width=\"5pt\"></svg>"},
        {"<v:shape coordsize=\"10,10\" style=\"top:1pt\"/>", "<svg style=\"top:1pt\" y=\"1pt\"></svg>"},
        {"<v:shape coordsize=\"10,10\"/>", "<svg style=\"\"></svg>"},
    };
    for (const auto& c : cases) {
        DOMElement* shape = Element(c.shape);
        // The shape's own attributes serve as the third argument as well, so one element supplies
        // everything the case depends on.
        EXPECT_EQ(Dump(MakeTypedShapeViewport(shape, shape->getOwnerDocument()->createElement(u"svg"),
                                              shape->getAttributes())),
                  c.viewport)
            << c.shape;
    }
}

TEST_F(VmlConvert, ShapeResults)
{
    // Order among the children counts: a v:textbox ahead of v:fill leaves the rect white, while
    // the same fill alone makes it red. A line without an id yields its markers, numbered "1", but
    // no line element. A single number in "from" sets x1 and leaves y1 out. In the group, the
    // oval's centre is 10 + 20 = 30 and 20 + 15 = 35 points, which times 1.33 gives translate(39.9
    // 46.55). Coordinates left out of a path, as in "m,l", are written as 0.
    const struct {
        const char* picture;
        const char* drawing;
    } cases[] = {
        {"", "<svg></svg>"},
        {"<v:rect id=\"r1\" style=\"width:10pt\"><v:textbox/><v:fill color=\"red\"/></v:rect>",
         "<svg><svg style=\"width:10pt\" width=\"10pt\"><rect fill=\"white\" id=\"r1\" stroke=\"black\" stroke-width=\"1pt\" width=\"10pt\"></rect><text text-anchor=\"middle\" x=\"0\" y=\"0\"></text></svg></svg>"},
        {"<v:rect id=\"r1\" style=\"width:10pt\"><v:fill color=\"red\"/></v:rect>",
         "<svg><svg style=\"width:10pt\" width=\"10pt\"><rect fill=\"red\" id=\"r1\" stroke=\"black\" stroke-width=\"1pt\" width=\"10pt\"></rect></svg></svg>"},
        {"<v:shape style=\"width:5pt\"><v:imagedata r:id=\"rId1\"/><v:textbox><w:txbxContent><w:p><w:r><w:t>T</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>",
         "<svg><svg style=\"width:5pt\"><image id=\"rId1\" width=\"5pt\" xlink:href=\"word/\"></image></svg></svg>"},
        {"<v:line from=\"0,0\" to=\"100pt,50pt\"/>", "<svg>" MARKERS("1", "black") "</svg>"},
        {"<v:line id=\"l\" from=\"0,0\" to=\"100pt,50pt\" strokecolor=\"#FF0000\"/>",
         "<svg>" MARKERS(
             "l",
             "red") "<line fill=\"white\" id=\"l\" stroke=\"red\" stroke-width=\"1pt\" x1=\"0\" x2=\"100pt\" y1=\"0\" y2=\"50pt\"></line></svg>"},
        {"<v:line id=\"l\" from=\"5\" to=\"1,2\"/>",
         "<svg>" MARKERS(
             "l",
             "black") "<line fill=\"white\" id=\"l\" stroke=\"black\" stroke-width=\"1pt\" x1=\"5\" x2=\"1\" y2=\"2\"></line></svg>"},
        {"<v:group style=\"width:100pt;height:100pt\" coordsize=\"1000,1000\"><v:oval style=\"margin-left:10pt;margin-top:20pt;width:40pt;height:30pt;rotation:45\"/></v:group>",
         "<svg><svg height=\"100pt\" style=\"width:100pt;height:100pt\" viewBox=\"0,0,1000,1000\" width=\"100pt\"><g><svg height=\"65pt\" style=\"position:absolute;z-index:\" width=\"50pt\"><g transform=\"translate(39.9 46.55)\"><ellipse cx=\"0\" cy=\"0\" fill=\"white\" height=\"30pt\" rx=\"20pt\" ry=\"15pt\" stroke=\"black\" stroke-width=\"630\" transform=\"rotate(45)\" width=\"40pt\"></ellipse></g></svg></g></svg></svg>"},
        {"<v:roundrect style=\"width:10pt;height:4pt\"/>",
         "<svg><svg height=\"4pt\" style=\"width:10pt;height:4pt\" width=\"10pt\"><rect fill=\"white\" height=\"4pt\" ry=\"20%\" stroke=\"black\" stroke-width=\"1pt\" width=\"10pt\"></rect></svg></svg>"},
        {"<v:shape path=\"m,l21600,21600e\" style=\"width:10pt;height:10pt\"/>",
         "<svg><svg height=\"10pt\" width=\"10pt\"><path d=\"M  0,0  L 21600,21600e \" fill=\"white\" height=\"10pt\" stroke=\"black\" stroke-width=\"1pt\" width=\"10pt\"></path></svg></svg>"},
        {"<v:shape type=\"#missing\"/>", "<svg></svg>"},
    };
    for (const auto& c : cases) EXPECT_EQ(One(c.picture), c.drawing) << c.picture;
}

TEST_F(VmlConvert, TypedShapesConnectorsAndPictureFills)
{
    // The id t32 is declared twice and the first declaration has to win: the second has neither a
    // path nor an arrow, and both appear in the result. In type f the formulas feed the path. With
    // the shape's adj of 1,2,3, @0 is 1, @1 is 3 + 10 - 0 = 13 and @2 is the coordsize width of
    // 100, which makes "M 1,13  L 100,0e".
    const std::string types =
        "<v:shapetype id=\"t32\" coordsize=\"21600,21600\" o:spt=\"32\" path=\"m,l21600,21600e\">"
        "<v:stroke endarrow=\"block\"/></v:shapetype>"
        "<v:shapetype id=\"t32\" o:spt=\"1\"/>"
        "<v:shapetype id=\"t1\" coordsize=\"21600,21600\" o:spt=\"1\" path=\"m,l21600,21600e\"/>"
        "<v:shapetype id=\"f\" coordsize=\"100,100\" adj=\",,50\" path=\"m@0,@1l@2,0e\"><v:formulas>"
        "<v:f eqn=\"val #0\"/><v:f eqn=\"sum #2 10 0\"/><v:f eqn=\"val width\"/></v:formulas></v:shapetype>";
    // The shape types all sit in the first picture, but the second and third use them too, so
    // types must be found across the document and not within one picture.
    DOMDocument* d = Pictures({types + "<v:shape id=\"c1\" type=\"#t32\" from=\"0,0\" to=\"10pt,10pt\" "
                                       "style=\"width:100pt;height:50pt\" strokeweight=\"1pt\"/>",
                               "<v:shape type=\"#t1\" style=\"width:100pt;height:50pt\"/>",
                               "<v:shape type=\"xf\" adj=\"1,2,3\" style=\"width:1pt;height:1pt\"/>"});
    const auto drawings = Convert(d);
    ASSERT_EQ(drawings.size(), 3u);
    // The connector: its markers and line in the g (which takes the line's
    // style), "e " cut off its path,
    // the stroke widths scaled to the 21600 space (324 = (216 + 432) / 2).
    EXPECT_EQ(drawings[0],
              "<svg><svg height=\"50pt\" style=\"width:100pt;height:50pt\" viewBox=\"0,0,21600,21600\" "
              "width=\"100pt\"><g style=\"width:100pt;height:50pt\">" MARKERS("c1", "black") "<line fill=\"white\" height=\"50pt\" id=\"c1\" "
              "stroke=\"black\" stroke-width=\"324pt\" width=\"100pt\" x1=\"0\" x2=\"10pt\" y1=\"0\" "
              "y2=\"10pt\"></line><path d=\"M  0,0  L 21600,21600\" fill=\"white\" height=\"50pt\" id=\"c1\" "
              "marker-end=\"url(#ArrowEndc1)\" stroke=\"black\" stroke-width=\"324pt\" width=\"100pt\"></path></g>"
              "</svg></svg>");
    // Not a connector: the path keeps its end; no strokeweight: 324 alone.
    EXPECT_EQ(drawings[1],
              "<svg><svg height=\"50pt\" style=\"width:100pt;height:50pt\" viewBox=\"0,0,21600,21600\" "
              "width=\"100pt\"><g><path d=\"M  0,0  L 21600,21600e \" fill=\"white\" height=\"50pt\" "
              "stroke=\"black\" stroke-width=\"324\" width=\"100pt\"></path></g></svg></svg>");
    // "xf" looks up the shape type f; the shape's own adj counts.
    EXPECT_EQ(drawings[2],
              "<svg><svg height=\"1pt\" style=\"width:1pt;height:1pt\" viewBox=\"0,0,100,100\" width=\"1pt\"><g>"
              "<path d=\"M 1,13  L 100,0e \" fill=\"white\" height=\"1pt\" stroke=\"black\" stroke-width=\"21600\" "
              "width=\"1pt\"></path></g></svg></svg>");

    // The map stands for the document part's relationships. A target inside the package is written
    // behind "word/", so rId1 becomes "word/media/a.png".
    RelationshipMap images;
    images.entries.push_back({u"rId1", DomText(u"media/a.png")});
    images.entries.push_back({u"rId2", DomText(u"../../etc/passwd")});
    const auto fills = Convert(Pictures({"<v:rect id=\"p\" style=\"width:10pt;height:5pt\"><v:fill r:id=\"rId1\" "
                                         "opacity=\"52429f\"/></v:rect>",
                                         "<v:oval id=\"q\" style=\"left:1pt;top:2pt\"><v:fill r:id=\"rId2\" "
                                         "on=\"t\" color=\"red\"/></v:oval>",
                                         "<v:rect><v:fill on=\"false\" color=\"red\"/></v:rect>"}),
                               images);
    // The pattern is named after the shape's id, which is what "url(#p)" refers to. A picture
    // takes precedence over a colour on the same v:fill, as the second drawing shows, and
    // on="false" makes the third ignore its colour and stay white.
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0],
              "<svg><svg height=\"5pt\" style=\"width:10pt;height:5pt\" width=\"10pt\"><defs><pattern "
              "height=\"30pt\" id=\"p\" patternUnits=\"userSpaceOnUse\" width=\"40pt\"><image fill=\"white\" "
              "height=\"5pt\" id=\"rId1\" stroke=\"black\" stroke-width=\"1pt\" width=\"10pt\" "
              "xlink:href=\"word/media/a.png\"></image></pattern></defs><rect fill=\"url(#p)\" "
              "fill-opacity=\"0.5\" height=\"5pt\" id=\"p\" stroke=\"black\" stroke-width=\"1pt\" "
              "width=\"10pt\"></rect></svg></svg>");
    // A target outside the package points at "word/" alone.
    EXPECT_EQ(fills[1],
              "<svg><svg height=\"2\" style=\"position:absolute;z-index:\" width=\"1\"><defs><pattern "
              "height=\"20pt\" id=\"q\" patternUnits=\"userSpaceOnUse\" width=\"20pt\" x=\"1pt\" y=\"2pt\"><image "
              "fill=\"white\" id=\"rId2\" stroke=\"black\" stroke-width=\"1pt\" xlink:href=\"word/\"></image>"
              "</pattern></defs><ellipse cx=\"1pt\" cy=\"2pt\" fill=\"url(#q)\" id=\"q\" stroke=\"black\" "
              "stroke-width=\"1pt\"></ellipse></svg></svg>");
    EXPECT_EQ(fills[2], "<svg><svg><rect fill=\"white\" stroke=\"black\" stroke-width=\"1pt\"></rect></svg></svg>");
}

TEST_F(VmlConvert, ShapeStyleFillsStrokesAndWidths)
{
    // Setting filled or stroked to "f" brings back white and black and, for strokes, drops the
    // width; filled="false" keeps the given colour. An ellipse is placed by its centre: left 10 +
    // 20 / 2 = 20pt, top 10 + 10 / 2 = 15pt, with radii of 10pt and 5pt. Inside a group the stroke
    // is scaled to the coordinate space: 21600 / 100 = 216 and 21600 / 50 = 432 average to 324.
    // That takes both sizes, so a group without a height leaves its line without a width.
    const struct {
        const char* vml;  // the innermost first element is styled
        const char16_t* drawing;
        const char* result;
    } cases[] = {
        {"<v:rect fillcolor=\"#FF0000\" filled=\"f\" strokecolor=\"red\" stroked=\"f\"/>", u"rect",
         "<rect fill=\"white\" stroke=\"black\"></rect>"},
        {"<v:rect id=\"a\" fillcolor=\"#FF0000\" strokecolor=\"#0000FF\" strokeweight=\"2pt\" filled=\"false\"/>",
         u"rect", "<rect fill=\"red\" id=\"a\" stroke=\"blue\" stroke-width=\"2pt\"></rect>"},
        {"<v:rect style=\"margin-left:10pt;margin-top:20pt;rotation:30;flip:x\"/>", u"rect",
         "<rect fill=\"white\" stroke=\"black\" stroke-width=\"1pt\" transform=\"translate(13.3 26.6) rotate(30) "
         "translate(-13.3 -26.6) scale(-1, 1) translate(-4.9, 20), translate(-10, -20)\"></rect>"},
        {"<v:shape style=\"rotation:45;flip:y\"/>", u"path",
         "<path fill=\"white\" stroke=\"black\" stroke-width=\"1pt\" transform=\"rotate(45 10800 10800) scale(1, -1) "
         "translate(21600 0) translate(-21600 -21600)\"></path>"},
        {"<v:oval style=\"left:10pt;top:10pt;width:20pt;height:10pt;rotation:90\"/>", u"ellipse",
         "<ellipse cx=\"20pt\" cy=\"15pt\" fill=\"white\" height=\"10pt\" rx=\"10pt\" ry=\"5pt\" stroke=\"black\" "
         "stroke-width=\"1pt\" transform=\"rotate(90)\" width=\"20pt\"></ellipse>"},
        {"<v:oval/>", u"ellipse",
         "<ellipse cx=\" \" cy=\" \" fill=\"white\" stroke=\"black\" stroke-width=\"1pt\"></ellipse>"},
        {"<v:group style=\"width:100pt;height:50pt\" coordsize=\"1000,1000\"><v:line strokeweight=\"9pt\" "
         "stroked=\"f\"/></v:group>",
         u"line", "<line fill=\"white\" stroke=\"black\" stroke-width=\"150pt\"></line>"},
        {"<v:group style=\"width:100pt\" coordsize=\"1000,1000\"><v:line/></v:group>", u"line",
         "<line fill=\"white\" stroke=\"black\"></line>"},
        {"<v:group coordsize=\"1000\" style=\"width:1pt;height:1pt\"><v:line/></v:group>", u"line",
         "<line fill=\"white\" stroke=\"black\"></line>"},
        {"<v:group><v:rect style=\"width:100pt;height:50pt\" strokeweight=\"1pt\"/></v:group>", u"rect",
         "<rect fill=\"white\" height=\"50pt\" stroke=\"black\" stroke-width=\"324pt\" width=\"100pt\"></rect>"},
        {"<v:group><v:rect style=\"width:0pt\" stroked=\"f\"/></v:group>", u"rect",
         "<rect fill=\"white\" stroke=\"black\" width=\"0pt\"></rect>"},
    };
    for (const auto& c : cases) {
        // Only the innermost element is styled, but it stays attached to its ancestors, because an
        // enclosing v:group changes how the stroke width is worked out.
        DOMElement* e = Element(c.vml);
        while (e->getFirstElementChild()) e = e->getFirstElementChild();
        // A DOM node belongs to the document that made it, so the drawing is created by the owner
        // of the VML element.
        EXPECT_EQ(Dump(ApplyShapeStyle(e->getAttributes(), e, e->getOwnerDocument()->createElement(c.drawing))),
                  c.result)
            << c.vml;
    }
}

TEST_F(VmlConvert, StrokesDashesAndArrows)
{
    // Known dash names become lengths and a list such as "5 3 1 3" gets commas; names are matched
    // with their case, so "Dash" passes through as it is. For the path with a weight of 2 the
    // lengths are multiplied, 4,2 turning into 8,4, and a blank follows. Marker references end in
    // the shape's id, or in nothing when it has none. With stroked="f" the width of a v:stroke is
    // ignored while its arrow is still set, and on="false" leaves the default of 1pt.
    const struct {
        const char* picture;
        const char* drawing;
        const char* attribute;
        const char* value;
    } cases[] = {
        {"<v:rect><v:stroke dashstyle=\"dash\"/></v:rect>", "rect", "stroke-dasharray", "4,2"},
        {"<v:shape path=\"m,l1,1e\" strokeweight=\"2\"><v:stroke dashstyle=\"dash\"/></v:shape>", "path",
         "stroke-dasharray", "8,4 "},
        {"<v:shape path=\"m,l1,1e\"><v:stroke linestyle=\"dot\"/></v:shape>", "path", "stroke-dasharray", "1,2 "},
        {"<v:rect><v:stroke dashstyle=\"5 3 1 3\"/></v:rect>", "rect", "stroke-dasharray", "5,3,1,3"},
        {"<v:rect><v:stroke dashstyle=\"solid\"/></v:rect>", "rect", "stroke-dasharray", "solid"},
        {"<v:rect><v:stroke dashstyle=\"Dash\"/></v:rect>", "rect", "stroke-dasharray", "Dash"},
        {"<v:rect id=\"a\"><v:stroke startarrow=\"none\"/></v:rect>", "rect", "marker-start", "url(#ArrowStarta)"},
        {"<v:rect><v:stroke endarrow=\"block\"/></v:rect>", "rect", "marker-end", "url(#ArrowEnd)"},
        {"<v:rect><v:stroke strokecolor=\"#FF0000\" strokeweight=\"3pt\" opacity=\"0.5\" joinstyle=\"round\" "
         "endcap=\"flat\" miterlimit=\"8\"/></v:rect>",
         "rect", "stroke", "red"},
        {"<v:rect><v:stroke strokeweight=\"3pt\"/></v:rect>", "rect", "stroke-width", "3pt"},
        {"<v:rect><v:stroke joinstyle=\"round\"/></v:rect>", "rect", "stroke-linejoin", "round"},
        {"<v:rect><v:stroke endcap=\"flat\"/></v:rect>", "rect", "stroke-linecap", "flat"},
        {"<v:rect><v:stroke opacity=\"0.5\" miterlimit=\"8\"/></v:rect>", "rect", "stroke-opacity", "0.5"},
        {"<v:rect><v:stroke opacity=\"0.5\" miterlimit=\"8\"/></v:rect>", "rect", "stroke-miterlimit", "8"},
        {"<v:rect stroked=\"f\"><v:stroke strokeweight=\"3pt\" endarrow=\"x\"/></v:rect>", "rect", "marker-end",
         "url(#ArrowEnd)"},
        {"<v:rect stroked=\"f\"><v:stroke strokeweight=\"3pt\"/></v:rect>", "rect", "stroke-width", "(none)"},
        {"<v:rect><v:stroke on=\"false\" strokeweight=\"3pt\"/></v:rect>", "rect", "stroke-width", "1pt"},
        {"<v:rect><v:fill on=\"t\" color=\"red\"/></v:rect>", "rect", "fill", "red"},
        {"<v:rect filled=\"f\"><v:fill color=\"red\"/></v:rect>", "rect", "fill", "white"},
        {"<v:rect><v:fill opacity=\"0.5\"/></v:rect>", "rect", "fill-opacity", "0.5"},
        {"<v:rect><v:fill opacity=\"52429f\"/></v:rect>", "rect", "fill-opacity", "0.5"},
    };
    for (const auto& c : cases) {
        DOMDocument* d = Pictures({c.picture});
        ConvertVmlPictures({}, d);
        // The first element of that name is taken, so each picture has to hold just one drawing of
        // the kind it asks about. The assertion guards the index that follows.
        const ElementList found = Select(d, std::string("//") + c.drawing);
        ASSERT_FALSE(found.empty()) << c.picture;
        EXPECT_EQ(Attr(found[0], c.attribute), c.value) << c.picture;
    }
}

TEST_F(VmlConvert, TextBoxLayout)
{
    // Calls the text box conversion directly on a document that hasn't been converted, so
    // positions can be checked without the shape around them. The shape argument is an open v:rect
    // start tag, which the lambda closes itself.
    const auto layout = [&](const std::string& shape, const std::string& paragraphs, const char* width,
                            const std::string& before = "") {
        DOMDocument* d = Pictures(
            {shape + "<v:textbox><w:txbxContent>" + paragraphs + "</w:txbxContent></v:textbox></v:rect>"}, before);
        DOMElement* box = Select(d, "//v:textbox").at(0);
        DOMElement* target = d->createElement(u"rect");
        // A null width leaves the attribute off the target, which differs from an empty or zero
        // one.
        if (width) target->setAttribute(u"width", NarrowToDom(width).c_str());
        // The conversion delivers its text element through this shared pointer and not as a return
        // value. Clearing it first keeps the text of the previous layout from being dumped as this
        // one's result.
        VmlCurrentParent() = nullptr;
        ConvertVmlTextBox(box->getAttributes(), target, box, box->getParentNode()->getAttributes());
        return Dump(VmlCurrentParent());
    };
    const auto p = [](const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; };
    // Both offsets move in by 20, from 50 to 70 and from 20 to 40, and the tspan's x is a tenth of
    // the text's, 70 / 10 = 7.
    EXPECT_EQ(layout("<v:rect style=\"margin-left:50pt;margin-top:20pt;width:100pt\">", p("Hello"), "100pt"),
              "<text x=\"70\" y=\"40\"><tspan x=\"7\" y=\"40\">Hello</tspan></text>");
    // At a width of 100 a line holds 20 characters, so thirty break into 20 and 10. The different
    // letters show where the break falls. Wrapped lines lie 15 apart, at 0 and 15, and the next
    // paragraph follows at 45.
    const std::string thirty = std::string(20, 'a') + std::string(10, 'b');
    EXPECT_EQ(layout("<v:rect style=\"top:0pt\">", p(thirty) + p("ab"), "100"),
              "<text y=\"0pt\"><tspan x=\"0\" y=\"0\">" + std::string(20, 'a') + "</tspan><tspan x=\"0\" y=\"15\">" +
                  std::string(10, 'b') + "</tspan><tspan y=\"45\">ab</tspan></text>");
    // An empty paragraph produces no tspan but still takes up a line, which pushes the next text
    // down to 15.
    EXPECT_EQ(layout("<v:rect style=\"top:0pt\">", "<w:p/>" + p("x"), "100"),
              "<text y=\"0pt\"><tspan y=\"15\">x</tspan></text>");
    // No width: one character per line instead of an endless loop.
    EXPECT_EQ(layout("<v:rect>", p("abc"), nullptr),
              "<text><tspan x=\"0\" y=\"0\">a</tspan><tspan x=\"0\" y=\"15\">b</tspan><tspan x=\"0\" y=\"30\">c"
              "</tspan><tspan x=\"0\" y=\"45\"></tspan></text>");
    // The smallest 32-bit integer has no positive counterpart, so it is a likely value to upset
    // width arithmetic. It has to behave exactly like a missing width, one character per line, and
    // finish.
    EXPECT_EQ(layout("<v:rect>", p("abc"), "-2147483648"), layout("<v:rect>", p("abc"), nullptr));
    EXPECT_EQ(layout("<v:rect style=\"left:10pt;top:10pt;width:50pt\" MSO-rotate=\"x\">", p("a"), "100"),
              "<text x=\"20\" y=\"20\"><tspan x=\"2\" y=\"20\">a</tspan></text>");
    // With no paragraphs there is nothing to lay out: the offsets are copied with their units,
    // without the shift of 20 seen above, and the text is anchored in the middle.
    EXPECT_EQ(layout("<v:rect style=\"left:10pt;top:10pt\">", "", "100"),
              "<text text-anchor=\"middle\" x=\"10pt\" y=\"10pt\"></text>");

    // A picture in a table cell: no body paragraph holds a text box.
    DOMDocument* d = Parse(
        "<w:document xmlns:w=\"w\" xmlns:v=\"v\"><w:body><w:tbl><w:tr><w:tc><w:p><w:r><w:pict><v:rect>"
        "<v:textbox><w:txbxContent>" +
        p("Hi") + p("there") +
        "</w:txbxContent></v:textbox></v:rect></w:pict>"
        "</w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>");
    ConvertVmlPictures({}, d);
    // The paragraphs are run together as plain text without tspans, "Hi" and "there" becoming
    // "Hithere", and the text stays at 0,0.
    EXPECT_EQ(Dump(Select(d, "//div").at(0)),
              "<div><svg><svg><rect fill=\"white\" stroke=\"black\" stroke-width=\"1pt\"></rect><text "
              "text-anchor=\"middle\" x=\"0\" y=\"0\">Hithere</text></svg></svg></div>");

    // Two shapes of one picture each place their own text.
    const auto two = Convert(
        Pictures({"<v:rect style=\"width:100pt\"><v:textbox><w:txbxContent>" + p("one") +
                  "</w:txbxContent></v:textbox></v:rect><v:oval style=\"width:100pt\"><v:textbox><w:txbxContent>" +
                  p("two") + "</w:txbxContent></v:textbox></v:oval>"}));
    // Both shapes share one pointer for the current text, so a value left by the first would mix
    // the two. Each nested svg must hold its own drawing followed by its own text.
    ASSERT_EQ(two.size(), 1u);
    EXPECT_EQ(two[0],
              "<svg><svg style=\"width:100pt\" width=\"100pt\"><rect fill=\"white\" stroke=\"black\" "
              "stroke-width=\"1pt\" width=\"100pt\"></rect><text x=\"0\" y=\"0\"><tspan>one</tspan></text></svg>"
              "<svg height=\"0\" style=\"position:absolute;z-index:\" width=\"100pt\"><ellipse cx=\" \" cy=\" \" "
              "fill=\"white\" rx=\"50pt\" stroke=\"black\" stroke-width=\"1pt\" width=\"100pt\"></ellipse>"
              "<text x=\"0\" y=\"0\"><tspan>two</tspan></text></svg></svg>");
}

TEST_F(VmlConvert, ShapesPlacedWithTheirText)
{
    // For a rect the text sits 3 right and 1 below, 10,20 giving 13,21. For an oval the position
    // is cut to whole numbers, 5.9 giving 5, and a transform puts the text at 0,0. A v:shape gets
    // a second svg for its text, a copy of the viewport without its viewBox, so the text isn't
    // scaled with the path; the fill colour then lands on the first svg. The text's offset there
    // depends on the viewport's x: 250,70 gives 200,65 but 150,70 gives 150,80. A g as parent adds
    // a font size.
    const struct {
        const char* shape;
        const char* viewport;
        const char* parent;
        const char* drawing;
        const char* result;
    } cases[] = {
        {"<v:rect/>", "<svg/>", "<svg/>", "<rect x=\"10\" y=\"20\"/>",
         "<svg><svg><rect x=\"10\" y=\"20\"></rect><text x=\"13\" y=\"21\"></text></svg></svg>"},
        {"<v:oval/>", "<svg/>", "<svg/>", "<ellipse transform=\"rotate(3)\" x=\"9\"/>",
         "<svg><svg><ellipse transform=\"rotate(3)\" x=\"9\"></ellipse><text x=\"0\" y=\"0\"></text></svg></svg>"},
        {"<v:oval/>", "<svg/>", "<svg/>", "<ellipse x=\"5.9\" y=\"6\"/>",
         "<svg><svg><ellipse x=\"5.9\" y=\"6\"></ellipse><text x=\"5\" y=\"6\"></text></svg></svg>"},
        {"<v:shape/>", "<svg width=\"300pt\" height=\"100pt\" x=\"250\" y=\"70\" viewBox=\"0,0,1,1\"/>", "<svg/>",
         "<path/>",
         "<svg><svg height=\"100pt\" viewBox=\"0,0,1,1\" width=\"300pt\" x=\"250\" y=\"70\"><path></path></svg>"
         "<svg height=\"100pt\" width=\"300pt\" x=\"250\" y=\"70\"><text x=\"200\" y=\"65\"></text></svg></svg>"},
        {"<v:shape fillcolor=\"#FF0000\"/>", "<svg width=\"300pt\" height=\"100pt\" x=\"150\" y=\"70\"/>", "<svg/>",
         "<path/>",
         "<svg><svg fill=\"red\" height=\"100pt\" width=\"300pt\" x=\"150\" y=\"70\"><path></path></svg>"
         "<svg height=\"100pt\" width=\"300pt\" x=\"150\" y=\"70\"><text x=\"150\" y=\"80\"></text></svg></svg>"},
        {"<v:rect fillcolor=\"#FF0000\"/>", "<svg/>", "<g/>", "<rect/>",
         "<g><svg><rect fill=\"red\"></rect><text font-size=\"200\" x=\"0\" y=\"0\"></text></svg></g>"},
        {"<v:rect fillcolor=\"#FF0000\" filled=\"f\" stroked=\"f\"/>", "<svg/>", "<svg/>", "<rect/>",
         "<svg><svg><rect fill-opacity=\"0.0\" stroke-opacity=\"0\"></rect><text x=\"0\" y=\"0\"></text></svg></svg>"},
        {"<v:rect filled=\"f\"/>", "<svg/>", "<svg/>", "<rect/>",
         "<svg><svg><rect fill-opacity=\"0.0\"></rect><text x=\"0\" y=\"0\"></text></svg></svg>"},
        {"<v:rect fillcolor=\"#FF0000\" filled=\"false\"/>", "<svg/>", "<svg/>", "<rect/>",
         "<svg><svg><rect fill=\"red\"></rect><text x=\"0\" y=\"0\"></text></svg></svg>"},
    };
    for (const auto& c : cases) {
        DOMElement* shape = Element(c.shape);
        DOMDocument* d = shape->getOwnerDocument();
        // Nodes can't be appended across documents, so each parsed element is copied, with its
        // children, into the shape's document first.
        const auto make = [&](const char* xml) { return static_cast<DOMElement*>(d->importNode(Element(xml), true)); };
        DOMElement* parent = make(c.parent);
        // This shared pointer supplies the text to be placed. Placement moves the element into the
        // tree and sets attributes on it, so each case needs a fresh one.
        VmlCurrentParent() = d->createElement(u"text");
        PlaceShapeWithText(shape->getAttributes(), make(c.viewport), parent, make(c.drawing));
        EXPECT_EQ(Dump(parent), c.result) << c.shape << " " << c.drawing;
    }
}

TEST_F(VmlConvert, HostileDrawingsFinish)
{
    const auto started = std::chrono::steady_clock::now();
    // A walk that recursed through all 100000 levels could run out of stack, so this input fails
    // by crashing and not by a wrong string.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<v:group>";
    deep += "<v:rect/>";
    for (int i = 0; i < 100000; ++i) deep += "</v:group>";
    const auto nested = Convert(Pictures({deep}));
    ASSERT_EQ(nested.size(), 1u);
    // 64 levels of groups are followed, deeper content is passed over.
    size_t groups = 0;
    // These groups have no style or type, so each one that was followed shows up as a bare "<g>"
    // and counting the tags gives the depth reached.
    for (size_t at = nested[0].find("<g>"); at != std::string::npos; at = nested[0].find("<g>", at + 1)) ++groups;
    EXPECT_EQ(groups, 64u);

    // Shape types whose children name themselves twice are not expanded.
    const std::string type =
        "<v:shapetype id=\"s\" path=\"m,l1,1e\"><v:shape type=\"#s\"/><v:shape type=\"#s\"/>"
        "<v:stroke dashstyle=\"dot\"/></v:shapetype>";
    const auto selfish = Convert(Pictures({type + "<v:shape type=\"#s\"/>"}));
    ASSERT_EQ(selfish.size(), 1u);
    // The v:stroke comes after the two self-references, so finding its dashes shows that those
    // children are passed over while the rest of the type is still applied.
    EXPECT_NE(selfish[0].find("stroke-dasharray=\"1,2\""), std::string::npos) << selfish[0];

    // A w:pict inside a w:pict goes with the outer one.
    DOMDocument* d = Pictures({"<v:rect/><w:pict><v:oval/></w:pict>", "<v:line/>"});
    // There are three w:pict elements but two drawings. The inner one must neither get a drawing
    // of its own nor be visited after the outer one has been replaced.
    EXPECT_EQ(Convert(d).size(), 2u);
    EXPECT_TRUE(Select(d, "//w:pict").empty());
    // The limit covers the whole test, parsing included. It is wide enough for slow machines and
    // is there to catch work that grows out of proportion, not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}
