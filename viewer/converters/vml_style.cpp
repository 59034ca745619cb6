/*
 * Translates VML colours, style lengths, rotations and flips into SVG texts and writes them onto
 * elements. ParseVmlStyle fills a map from the style text, and the Style functions look properties
 * up in it and return no value for a missing one. SetSvgAttributeText takes such a missing value
 * as "write nothing", so callers can pass results on without testing them. The transform texts
 * depend on the element name of the drawing, because a path is drawn in a 21600 by 21600 space
 * while a rect has its own position. Nothing is kept between calls; the colour table is built anew
 * by each MakeColorTable.
 */
#include "viewer/converters/vml_style.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

using namespace xercesc;

namespace {

struct NamedColor {
    const char* name;
    // Red in the highest of the three bytes, then green, then blue.
    uint32_t rgb;
};

// The SVG colour keywords besides black; where two keywords share a code,
// the one listed first here is the one a code converts to.
constexpr NamedColor kColors[] = {
    {"navy", 0x000080},
    {"darkblue", 0x00008B},
    {"mediumblue", 0x0000CD},
    {"blue", 0x0000FF},
    {"darkgreen", 0x006400},
    {"green", 0x008000},
    {"teal", 0x008080},
    {"darkcyan", 0x008B8B},
    {"deepskyblue", 0x00BFFF},
    {"darkturquoise", 0x00CED1},
    {"mediumspringgreen", 0x00FA9A},
    {"lime", 0x00FF00},
    {"springgreen", 0x00FF7F},
    {"cyan", 0x00FFFF},
    {"aqua", 0x00FFFF},
    {"midnightblue", 0x191970},
    {"dodgerblue", 0x1E90FF},
    {"lightseagreen", 0x20B2AA},
    {"forestgreen", 0x228B22},
    {"seagreen", 0x2E8B57},
    {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F},
    {"limegreen", 0x32CD32},
    {"mediumseagreen", 0x3CB371},
    {"turquoise", 0x40E0D0},
    {"royalblue", 0x4169E1},
    {"steelblue", 0x4682B4},
    {"darkslateblue", 0x483D8B},
    {"mediumturquoise", 0x48D1CC},
    {"indigo", 0x4B0082},
    {"darkolivegreen", 0x556B2F},
    {"cadetblue", 0x5F9EA0},
    {"cornflowerblue", 0x6495ED},
    {"mediumaquamarine", 0x66CDAA},
    {"dimgrey", 0x696969},
    {"dimgray", 0x696969},
    {"slateblue", 0x6A5ACD},
    {"olivedrab", 0x6B8E23},
    {"slategrey", 0x708090},
    {"slategray", 0x708090},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"mediumslateblue", 0x7B68EE},
    {"lawngreen", 0x7CFC00},
    {"chartreuse", 0x7FFF00},
    {"aquamarine", 0x7FFFD4},
    {"maroon", 0x800000},
    {"purple", 0x800080},
    {"olive", 0x808000},
    {"gray", 0x808080},
    {"grey", 0x808080},
    {"skyblue", 0x87CEEB},
    {"lightskyblue", 0x87CEFA},
    {"blueviolet", 0x8A2BE2},
    {"darkred", 0x8B0000},
    {"darkmagenta", 0x8B008B},
    {"saddlebrown", 0x8B4513},
    {"darkseagreen", 0x8FBC8F},
    {"lightgreen", 0x90EE90},
    {"mediumpurple", 0x9370DB},
    {"darkviolet", 0x9400D3},
    {"palegreen", 0x98FB98},
    {"darkorchid", 0x9932CC},
    {"yellowgreen", 0x9ACD32},
    {"sienna", 0xA0522D},
    {"brown", 0xA52A2A},
    {"darkgray", 0xA9A9A9},
    {"darkgrey", 0xA9A9A9},
    {"lightblue", 0xADD8E6},
    {"greenyellow", 0xADFF2F},
    {"paleturquoise", 0xAFEEEE},
    {"lightsteelblue", 0xB0C4DE},
    {"powderblue", 0xB0E0E6},
    {"firebrick", 0xB22222},
    {"darkgoldenrod", 0xB8860B},
    {"mediumorchid", 0xBA55D3},
    {"rosybrown", 0xBC8F8F},
    {"darkkhaki", 0xBDB76B},
    {"silver", 0xC0C0C0},
    {"mediumvioletred", 0xC71585},
    {"indianred", 0xCD5C5C},
    {"peru", 0xCD853F},
    {"chocolate", 0xD2691E},
    {"tan", 0xD2B48C},
    {"lightgray", 0xD3D3D3},
    {"lightgrey", 0xD3D3D3},
    {"thistle", 0xD8BFD8},
    {"orchid", 0xDA70D6},
    {"goldenrod", 0xDAA520},
    {"palevioletred", 0xDB7093},
    {"crimson", 0xDC143C},
    {"gainsboro", 0xDCDCDC},
    {"plum", 0xDDA0DD},
    {"burlywood", 0xDEB887},
    {"lightcyan", 0xE0FFFF},
    {"lavender", 0xE6E6FA},
    {"darksalmon", 0xE9967A},
    {"violet", 0xEE82EE},
    {"palegoldenrod", 0xEEE8AA},
    {"lightcoral", 0xF08080},
    {"khaki", 0xF0E68C},
    {"aliceblue", 0xF0F8FF},
    {"honeydew", 0xF0FFF0},
    {"azure", 0xF0FFFF},
    {"sandybrown", 0xF4A460},
    {"wheat", 0xF5DEB3},
    {"beige", 0xF5F5DC},
    {"whitesmoke", 0xF5F5F5},
    {"mintcream", 0xF5FFFA},
    {"ghostwhite", 0xF8F8FF},
    {"salmon", 0xFA8072},
    {"antiquewhite", 0xFAEBD7},
    {"linen", 0xFAF0E6},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"oldlace", 0xFDF5E6},
    {"red", 0xFF0000},
    {"fuchsia", 0xFF00FF},
    {"magenta", 0xFF00FF},
    {"deeppink", 0xFF1493},
    {"orangered", 0xFF4500},
    {"tomato", 0xFF6347},
    {"hotpink", 0xFF69B4},
    {"coral", 0xFF7F50},
    {"darkorange", 0xFF8C00},
    {"lightsalmon", 0xFFA07A},
    {"orange", 0xFFA500},
    {"lightpink", 0xFFB6C1},
    {"pink", 0xFFC0CB},
    {"gold", 0xFFD700},
    {"peachpuff", 0xFFDAB9},
    {"navajowhite", 0xFFDEAD},
    {"moccasin", 0xFFE4B5},
    {"bisque", 0xFFE4C4},
    {"mistyrose", 0xFFE4E1},
    {"blanchedalmond", 0xFFEBCD},
    {"papayawhip", 0xFFEFD5},
    {"lavenderblush", 0xFFF0F5},
    {"seashell", 0xFFF5EE},
    {"cornsilk", 0xFFF8DC},
    {"lemonchiffon", 0xFFFACD},
    {"floralwhite", 0xFFFAF0},
    {"snow", 0xFFFAFA},
    {"yellow", 0xFFFF00},
    {"lightyellow", 0xFFFFE0},
    {"ivory", 0xFFFFF0},
    {"white", 0xFFFFFF},
};

// -1 marks a character that is not a hexadecimal digit; HexPiece stops there.
int HexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The longest leading hexadecimal number of the two characters at `at`.
int HexPiece(const DomText& text, size_t at)
{
    int value = 0;
    // The second bound lets callers ask past the end of a short code, which gives 0. "4G" gives 4
    // and "FF" gives 255, the largest result possible.
    for (size_t i = at; i < at + 2 && i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return value;
}

DomText Dom(const std::string& text) { return NarrowToDom(text); }

// n + unit, inches turned into points when asked.
DomText Length(const DomText& value, float factor, bool inchesToPoints)
{
    // Units other than in and pt come back empty from LengthUnit, so the result is then a bare
    // number. With a factor of 0.5, "100pt" gives 50pt, and "2in" gives 72pt when inches are to be
    // converted.
    const std::string unit = LengthUnit(value);
    float n = DomTextToFloat(value) * factor;
    if (inchesToPoints && unit == "in") return Dom(FloatToText(n * 72.0f) + "pt");
    return Dom(FloatToText(n) + unit);
}

// The first name wins whenever it is present, whatever its value: a margin-left hides a left.
std::optional<DomText> FirstOf(const VmlStyle& style, const char* first, const char* second)
{
    if (auto v = StyleProperty(style, first)) return v;
    return StyleProperty(style, second);
}

}  // namespace

// Apart from black, which maps from its name to a code, the entries map from a code to a name:
// "#FF0000" leads to red. Names such as red are not keys.
ColorTable MakeColorTable()
{
    ColorTable table;
    table.reserve(std::size(kColors) + 1);
    table.emplace_back(u"black", u"#000000");
    for (const NamedColor& c : kColors) {
        // Room for the hash, six digits and the closing zero. The digits are upper case, and as
        // keys are compared exactly, "#ff0000" finds no entry and is converted by its digits
        // instead.
        char code[8];
        std::snprintf(code, sizeof code, "#%06X", static_cast<unsigned>(c.rgb));
        table.emplace_back(Dom(code), Dom(c.name));
    }
    return table;
}

DomText StripColorSuffix(const DomText& text)
{
    const size_t blank = text.find(u' ');
    return blank == DomText::npos ? text : text.substr(0, blank);
}

// Tries the table first, then the hexadecimal digits, and otherwise hands the text back. "#ff8001
// [3204]" loses its suffix, is not in the table and becomes rgb(255,128,1).
DomText VmlColorToSvg(const DomText& color, const ColorTable& table)
{
    const DomText t = StripColorSuffix(color);
    for (const auto& [key, value] : table)
        if (key == t) return value;
    // A three-digit code such as "#F00" has four characters and falls through to the end, where it
    // is returned as it stands; SVG understands that short form itself.
    if (t.size() >= 5 && t[0] == u'#')
        return Dom("rgb(" + std::to_string(HexPiece(t, 1)) + "," + std::to_string(HexPiece(t, 3)) + "," +
                   std::to_string(HexPiece(t, 5)) + ")");
    // Colour names end up here too, since SVG knows them by the same names.
    return t;
}

// Adds the properties of a text such as "width:100pt;height:50pt" to the map. Entries already in
// the map are kept, because emplace does not overwrite.
void ParseVmlStyle(VmlStyle& style, const DomText& text)
{
    std::vector<std::string> pieces;
    SplitText(DomToNarrow(text), ";", pieces);
    for (const std::string& piece : pieces) {
        const size_t colon = piece.find(':');
        // A piece without a colon, such as the empty one after a final semicolon, holds no
        // property.
        if (colon == std::string::npos) continue;
        // Only the first colon separates, so a value may contain colons of its own. Names are not
        // trimmed: a blank after a semicolon becomes part of the name, and a lookup without that
        // blank misses it.
        style.emplace(piece.substr(0, colon), NarrowToDom(piece.substr(colon + 1)));
    }
}

std::string LengthUnit(const DomText& value)
{
    const std::string text = DomToNarrow(value);
    // Anything shorter than two characters cannot end in a unit, and the substr below would start
    // before the text.
    if (text.size() < 2) return {};
    const std::string last = text.substr(text.size() - 2);
    return last == "in" || last == "pt" ? last : std::string();
}

std::optional<DomText> StyleProperty(const VmlStyle& style, const std::string& name)
{
    const auto it = style.find(name);
    if (it == style.end()) return std::nullopt;
    return it->second;
}

// Inches become points, so 1in is returned as 72pt.
std::optional<DomText> StyleWidth(const VmlStyle& style)
{
    const auto v = StyleProperty(style, "width");
    if (!v) return std::nullopt;
    return Length(*v, 1.0f, true);
}

// A height written as exactly "0" counts as missing, so no height attribute is written for it;
// "0pt" is still returned. StyleWidth makes no such exception.
std::optional<DomText> StyleHeight(const VmlStyle& style)
{
    const auto v = StyleProperty(style, "height");
    if (!v || *v == u"0") return std::nullopt;
    return Length(*v, 1.0f, true);
}

// Inches stay inches here, unlike in StyleWidth: 1in is returned as 1in.
std::optional<DomText> StyleLeft(const VmlStyle& style)
{
    const auto v = FirstOf(style, "margin-left", "left");
    if (!v) return std::nullopt;
    return Length(*v, 1.0f, false);
}

std::optional<DomText> StyleTop(const VmlStyle& style)
{
    const auto v = FirstOf(style, "margin-top", "top");
    if (!v) return std::nullopt;
    return Length(*v, 1.0f, false);
}

// The offset is added to the number and the unit of the edge is kept: 20pt with an offset of 50
// gives 70pt.
static DomText Centre(const std::optional<DomText>& v, float offset)
{
    if (!v) return u" ";
    return Dom(FloatToText(DomTextToFloat(*v) + offset) + LengthUnit(*v));
}

DomText StyleCentreX(const VmlStyle& style, float offset)
{
    return Centre(FirstOf(style, "margin-left", "left"), offset);
}

DomText StyleCentreY(const VmlStyle& style, float offset)
{
    return Centre(FirstOf(style, "margin-top", "top"), offset);
}

// Half the width, with inches turned into points: 100pt gives 50pt and 1in gives 36pt.
std::optional<DomText> StyleRadiusX(const VmlStyle& style)
{
    const auto v = StyleProperty(style, "width");
    if (!v) return std::nullopt;
    return Length(*v, 0.5f, true);
}

// Reads the property directly rather than through StyleHeight, so a height of "0" gives a radius
// of 0 here instead of no value.
std::optional<DomText> StyleRadiusY(const VmlStyle& style)
{
    const auto v = StyleProperty(style, "height");
    if (!v) return std::nullopt;
    return Length(*v, 0.5f, true);
}

std::optional<DomText> StyleZIndex(const VmlStyle& style) { return StyleProperty(style, "z-index"); }

void SetSvgAttribute(const std::string& name, DOMElement* element, const std::string& value)
{
    SetSvgAttributeText(name, element, NarrowToDom(value));
}

// The one place where attributes are set by the converters' two writers. A missing value or a null
// element leaves everything unchanged, so an earlier value survives.
void SetSvgAttributeText(const std::string& name, DOMElement* element, const std::optional<DomText>& value)
{
    if (!value || !element) return;
    const DomText key = NarrowToDom(name);
    if (name == "transform" && element->hasAttribute(key.c_str())) {
        // The texts are joined without a separator, which is why ScaleTransform starts its text
        // with a blank. Writing the same transform twice applies it twice.
        const DomText joined = DomText(element->getAttribute(key.c_str())) + *value;
        element->setAttribute(key.c_str(), joined.c_str());
        return;
    }
    element->setAttribute(key.c_str(), value->c_str());
}

DomText StyleRotation(const VmlStyle& style)
{
    const auto v = StyleProperty(style, "rotation");
    if (!v) return u"0";
    // Rotations are normally stored in 65536ths of a degree: 5898240 gives 90.
    float f = DomTextToFloat(*v) * (1.0f / 65536.0f);
    // A result this small means the value was written in plain degrees: 45 would give about
    // 0.0007, so the number itself is used.
    if (f > -0.05f && f < 0.05f) {
        int32_t a = DomTextToInt(*v);
        if (a != 0 && a % 90 == 0) a = a > 0 ? 90 : -90;
        f = static_cast<float>(a);
    }
    // The test is a negated "less than" because every comparison with NaN is false. The limit is
    // the largest float below 2^31, and converting anything beyond the 32-bit range to an integer
    // would be undefined.
    if (!(std::fabs(f) < 2147483520.0f)) f = 0;  // NaN or beyond a 32-bit whole number
    // The fraction is cut off towards zero: 45.5 degrees become 45.
    return IntToDomText(static_cast<int32_t>(f));
}

// A null node gives an empty name, so callers can compare the name of a missing parent without a
// test of their own.
std::string ElementName(const DOMNode* node) { return node ? DomToNarrow(node->getNodeName()) : std::string(); }

// A path turns about 10800 10800, the middle of its 21600 space, and ignores the centre passed in.
// A rect is moved so that the centre lies at the origin, turned and moved back. Other elements
// turn about the origin.
DomText RotationTransform(DOMElement* drawing, float angle, float centreX, float centreY)
{
    const std::string name = ElementName(drawing);
    const std::string a = FloatToText(angle), x = FloatToText(centreX), y = FloatToText(centreY);
    if (name == "path") return Dom("rotate(" + a + " 10800 10800)");
    if (name == "rect") return Dom("translate(" + x + " " + y + ") rotate(" + a + ") translate(-" + x + " -" + y + ")");
    return Dom("rotate(" + a + ")");
}

DomText ScaleTransform(const DomText& text) { return text.empty() ? DomText() : u" scale" + text; }

// Returns the arguments of a scale, with further transforms behind them where needed;
// ScaleTransform puts the word scale in front. The result is empty without a flip or with an
// unknown one, and then no transform is written.
DomText FlipScale(const VmlStyle& style, DOMElement* drawing)
{
    const auto flip = StyleProperty(style, "flip");
    if (!flip) return {};
    const std::string name = ElementName(drawing);
    const bool rect = name == "rect", path = name == "path";
    // These stay 0 for anything but a rect, the only element whose branches use them.
    float x = 0, y = 0;
    bool roundY = false;
    if (rect) {
        if (auto left = StyleLeft(style)) x = DomTextToFloat(*left);
        if (auto top = StyleTop(style)) y = DomTextToFloat(*top);
        // A single blank in ry selects other factors below, so ry has to be on the drawing before
        // this call.
        roundY = DomText(drawing->getAttribute(u"ry")) == u" " && drawing->hasAttribute(u"ry");
    }
    const auto n = [](float v) { return FloatToText(v); };
    if (*flip == u"x") {
        // The two moves add up to -21600 across and 0 down. A point at x = 0 goes to -21600 and is
        // mirrored to 21600, so the path stays inside its own space.
        if (path) return u"(-1, 1) translate(0 21600) translate(-21600 -21600)";
        if (rect) {
            // The vertical moves cancel out. For a left of 100 the horizontal ones add up to about
            // -149, or about -258 when ry is a blank.
            const float w = x * (roundY ? 1.58f : 0.49f);
            return Dom("(-1, 1) translate(" + n(-w) + ", " + n(y) + "), translate(" + n(-x) + ", " + n(-y) + ")");
        }
        return u"(-1, 1)";
    }
    if (*flip == u"y") {
        // The same as for x with the axes exchanged: the moves add up to 0 across and -21600 down.
        if (path) return u"(1, -1) translate(21600 0) translate(-21600 -21600)";
        if (rect && roundY) {
            const float h = x * 0.5f;
            return Dom("(1, -1) translate(" + n(x) + ", " + n(h) + "), translate(" + n(-x) + ", " + n(-y) + ")");
        }
        if (rect) {
            const float h = -(x * 1.95f);
            return Dom("(1, -1) translate(" + n(x) + ", " + n(h) + "), translate(" + n(-x) + ", " + n(h) + ")");
        }
        return u"(1, -1)";
    }
    // Both orders are accepted, but only with a single blank between the letters; "xy" gives no
    // flip.
    if (*flip == u"x y" || *flip == u"y x") {
        if (path) return u"(-1, -1) translate(0 0) translate(-21600 -21600)";
        if (rect) return Dom("(-1, -1) translate(0, 0) translate(" + n(-x) + ", " + n(-y) + ")");
        return u"(-1, -1)";
    }
    return {};
}
