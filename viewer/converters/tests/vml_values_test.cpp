// Colours, style properties, transforms, formulas and path data of the VML
// drawing converter, as tables of exact texts.
#include <gtest/gtest.h>

#include <functional>

#include "viewer/converters/tests/vml_support.h"
#include "viewer/converters/vml_path.h"
#include "viewer/converters/vml_style.h"

using namespace converter_test;
using xercesc::DOMElement;

namespace {

// A missing value prints as "(none)", so the tables can tell it from a value that is present but
// blank, such as the " " expected for cx20.
std::string Text(const std::optional<DomText>& v) { return v ? DomToNarrow(*v) : "(none)"; }

// Underscores stand for blanks in the expected path texts.
std::string Blanks(std::string s)
{
    // Every underscore is replaced, so an expected text written this way cannot hold a real one.
    // Two in a row make doubled blanks easy to count.
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

TEST(VmlColors, CodesNamesAndSuffixes)
{
    const ColorTable table = MakeColorTable();
    // The count is asserted, not just expected, because the next lines index into the table.
    ASSERT_EQ(table.size(), 147u);
    EXPECT_EQ(DomToNarrow(table.front().first), "black");
    EXPECT_EQ(DomToNarrow(table[1].second), "navy");
    EXPECT_EQ(DomToNarrow(table.back().second), "white");
    // Entry 0 is keyed by the name "black" and stands outside the order, so the comparison starts
    // with entries 1 and 2. Equal neighbours are allowed because one code can have two names: CSS
    // gives #00FFFF to both aqua and cyan.
    for (size_t i = 2; i < table.size(); ++i) EXPECT_LE(table[i - 1].first, table[i].first) << i;
    // The lookup is case-sensitive: "#FF0000" is found as red, while "#ff0000" is missed and its
    // digits are read two at a time into rgb(255,0,0). Short codes are read the same way, so
    // "#12345" splits into 12, 34 and 5, giving 18, 52 and 5. A pair is read up to its first
    // non-hex digit, which makes "1z" 1. Text from the first blank on is dropped, so " red" leaves
    // nothing.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"black", "#000000"},
        {"#000000", "rgb(0,0,0)"},
        {"#FF0000", "red"},
        {"#ff0000", "rgb(255,0,0)"},
        {"red", "red"},
        {"navy", "navy"},
        {"#4F81BD", "rgb(79,129,189)"},
        {"#778899", "lightslategray"},
        {"#808080", "gray"},
        {"#00FFFF", "cyan"},
        {"#FF00FF", "fuchsia"},
        {"#ABC", "#ABC"},
        {"#1234", "rgb(18,52,0)"},
        {"#12345", "rgb(18,52,5)"},
        {"#zz0000", "rgb(0,0,0)"},
        {"#1z0000", "rgb(1,0,0)"},
        {"#FF0000 [2]", "red"},
        {" red", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DomToNarrow(VmlColorToSvg(NarrowToDom(c.in), table)), c.out) << c.in;
}

TEST(VmlStyleProperties, AccessorsUnitsAndFirstOccurrence)
{
    using Accessor = std::function<std::optional<DomText>(const VmlStyle&)>;
    // The accessors are looked up by the short names in the cases. The two centre functions also
    // take a radius, which the lambdas fix: left 10pt plus 20 gives 30pt, and top 20pt plus 15
    // gives 35pt.
    const std::map<std::string, Accessor> accessors = {
        {"width", StyleWidth},
        {"height", StyleHeight},
        {"left", StyleLeft},
        {"top", StyleTop},
        {"rx", StyleRadiusX},
        {"ry", StyleRadiusY},
        {"z", StyleZIndex},
        {"cx20", [](const VmlStyle& s) { return std::optional(StyleCentreX(s, 20)); }},
        {"cy15", [](const VmlStyle& s) { return std::optional(StyleCentreY(s, 15)); }},
    };
    const char* shape = "position:absolute;margin-left:10pt;margin-top:20pt;width:40pt;height:30pt;z-index:2";
    // Widths in inches become points, 2 * 72 = 144pt, but a left margin keeps "1in" as written.
    // Units other than these are dropped: "3cm" reads 3. A margin wins over left, and the first of
    // two widths counts. A blank after a semicolon becomes part of the next property's name, so "
    // height" is not found as height. Lengths keep six significant digits.
    const struct {
        const char* style;
        const char* accessor;
        const char* value;
    } cases[] = {
        {shape, "width", "40pt"},
        {shape, "height", "30pt"},
        {shape, "left", "10pt"},
        {shape, "top", "20pt"},
        {shape, "z", "2"},
        {shape, "rx", "20pt"},
        {shape, "ry", "15pt"},
        {shape, "cx20", "30pt"},
        {shape, "cy15", "35pt"},
        {"width:2in", "width", "144pt"},
        {"width:2in", "rx", "72pt"},
        {"margin-left:1in", "left", "1in"},
        {"width:3cm", "width", "3"},
        {"width:50%", "width", "50"},
        {"height:0", "height", "(none)"},
        {"height:0pt", "height", "0pt"},
        {"height:0", "ry", "0"},
        {"left:5pt", "left", "5pt"},
        {"margin-left:7pt;left:5pt", "left", "7pt"},
        {"top:3", "top", "3"},
        {"width:10pt;width:20pt", "width", "10pt"},
        {"width:40pt; height:30pt", "width", "40pt"},
        {"width:40pt; height:30pt", "height", "(none)"},
        {"width:12.345678pt", "width", "12.3457pt"},
        {"width:40pt", "cx20", " "},
        {"width:40pt", "left", "(none)"},
        {"x", "width", "(none)"},
        {"width:pt", "width", "0pt"},
    };
    for (const auto& c : cases) {
        // A new style for each case keeps the properties of one case out of the next.
        VmlStyle style;
        ParseVmlStyle(style, NarrowToDom(c.style));
        EXPECT_EQ(Text(accessors.at(c.accessor)(style)), c.value) << c.style << " " << c.accessor;
    }
    // The unit must be the last two characters and in lower case: the trailing blank in "5pt "
    // already hides it, and a single "t" is too short.
    EXPECT_EQ(LengthUnit(u"5in"), "in");
    EXPECT_EQ(LengthUnit(u"5pt "), "");
    EXPECT_EQ(LengthUnit(u"t"), "");
    EXPECT_EQ(LengthUnit(u"5PT"), "");
}

using VmlDom = VmlDomTest;

TEST_F(VmlDom, AttributeWritersAppendTransforms)
{
    DOMElement* e = Element("<g/>");
    SetSvgAttribute("transform", e, "rotate(30)");
    EXPECT_EQ(Attr(e, "transform"), "rotate(30)");
    // The writer adds no separator when it appends to transform, so the second text has to bring
    // its own leading blank. Other attributes, like x below, are replaced.
    SetSvgAttribute("transform", e, " scale(-1, 1)");
    EXPECT_EQ(Attr(e, "transform"), "rotate(30) scale(-1, 1)");
    SetSvgAttribute("x", e, "1");
    SetSvgAttribute("x", e, "2");
    EXPECT_EQ(Attr(e, "x"), "2");
    // An absent value creates no attribute at all, rather than an empty one.
    SetSvgAttributeText("y", e, std::nullopt);
    EXPECT_EQ(Attr(e, "y"), "(none)");
}

TEST_F(VmlDom, RotationAndFlipTexts)
{
    // Large values count in 65536ths of a degree: 5898240 / 65536 = 90 and 11796480 / 65536 = 180,
    // while 3300 is less than one degree and gives 0. Fractions are cut, not rounded, so 30.7
    // gives 30.
    const struct {
        const char* style;
        const char* rotation;
    } rotations[] = {
        {"", "0"},
        {"rotation:45", "45"},
        {"rotation:-90", "-90"},
        {"rotation:180", "90"},
        {"rotation:-270", "-90"},
        {"rotation:360", "90"},
        {"rotation:5898240", "90"},
        {"rotation:11796480", "180"},
        {"rotation:3300", "0"},
        {"rotation:30.7", "30"},
        {"rotation:1e30", "0"},
    };
    for (const auto& c : rotations) {
        VmlStyle style;
        ParseVmlStyle(style, NarrowToDom(c.style));
        EXPECT_EQ(DomToNarrow(StyleRotation(style)), c.rotation) << c.style;
    }
    // The centre of rotation depends on the element. A path turns about 10800 10800, the middle of
    // a 21600 square, whatever point is passed. A rect is moved to the given point, turned and
    // moved back, and an ellipse gets the bare angle.
    EXPECT_EQ(DomToNarrow(RotationTransform(Element("<path/>"), 45, 0, 0)), "rotate(45 10800 10800)");
    EXPECT_EQ(DomToNarrow(RotationTransform(Element("<rect/>"), 30, 13.3f, 26.6f)),
              "translate(13.3 26.6) rotate(30) translate(-13.3 -26.6)");
    EXPECT_EQ(DomToNarrow(RotationTransform(Element("<ellipse/>"), 30, 5, 5)), "rotate(30)");
    // The leading blank lets this text be appended to an existing transform. An empty scale stays
    // empty, so an unflipped shape gets no scale at all.
    EXPECT_EQ(DomToNarrow(ScaleTransform(u"(-1, 1)")), " scale(-1, 1)");
    EXPECT_EQ(DomToNarrow(ScaleTransform(u"")), "");

    const char* at = "margin-left:10pt;margin-top:20pt;";
    // Only a rect's text depends on the margins above, and it also changes when the rect's ry is a
    // single blank. Paths are moved within their 21600 square, and ellipses are just mirrored. The
    // flip letters may come in either order, but they must be lower case and separated by a blank.
    const struct {
        const char* flip;
        const char* element;
        const char* text;
    } flips[] = {
        {"x", "<rect/>", "(-1, 1) translate(-4.9, 20), translate(-10, -20)"},
        {"x", "<rect ry=\" \"/>", "(-1, 1) translate(-15.8, 20), translate(-10, -20)"},
        {"y", "<rect/>", "(1, -1) translate(10, -19.5), translate(-10, -19.5)"},
        {"y", "<rect ry=\" \"/>", "(1, -1) translate(10, 5), translate(-10, -20)"},
        {"x y", "<rect/>", "(-1, -1) translate(0, 0) translate(-10, -20)"},
        {"y x", "<rect/>", "(-1, -1) translate(0, 0) translate(-10, -20)"},
        {"x", "<path/>", "(-1, 1) translate(0 21600) translate(-21600 -21600)"},
        {"y", "<path/>", "(1, -1) translate(21600 0) translate(-21600 -21600)"},
        {"x y", "<path/>", "(-1, -1) translate(0 0) translate(-21600 -21600)"},
        {"x", "<ellipse/>", "(-1, 1)"},
        {"y", "<ellipse/>", "(1, -1)"},
        {"x y", "<ellipse/>", "(-1, -1)"},
        {"X", "<rect/>", ""},
        {"xy", "<path/>", ""},
    };
    for (const auto& c : flips) {
        VmlStyle style;
        ParseVmlStyle(style, NarrowToDom(std::string(at) + "flip:" + c.flip));
        EXPECT_EQ(DomToNarrow(FlipScale(style, Element(c.element))), c.text) << c.flip << " " << c.element;
    }
    VmlStyle none;
    EXPECT_EQ(DomToNarrow(FlipScale(none, Element("<rect/>"))), "");
}

TEST_F(VmlDom, FormulaOperationsAndArguments)
{
    // The words width and height stand for the two coordsize numbers, so "sum width 0 height" is
    // 21600 + 0 - 43200 = -21600. Without a coordsize they read 0.
    DOMElement* sized = Element("<v:shapetype coordsize=\"21600,43200\"/>");
    DOMElement* plain = Element("<v:shapetype/>");
    // One adjustment only: #0 gives 5400 + 0 - 10800 = -5400, and #5 lies past the end and reads
    // 0.
    const AdjustmentList adj = {"5400"};
    // Calculated results are cut to whole numbers: 7 * 2 / 4 = 3.5 gives 3, and 11 * sqrt(1 -
    // 9/25) = 8.8 gives 8. The max operation hands back the chosen argument, so 5.5 keeps its
    // fraction. A zero divisor in prod means no division, "if" takes its second argument only for
    // a positive first one, and sumangle scales its last two by 65536: 1 + 131072 - 65536 = 65537.
    const struct {
        const char* eqn;
        const char* value;
        bool withSize;
    } cases[] = {
        {"sum #0 0 10800", "-5400", false},
        {"val width", "21600", true},
        {"sum width 0 height", "-21600", true},
        {"val Width", "Width", true},
        {"val width", "0", false},
        {"mid 100 201", "150", false},
        {"mid 7", "7", false},
        {"prod 10 3 0", "30", false},
        {"prod 7 2 4", "3", false},
        {"abs -7.9", "7", false},
        {"sqrt 10", "3", false},
        {"min 5 3", "3", false},
        {"max 5 5", "5", false},
        {"max 2 5.5", "5.5", false},
        {"if 0 5 7", "7", false},
        {"if -1 5 7", "7", false},
        {"if 2 5 7", "5", false},
        {"ellipse 5 0 7", "0", false},
        {"ellipse 3 5 11", "8", false},
        {"sumangle 1 2 1", "65537", false},
        {"foo 1 2", "", false},
        {"sum  1   2", "3", false},
        {"sum 0.5", "0.5", false},
        {"mod 3 4 0", "5", false},
        {"atan2 1 0", "0", false},
        {"sin 10 0", "0", false},
        {"cos 10 0", "10", false},
        {"tan 10 0", "0", false},
        {"cosatan2 10 1 0", "10", false},
        {"sinatan2 10 0 1", "10", false},
        {"sum #5 1", "1", false},
        {"", "", false},
        {"prod 1e30 1e30", "2147483647", false},
    };
    for (const auto& c : cases) {
        // Evaluation gets an empty table, so adjustments and sizes must already be resolved in the
        // parsed formula.
        const VmlFormula f = ParseFormula(c.eqn, "@0", adj, (c.withSize ? sized : plain)->getAttributes());
        EXPECT_EQ(EvaluateFormula(f, {}), c.value) << c.eqn;
    }
    EXPECT_EQ(FormulaOperation("tan"), 17);
    EXPECT_EQ(FormulaOperation("Sum"), -1);
    // Adjustment numbers start at 0, text without "#" comes back unchanged, and a number past the
    // end gives "0".
    EXPECT_EQ(SubstituteAdjustments("#1", {"5400", "10800"}), "10800");
    EXPECT_EQ(SubstituteAdjustments("5400", {"5400", "10800"}), "5400");
    EXPECT_EQ(SubstituteAdjustments("#2", {"5400", "10800"}), "0");
}

TEST_F(VmlDom, FormulaReferencesNestedCyclicAndChained)
{
    // Formulas are numbered by their order, so the first text in the list becomes @0.
    const auto table = [&](const std::vector<std::string>& eqns) {
        std::string xml = "<v:formulas>";
        for (const std::string& e : eqns) xml += "<v:f eqn=\"" + e + "\"/>";
        VmlFormulaTable t;
        BuildFormulaTable(nullptr, Element(xml + "</v:formulas>"), t, {});
        return t;
    };
    // @2 is 10 * 2 / 1 = 20, so @3 is 10 + 20 = 30. An unknown number or a bare "@" reads 0, and
    // the text around a reference is kept.
    const VmlFormulaTable nested = table({"val 0", "val 10", "prod @1 2 1", "sum @1 @2 0"});
    EXPECT_EQ(SubstituteFormulaRefs("@3", nested), "30");
    EXPECT_EQ(SubstituteFormulaRefs("@7,@,x@1", nested), "0,0,x10");

    // Two-digit references must be read whole: taking @12 as @1 followed by a 2 would give 1012
    // instead of 112.
    std::vector<std::string> thirteen;
    for (int i = 0; i < 13; ++i) thirteen.push_back("val " + std::to_string(100 + i));
    EXPECT_EQ(SubstituteFormulaRefs("m @0,@12 l @1,0 e", table(thirteen)), "m 100,112 l 101,0 e");

    // A reference met again while being evaluated reads 0.
    EXPECT_EQ(SubstituteFormulaRefs("@0", table({"sum @0 5"})), "5");
    // From @0, @1 is worked out first with @0 read as 0, giving 0 + 1 = 1, which @0 then takes
    // over.
    EXPECT_EQ(SubstituteFormulaRefs("@0", table({"sum @1 0 0", "sum @0 1 0"})), "1");
    EXPECT_EQ(SubstituteFormulaRefs("@1", table({"sum @1 0 0", "sum @0 1 0"})), "1");

    // Each formula naming the previous one twice: evaluated once each.
    std::vector<std::string> chain = {"val 1"};
    // Without remembered results the work would double at each step, and this test would not end.
    for (int i = 1; i < 200; ++i) chain.push_back("mid @" + std::to_string(i - 1) + " @" + std::to_string(i - 1));
    EXPECT_EQ(SubstituteFormulaRefs("@199", table(chain)), "1");
    // Values joining references stay bounded.
    std::vector<std::string> doubling = {"val 1"};
    // Each value is the previous one written twice, so the length doubles until the limit stops
    // it.
    for (int i = 1; i < 200; ++i) doubling.push_back("val @" + std::to_string(i - 1) + "@" + std::to_string(i - 1));
    EXPECT_EQ(SubstituteFormulaRefs("@199", table(doubling)).size(), kMaxFormulaValue);
}

TEST(VmlPathData, RewritesOfThePathText)
{
    // A number left out beside a comma reads 0, so "m,l" starts with M 0,0 and "l21600,x" becomes
    // L 21600,0 z. In the second row r turns into a relative l, x into z, and the closing e leaves
    // only a blank.
    const struct {
        const char* path;
        const char* data;
    } cases[] = {
        {"m,l21600,21600e", "M__0,0__L_21600,21600e_"},
        {"m,l,21600r21600,l21600,xe", "M__0,0__L__0,21600_l_21600,0__L_21600,0__z_"},
        {"m,l,21600,21600,21600,21600,xe", "M__0,0__L__0,21600_L_21600,21600_L_21600,0__z_"},
        {"m0,0l21600,21600xe", "M_0,0l21600_M_21600,xe_"},
        {",,5", "0,5_"},
        {",,,", "0,0_"},
        {"", ""},
        {"xe", "z_"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DomToNarrow(ConvertVmlPath(NarrowToDom(c.path), {})), Blanks(c.data)) << c.path;

    VmlFormulaTable table;
    table["@1"] = VmlFormula{"@1", "7", "", "", 0};
    table["@12"] = VmlFormula{"@12", "99", "", "", 0};
    // A reference is taken as "@" and one digit.
    EXPECT_EQ(DomToNarrow(ConvertVmlPath(u"m0,0l@12,0e", table)), Blanks("M_0,0l7_M__2,0e_"));

    std::string mapped;
    EXPECT_EQ(MapCommandLetters("r5", mapped), "l 5");
    EXPECT_EQ(mapped, "l ");
    // The second argument is reset on each call: the "l " left by the call before is emptied when
    // the text starts with a digit.
    EXPECT_EQ(MapCommandLetters("5e", mapped), "5e");
    EXPECT_EQ(mapped, "");
    std::string t = "m0l5 c9,c";
    InsertCommaBefore('c', t);
    EXPECT_EQ(t, "m0l5 c9,c");
}
