/*
 * Runs the DOCX preprocessing steps on small documents built from strings and compares the result
 * with expected ids, tag names and attributes. In the DOM tests, string helpers put the XML
 * together, Document or Parse turns it into a tree, a step works on that tree, and Select, Ids and
 * Attr read it back. The conversion steps change the tree they are given, so the table tests parse
 * a new document for each case. Expected values use the words of Attr: "(none)" stands for an
 * absent attribute, which differs from an empty one. The link and picture tests get their
 * relationships from Map, so they do not depend on ReadRelationships, which has a test of its own.
 */
#include "viewer/converters/docx_preprocess.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>

#include "viewer/converters/docx_numbering.h"
#include "viewer/converters/docx_pictures.h"
#include "viewer/converters/tests/docx_dom_support.h"

using namespace converter_test;
using namespace xercesc;

namespace {

// The empty classes give each group its own suite name. googletest runs the inherited suite setup
// and teardown once per suite, so Xerces is initialized and terminated again for each of them.
class DocxElementPaths : public DomTest {};
class DocxPreprocess : public DomTest {};
class DocxPictures : public DomTest {};
class DocxNumbering : public DomTest {};

// Fills the entries directly, in the order given. A nullopt target stands for a relationship that
// has an id but no target.
RelationshipMap Map(std::vector<std::pair<std::u16string, std::optional<std::u16string>>> entries)
{
    RelationshipMap map;
    map.entries = std::move(entries);
    return map;
}

TEST_F(DocxElementPaths, PathsFromAContext)
{
    // The root is itself a w:p, and a second w:p is nested in w:txbx, so the cases can tell the
    // context element, its children and its deeper descendants apart. One w:tab is a tab stop in
    // w:tabs and the others are tab characters in runs. The first a:graphicData is empty, so a
    // search that follows only the first match of a step would miss the fill.
    DOMDocument* d = Parse(
        "<w:p id=\"p0\"><w:pPr><w:tabs><w:tab id=\"stop\"/></w:tabs></w:pPr>"
        "<w:r id=\"r1\"><w:tab id=\"t1\"/><w:t>x</w:t><w:tab id=\"t2\"/></w:r>"
        "<w:txbx><w:p id=\"p1\"><w:r id=\"r2\"><w:tab id=\"t3\"/></w:r></w:p></w:txbx>"
        "<wp:inline id=\"in\"><a:graphic><a:graphicData id=\"empty\"/><a:graphicData><pic:pic><pic:blipFill id=\"fill\"/>"
        "</pic:pic></a:graphicData></a:graphic></wp:inline></w:p>");
    DOMElement* p = d->getDocumentElement();
    struct Case {
        const char* path;
        const char* ids;
    };
    // A path starting with "//" searches below the context and leaves the context out, so "//w:p"
    // finds p1 but not p0. Without "//" the first step names the context itself: "w:p/w:r/w:tab"
    // finds t1 and t2, while "w:r/w:tab" finds nothing because the context is a w:p. The t3 under
    // the nested paragraph is reached only by a "//" search. A trailing slash is ignored, and a
    // path without any step selects nothing.
    for (const Case& c : std::vector<Case>{
             {"//w:r/w:tab", "t1,t2,t3"},
             {"//w:tab", "stop,t1,t2,t3"},
             {"//w:p", "p1"},
             {"w:p/w:r/w:tab", "t1,t2"},
             {"w:r/w:tab", ""},
             {"//a:graphic/a:graphicData/pic:pic/pic:blipFill", "fill"},
             {"//w:r//w:tab/", "t1,t2,t3"},
             {"", ""},
             {"//", ""},
         })
        EXPECT_EQ(Ids(SelectElements(d, p, c.path)), c.ids) << c.path;
    // The first match is the first in document order, r1 before r2; no match gives a null pointer,
    // which Attr accepts.
    EXPECT_EQ(Attr(SelectFirstElement(d, p, "//w:r"), "id"), "r1");
    EXPECT_EQ(SelectFirstElement(d, p, "//w:none"), nullptr);
    DOMElement* inline_ = SelectFirstElement(d, p, "//wp:inline");
    EXPECT_EQ(Ids(SelectElements(d, inline_, "//a:graphic/a:graphicData/pic:pic/pic:blipFill")), "fill");

    // AttributeByName keeps a missing attribute apart from an empty one, while ElementAttribute
    // returns empty text for a missing one. Code that must tell the two apart needs the first.
    EXPECT_EQ(AttributeByName(p->getAttributes(), "missing"), std::nullopt);
    EXPECT_EQ(ElementAttribute(p, "missing"), u"");
    EXPECT_EQ(ElementAttribute(p, "id"), u"p0");
}

// A plain TEST without the DomTest fixture, so the conversions run here without the fixture having
// initialized Xerces.
TEST(DocxValueConversions, TextsAndNumbers)
{
    struct IntCase {
        const char* text;
        int32_t value;
    };
    // Parsing skips leading blanks, takes a sign and stops at the first character that does not
    // fit, so "12pt" gives 12 and "3.9" is cut to 3, not rounded to 4. Text without leading digits
    // gives 0. Values beyond 32 bits are clamped to the nearest limit instead of wrapping:
    // 99999999999 becomes 2147483647.
    for (const IntCase& c : std::vector<IntCase>{{"  7", 7},
                                                 {"+5", 5},
                                                 {"3.9", 3},
                                                 {"12pt", 12},
                                                 {"-3", -3},
                                                 {"", 0},
                                                 {"pt", 0},
                                                 {"99999999999", INT32_MAX},
                                                 {"-99999999999", INT32_MIN}})
        EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
    EXPECT_EQ(DomTextToInt(u" 42x"), 42);
    struct FloatCase {
        const char* text;
        float value;
    };
    // Units after the number are ignored as with integers. An exponent counts only when digits
    // follow it: "1e3" is 1000, but "2e" is read as 2 with the "e" left over.
    for (const FloatCase& c : std::vector<FloatCase>{{"0.5in", 0.5f},
                                                     {"1e3", 1000.0f},
                                                     {"-.5", -0.5f},
                                                     {"2e", 2.0f},
                                                     {"abc", 0.0f},
                                                     {"", 0.0f},
                                                     {" +7.25pt", 7.25f}})
        EXPECT_FLOAT_EQ(TextToFloat(c.text), c.value) << c.text;
    struct TextCase {
        float value;
        const char* text;
    };
    // The text has at most six significant digits: 123456 stays plain, while 1234567 needs seven
    // and turns into 1.23457e+006. Exponents are written with three digits, so a formatter that
    // writes two, as in "1e-05", would fail here.
    for (const TextCase& c : std::vector<TextCase>{{0.5f, "0.5"},
                                                   {100.0f, "100"},
                                                   {1234567.0f, "1.23457e+006"},
                                                   {0.00001f, "1e-005"},
                                                   {-2.5f, "-2.5"},
                                                   {123456.0f, "123456"}})
        EXPECT_EQ(FloatToText(c.value), c.text) << c.value;
    EXPECT_EQ(IntToText(-12), "-12");
    EXPECT_EQ(IntToDomText(305), u"305");
    // The last character lies outside the basic plane: four bytes in UTF-8 and a surrogate pair in
    // UTF-16. It survives the round trip only if both directions handle pairs.
    EXPECT_EQ(DomToNarrow(NarrowToDom("Grüße \xF0\x9F\x98\x80")), "Grüße \xF0\x9F\x98\x80");
    // The byte FF never occurs in valid UTF-8; it becomes one replacement character and the text
    // before it is kept.
    EXPECT_EQ(NarrowToDom("a\xFF"), u"a\uFFFD");

    std::vector<std::string> pieces;
    // Empty pieces are dropped, both between the two slashes and after the last one, so "a//b/"
    // gives two pieces and not four.
    SplitText("a//b/", "/", pieces);
    EXPECT_EQ(pieces, (std::vector<std::string>{"a", "b"}));
    // Emptied first, so that the next check sees only what the second call adds.
    pieces.clear();
    SplitText("", "/", pieces);
    EXPECT_TRUE(pieces.empty());
}

TEST_F(DocxPreprocess, HyperlinksBecomeHlinkElements)
{
    struct Case {
        const char* what;
        RelationshipMap map;
        const char* kinds;  // tag names of the two links after the step
        const char* dest;   // w:dest of the first
    };
    // A link is converted only when its id leads to a target. An unknown id and an id with a
    // nullopt target both leave the element as it was, without w:dest.
    const std::vector<Case> cases = {
        {"two links of one id", Map({{u"h1", u"http://example.com/a?b=1&c=2"}}), "w:hlink,w:hlink",
         "http://example.com/a?b=1&c=2"},
        {"no hyperlink relationships", Map({}), "w:hyperlink,w:hyperlink", "(none)"},
        {"an id without target", Map({{u"h1", std::nullopt}}), "w:hyperlink,w:hyperlink", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first two links share one id, so both must be converted and a step that stops after
        // the first match fails. The third has only an anchor and no r:id.
        DOMDocument* d = Document(
            "<w:p><w:hyperlink r:id=\"h1\" w:history=\"1\"><w:r><w:t>one</w:t></w:r><w:r><w:t>two</w:t></w:r></w:hyperlink>"
            "<w:hyperlink r:id=\"h1\"><w:r><w:t>three</w:t></w:r></w:hyperlink>"
            "<w:hyperlink w:anchor=\"mark\"><w:r><w:t>inner</w:t></w:r></w:hyperlink></w:p>");
        ConvertHyperlinks(d, c.map);
        DOMElement* p = Select(d, "//w:body/w:p").front();
        // Gathered after the conversion, since the step may put new elements in place of the old
        // ones. The count and order show that each link keeps its position in the paragraph.
        ElementList children;
        for (DOMElement* e = p->getFirstElementChild(); e; e = e->getNextElementSibling()) children.push_back(e);
        ASSERT_EQ(children.size(), 3u);
        EXPECT_EQ(DomToNarrow(children[0]->getTagName()) + "," + DomToNarrow(children[1]->getTagName()), c.kinds);
        EXPECT_EQ(Attr(children[0], "w:dest"), c.dest);
        EXPECT_EQ(DomToNarrow(children[2]->getTagName()), "w:hyperlink");  // a bookmark link stays
        // Conversion must keep what the link carried: its other attributes, the r:id it was
        // resolved from, and both runs in order, which read together as "onetwo".
        if (std::string(c.kinds) == "w:hlink,w:hlink") {
            EXPECT_EQ(Attr(children[0], "w:history"), "1");
            EXPECT_EQ(Attr(children[0], "r:id"), "h1");
            EXPECT_EQ(DomToNarrow(children[0]->getTextContent()), "onetwo");
            EXPECT_EQ(Attr(children[1], "w:dest"), c.dest);
        }
    }
}

TEST_F(DocxPreprocess, TabStopsCoverPageAndRunClass)
{
    // The first paragraph has two stops and three tabs in two runs, the second has a tab but no
    // stops, and the third has a stop without w:val and its only tab in the second run. The w:sdt
    // has a w:sdtContent, which matters for the cover page. The footer goes in beside w:body, not
    // inside it.
    DOMDocument* d = Document(
        "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"2880\"/><w:tab w:val=\"right\" w:pos=\"9000\"/></w:tabs></w:pPr>"
        "<w:r><w:tab id=\"a\"/><w:tab id=\"b\"/></w:r><w:r><w:tab id=\"c\"/></w:r></w:p>"
        "<w:p><w:r><w:tab id=\"d\"/></w:r></w:p>"
        "<w:p><w:pPr><w:tabs><w:tab w:pos=\"100\"/></w:tabs></w:pPr><w:r><w:lastRenderedPageBreak id=\"b1\"/></w:r>"
        "<w:r><w:tab id=\"e\"/><w:lastRenderedPageBreak id=\"b2\"/></w:r></w:p><w:sdt><w:sdtContent/></w:sdt>",
        "<w:ftr><w:p><w:r id=\"footer\"/></w:p></w:ftr>");
    // The three steps can share one document because the attributes checked for each of them are
    // different.
    CopyTabStops(d);
    MarkCoverPage(d);
    MarkRunTextClass(d);
    struct Tab {
        const char* id;
        const char* pos;
        const char* val;
    };
    // The parent w:r in the path leaves out the stop definitions, which are also named w:tab but
    // sit in w:tabs.
    ElementList tabs = Select(d, "//w:r/w:tab");
    ASSERT_EQ(tabs.size(), 5u);
    // In document order, since the loop pairs the lists by index; the size check above keeps that
    // index in range. Only the first tab of a paragraph receives a stop, and only the first stop:
    // a gets 2880 and left, while b and c get nothing although a stop at 9000 exists. For e the
    // stop has no w:val, so the attribute is written empty and not left out.
    const std::vector<Tab> expected = {{"a", "2880", "left"},
                                       {"b", "(none)", "(none)"},
                                       {"c", "(none)", "(none)"},
                                       {"d", "(none)", "(none)"},
                                       {"e", "100", ""}};
    for (size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(Attr(tabs[i], "id"), expected[i].id);
        EXPECT_EQ(Attr(tabs[i], "w:pos"), expected[i].pos) << expected[i].id;
        EXPECT_EQ(Attr(tabs[i], "w:val"), expected[i].val) << expected[i].id;
    }
    ElementList breaks = Select(d, "//w:lastRenderedPageBreak");
    ASSERT_EQ(breaks.size(), 2u);
    // The three values are joined into one text: "yes", "1" and "1" read "yes11". Only the first
    // page break of the document is marked.
    EXPECT_EQ(Attr(breaks[0], "Coverpage") + Attr(breaks[0], "colNum") + Attr(breaks[0], "pageNum"), "yes11");
    EXPECT_EQ(Attr(breaks[1], "Coverpage"), "(none)");
    for (DOMElement* r : Select(d, "//w:r")) EXPECT_EQ(Attr(r, "textClass"), "hAnsiText");
    // Two runs in the first paragraph, one in the second, two in the third and one in the footer.
    // The count also keeps the loop above from passing on an empty list.
    EXPECT_EQ(Select(d, "//w:r").size(), 6u);  // the footer's run included

    // This w:sdt has no w:sdtContent, and the break stays unmarked; a w:sdt alone does not make a
    // cover page.
    DOMDocument* plain = Document("<w:p><w:r><w:lastRenderedPageBreak/></w:r></w:p><w:sdt/>");
    MarkCoverPage(plain);
    EXPECT_EQ(Attr(Select(plain, "//w:lastRenderedPageBreak").front(), "Coverpage"), "(none)");
}

TEST_F(DocxPreprocess, RelationshipsOfOneType)
{
    // Holds two images under the same id, an image without a target, a hyperlink, and a type that
    // only begins with the image type. The last one must not be read, so types are compared whole
    // and not by prefix.
    DOMDocument* rels = Parse(std::string("<Relationships>"
                                          "<Relationship Id=\"i1\" Type=\"") +
                              kImageRelationshipType +
                              "\" Target=\"media/a.png\"/>"
                              "<Relationship Id=\"h1\" Type=\"" +
                              kHyperlinkRelationshipType +
                              "\" Target=\"http://x/\" TargetMode=\"External\"/>"
                              "<Relationship Id=\"i2\" Type=\"" +
                              kImageRelationshipType +
                              "\"/>"
                              "<Relationship Id=\"i1\" Type=\"" +
                              kImageRelationshipType +
                              "\" Target=\"media/b.png\"/>"
                              "<Relationship Id=\"x\" Type=\"" +
                              kImageRelationshipType + "x\" Target=\"no\"/></Relationships>");
    RelationshipMap images, links;
    ReadRelationships(rels, images, kImageRelationshipType);
    ReadRelationships(rels, links, kHyperlinkRelationshipType);
    // Both i1 entries and the i2 without a target are stored, which makes three; duplicates are
    // not merged.
    EXPECT_EQ(images.entries.size(), 3u);
    // With a repeated id the first entry wins, so media/b.png is never returned.
    EXPECT_EQ(images.Lookup(u"i1"), u"media/a.png");
    // Lookup gives nullopt both for a stored id without a target and for an id that is not there,
    // so callers cannot tell i2 from x.
    EXPECT_EQ(images.Lookup(u"i2"), std::nullopt);
    EXPECT_EQ(images.Lookup(u"x"), std::nullopt);
    EXPECT_EQ(links.Lookup(u"h1"), u"http://x/");
}

// Builds a paragraph with one inline picture. `fill` is placed inside the start tag of
// pic:blipFill, so an attribute passed there needs a leading blank; the other arguments are whole
// elements.
std::string Drawing(const std::string& blip, const std::string& extent = "", const std::string& docPr = "",
                    const std::string& fill = "")
{
    return "<w:p><w:r id=\"run\"><w:drawing><wp:inline>" + extent + docPr +
           "<a:graphic><a:graphicData><pic:pic><pic:blipFill" + fill + ">" + blip +
           "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

TEST_F(DocxPictures, DrawingMlPictures)
{
    // Embedded targets are resolved from the word folder: media/image1.png becomes
    // word/media/image1.png. The target "../../secret.png" climbs one level out of word and
    // another out of the package. A leading slash starts at the package root, so /word/media/r.png
    // becomes word/media/r.png.
    const RelationshipMap images = Map({{u"e1", u"media/image1.png"},
                                        {u"l1", u"http://example.com/p.png"},
                                        {u"out", u"../../secret.png"},
                                        {u"root", u"/word/media/r.png"}});
    const RelationshipMap links = Map({{u"h1", u"http://example.com/"}});
    const std::string click = "<wp:docPr><a:hlinkClick r:id=\"h1\" tgtFrame=\"_blank\" tooltip=\"Tip\"/></wp:docPr>";
    struct Case {
        const char* what;
        std::string body;
        const char* result;  // the tag that replaced w:drawing in the run
        const char* src;
        const char* width;
        const char* href;
    };
    // An extent of 914400 EMU, one inch, is expected as 95; without an extent there are no size
    // attributes. An embedded id wins over a linked one, and its click link is then not used. If
    // the embedded id cannot be resolved inside the package, w:drawing stays. A linked picture
    // uses its target unchanged, gets an "a" around it when there is a click, and still becomes an
    // img, without src, when its id is unknown. A missing blip ends the same way.
    const std::vector<Case> cases = {
        {"an inch square", Drawing("<a:blip r:embed=\"e1\"/>", "<wp:extent cx=\"914400\" cy=\"914400\"/>"), "img",
         "word/media/image1.png", "95", "(none)"},
        {"embedded over linked", Drawing("<a:blip r:embed=\"e1\" r:link=\"l1\"/>", "", click), "img",
         "word/media/image1.png", "(none)", "(none)"},
        {"linked with a click", Drawing("<a:blip r:link=\"l1\"/>", "", click), "a", "http://example.com/p.png",
         "(none)", "http://example.com/"},
        {"an unknown embedded id", Drawing("<a:blip r:embed=\"nope\"/>"), "w:drawing", "(none)", "(none)", "(none)"},
        {"an embedded target outside the package", Drawing("<a:blip r:embed=\"out\"/>"), "w:drawing", "(none)",
         "(none)", "(none)"},
        {"an absolute embedded target", Drawing("<a:blip r:embed=\"root\"/>"), "img", "word/media/r.png", "(none)",
         "(none)"},
        {"an unknown linked id", Drawing("<a:blip r:link=\"nope\"/>"), "img", "(none)", "(none)", "(none)"},
        {"no blip", Drawing(""), "img", "(none)", "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DOMDocument* d = Document(c.body);
        ConvertPictures(d, images, links);
        DOMElement* run = Select(d, "//w:r").front();
        DOMElement* result = run->getFirstElementChild();
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(DomToNarrow(result->getTagName()), c.result);
        // With a click link the img is the child of the "a"; otherwise it is the result itself.
        DOMElement* img = DomToNarrow(result->getTagName()) == "a" ? result->getFirstElementChild() : result;
        // A drawing left in place has no img, so the checks below do not apply.
        if (DomToNarrow(result->getTagName()) == "w:drawing") continue;
        EXPECT_EQ(Attr(img, "xmlns"), "http://www.w3.org/1999/xhtml");
        EXPECT_EQ(Attr(img, "src"), c.src);
        EXPECT_EQ(Attr(img, "width"), c.width);
        // Compared with the width on purpose: the only case with an extent is square, and in the
        // others both attributes are absent.
        EXPECT_EQ(Attr(img, "height"), c.width);
        EXPECT_EQ(Attr(result, "href"), c.href);
        // Only the range of the id is fixed, not its value, so no other check may rely on a
        // particular number.
        const int id = TextToInt(Attr(img, "id"));
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 32767);
        EXPECT_EQ(Attr(img, "alt"), "(none)");
        if (std::string(c.result) == "a") {
            EXPECT_EQ(Attr(result, "target"), "_blank");
            EXPECT_EQ(Attr(result, "title"), "Tip");
            // The namespace is declared on the img and not on the "a" around it.
            EXPECT_EQ(Attr(result, "xmlns"), "(none)");
        }
    }
}

TEST_F(DocxPictures, VmlPicturesAndFills)
{
    // Three variants: a picture whose image is known, a picture with only a fill of unknown id,
    // and an object with a known fill but an image of unknown id.
    const std::string body =
        "<w:p><w:r><w:pict id=\"p1\"><v:shape id=\"s1\" style=\"width:10pt\"><v:imagedata r:id=\"e1\"/></v:shape>"
        "</w:pict></w:r><w:r><w:pict id=\"p2\"><v:shape><v:fill r:id=\"nope\"/></v:shape></w:pict></w:r>"
        "<w:r><w:object id=\"o1\"><v:shape><v:fill r:id=\"e1\"/><v:imagedata r:id=\"gone\"/></v:shape></w:object></w:r></w:p>";
    DOMDocument* d = Document(body);
    ConvertPictures(d, Map({{u"e1", u"media/image1.png"}}), Map({}));
    ElementList runs = Select(d, "//w:r");
    ASSERT_EQ(runs.size(), 3u);
    DOMElement* img = runs[0]->getFirstElementChild();
    EXPECT_EQ(DomToNarrow(img->getTagName()), "img");
    // The img takes id and style from the v:shape, not the id of the w:pict. The size stays in the
    // style text, so no width attribute is written.
    EXPECT_EQ(Attr(img, "id"), "s1");
    EXPECT_EQ(Attr(img, "style"), "width:10pt");
    EXPECT_EQ(Attr(img, "src"), "word/media/image1.png");
    EXPECT_EQ(Attr(img, "width"), "(none)");
    EXPECT_EQ(Attr(runs[1]->getFirstElementChild(), "id"), "p2");  // no imagedata: stays
    // A fill gets its src even when its id is unknown. The missing target adds nothing to the
    // folder, which leaves "word/".
    EXPECT_EQ(Attr(Select(d, "//v:fill")[0], "src"), "word/");
    // The object stays, since its image id leads nowhere, yet the fill inside it is still
    // resolved.
    EXPECT_EQ(Attr(runs[2]->getFirstElementChild(), "id"), "o1");
    EXPECT_EQ(Attr(Select(d, "//v:fill")[1], "src"), "word/media/image1.png");

    // Without image relationships nothing is touched.
    DOMDocument* untouched = Document(body + Drawing("<a:blip r:embed=\"e1\"/>"));
    ConvertPictures(untouched, Map({}), Map({}));
    EXPECT_EQ(Select(untouched, "//w:drawing").size(), 1u);
    // This is the check that shows the step does nothing with an empty map: a mere unknown id
    // would have left "word/" here, as it did above, whereas the drawing would have stayed in
    // either case.
    EXPECT_EQ(Attr(Select(untouched, "//v:fill")[0], "src"), "(none)");
}

std::string Numbering(const std::string& inside) { return "<w:numbering>" + inside + "</w:numbering>"; }
std::string Level(const char* ilvl, const char* format)
{
    return std::string("<w:lvl w:ilvl=\"") + ilvl + "\"><w:numFmt w:val=\"" + format + "\"/></w:lvl>";
}
// The children of w:numPr are passed as text, so a case controls which are present and in what
// order.
std::string ListParagraph(const std::string& numPr)
{
    return "<w:p><w:pPr><w:numPr>" + numPr + "</w:numPr></w:pPr></w:p>";
}

TEST_F(DocxNumbering, BulletLevels)
{
    // Definition 7 has a bullet at level 0 and a decimal number at level 1. The closing tag must
    // remain the last 16 characters, because the style link case cuts exactly that many off to add
    // an element before closing it again.
    const std::string bulletDefinition =
        "<w:abstractNum w:abstractNumId=\"7\">" + Level("0", "bullet") + Level("1", "decimal") + "</w:abstractNum>";
    struct Case {
        const char* what;
        std::string body;
        std::string numbering;
        const char* marks;  // isBullet of each w:ilvl in order
    };
    // A level is followed from w:numId to w:num, then to the w:abstractNum and its level. In the
    // first case 3 leads to 7, where level 0 is a bullet and level 1 is not, hence "true,(none)".
    // An override replaces the level of the definition or adds one it lacks, such as 5. The style
    // link case goes further: 4 leads to 8, which has only the link name "Bullets", and that name
    // leads back to 7. A chain that breaks, at a missing w:num or at definition 99, leaves the
    // level unmarked.
    const std::vector<Case> cases = {
        {"a bullet level",
         ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/>") +
             ListParagraph("<w:ilvl w:val=\"1\"/><w:numId w:val=\"3\"/>"),
         Numbering(bulletDefinition + "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/></w:num>"), "true,(none)"},
        {"an override to decimal", ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/>"),
         Numbering(bulletDefinition +
                   "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/><w:lvlOverride w:ilvl=\"0\">" +
                   Level("0", "decimal") + "</w:lvlOverride></w:num>"),
         "(none)"},
        {"an override adding a bullet level", ListParagraph("<w:ilvl w:val=\"5\"/><w:numId w:val=\"3\"/>"),
         Numbering(bulletDefinition +
                   "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/><w:lvlOverride w:ilvl=\"5\">" +
                   Level("5", "bullet") + "</w:lvlOverride></w:num>"),
         "true"},
        {"w:ins last in w:numPr", ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/><w:ins/>"),
         Numbering(bulletDefinition + "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/></w:num>"), "(none)"},
        {"no w:num at all", ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/>"), Numbering(bulletDefinition),
         "(none)"},
        {"a style link", ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"4\"/>"),
         Numbering(bulletDefinition.substr(0, bulletDefinition.size() - 16) +
                   "<w:styleLink w:val=\"Bullets\"/></w:abstractNum>" +
                   "<w:abstractNum w:abstractNumId=\"8\"><w:numStyleLink w:val=\"Bullets\"/></w:abstractNum>" +
                   "<w:num w:numId=\"4\"><w:abstractNumId w:val=\"8\"/></w:num>"),
         "true"},
        {"an unknown definition", ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/>"),
         Numbering(bulletDefinition + "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"99\"/></w:num>"), "(none)"},
        {"paragraph styles are marked too", "",
         "<w:styles><w:style>" + ListParagraph("<w:ilvl w:val=\"0\"/><w:numId w:val=\"3\"/>") +
             "</w:style></w:styles>" +
             Numbering(bulletDefinition + "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/></w:num>"),
         "true"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DOMDocument* d = Document(c.body, c.numbering);
        MarkBulletLevels(d);
        std::string marks;
        // Searches the whole document, so levels in w:styles count as well. Those in w:numbering
        // do not, because there w:ilvl is an attribute and not an element. Unmarked levels add
        // "(none)", so the text also fixes how many levels there are.
        for (DOMElement* ilvl : Select(d, "//w:numPr/w:ilvl"))
            marks += (marks.empty() ? "" : ",") + Attr(ilvl, "isBullet");
        EXPECT_EQ(marks, c.marks);
    }
    // Without w:ilvl nothing is marked, whatever the w:numId.
    DOMDocument* d =
        Document(ListParagraph("<w:numId w:val=\"3\"/>"),
                 Numbering(bulletDefinition + "<w:num w:numId=\"3\"><w:abstractNumId w:val=\"7\"/></w:num>"));
    MarkBulletLevels(d);
    EXPECT_EQ(Attr(Select(d, "//w:numPr/w:numId").front(), "isBullet"), "(none)");
}

}  // namespace
