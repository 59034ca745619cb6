/*
 * Finds DOM elements by short slash-separated paths and converts values between UTF-16 DOM text,
 * UTF-8 and numbers. SelectElements splits a path into tag names, collects the starting elements
 * and lets MatchSteps and MatchBelow descend one child level per step. The number readers scan
 * UTF-8, so the DomText variants convert first. Nothing here keeps state or changes the tree, and
 * missing or malformed input gives an empty result, 0 or a replacement character.
 */
#include "viewer/converters/docx_element_paths.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "viewer/converters/html_text.h"

using namespace xercesc;

namespace {

bool TagIs(DOMElement* element, const DomText& name)
{
    const XMLCh* tag = element->getTagName();
    return tag && DomText(tag) == name;
}

// The elements named by steps[depth..] below `element`, depth first.
void MatchBelow(DOMElement* element, const std::vector<DomText>& steps, size_t depth, ElementList& out)
{
    // All steps are used up, so this element is the match. The recursion goes as deep as the path
    // has steps, not as deep as the tree.
    if (depth == steps.size()) {
        out.push_back(element);
        return;
    }
    for (DOMElement* child = element->getFirstElementChild(); child; child = child->getNextElementSibling())
        if (TagIs(child, steps[depth])) MatchBelow(child, steps, depth + 1, out);
}

void MatchSteps(DOMElement* start, const std::vector<DomText>& steps, ElementList& out)
{
    // The first step names the start itself, not a child: "w:a/w:b" gives results only when the
    // start is a w:a.
    if (!start || steps.empty() || !TagIs(start, steps[0])) return;
    MatchBelow(start, steps, 1, out);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// For "//w:numbering/w:num" the steps are "w:numbering" and "w:num": every w:numbering below the
// context is a start, and its direct w:num children are returned. The context itself is never a
// result of a "//" path.
ElementList SelectElements(DOMDocument* document, DOMElement* context, const std::string& path)
{
    (void)document;
    ElementList out;
    if (!context) return out;
    std::string rest = path;
    const bool descendants = rest.compare(0, 2, "//") == 0;
    if (descendants) rest.erase(0, 2);
    std::vector<std::string> pieces;
    // Empty pieces are dropped, so a doubled slash inside a path counts as one, and a path of
    // slashes alone selects nothing.
    SplitText(rest, "/", pieces);
    if (pieces.empty()) return out;
    std::vector<DomText> steps;
    for (const std::string& p : pieces) steps.push_back(NarrowToDom(p));
    // Only paths of several steps are anchored at the context. A single name goes on to the search
    // below and finds descendants at any depth, with or without "//"; ReadLevels uses "w:lvl" this
    // way.
    if (steps.size() > 1 && !descendants) {
        MatchSteps(context, steps, out);
        return out;
    }
    DOMNodeList* candidates = context->getElementsByTagName(steps[0].c_str());
    const XMLSize_t n = candidates ? candidates->getLength() : 0;
    // The node list is live and follows later edits of the tree; copying it gives callers a fixed
    // list they can loop over while changing elements.
    ElementList starts;
    for (XMLSize_t i = 0; i < n; ++i)
        if (DOMNode* node = candidates->item(i); node && node->getNodeType() == DOMNode::ELEMENT_NODE)
            starts.push_back(static_cast<DOMElement*>(node));
    if (steps.size() == 1) return starts;
    // Starts may be nested, yet no element comes out twice: a result lies a fixed number of levels
    // below its start, so it has just one.
    for (DOMElement* start : starts) MatchSteps(start, steps, out);
    return out;
}

DOMElement* SelectFirstElement(DOMDocument* document, DOMElement* context, const std::string& path)
{
    // Builds the whole list to take its head, so it costs as much as SelectElements.
    ElementList list = SelectElements(document, context, path);
    return list.empty() ? nullptr : list.front();
}

// Tells an absent attribute (none) from an empty one (empty text), which ElementAttribute does
// not.
std::optional<DomText> AttributeByName(DOMNamedNodeMap* attributes, const std::string& name)
{
    if (!attributes) return std::nullopt;
    const DomText wanted = NarrowToDom(name);
    for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
        DOMNode* a = attributes->item(i);
        if (a && a->getNodeName() && DomText(a->getNodeName()) == wanted)
            return a->getNodeValue() ? DomText(a->getNodeValue()) : DomText();
    }
    return std::nullopt;
}

DomText ElementAttribute(DOMElement* element, const std::string& name)
{
    if (!element) return {};
    const XMLCh* value = element->getAttribute(NarrowToDom(name).c_str());
    return value ? DomText(value) : DomText();
}

void SplitText(const std::string& text, const std::string& delimiters, std::vector<std::string>& out)
{
    size_t start = 0;
    for (;;) {
        // Each character of `delimiters` separates on its own: "a,,b;" split at ",;" gives "a" and
        // "b". Pieces are added behind what `out` already holds.
        const size_t at = text.find_first_of(delimiters, start);
        if (at == std::string::npos) break;
        if (at > start) out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (start < text.size()) out.push_back(text.substr(start));
}

int32_t TextToInt(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        // Stops at 2147483648, one past the largest int32_t, so any number of digits fits int64_t
        // and "-2147483648" still reads exactly. "99999999999" becomes INT32_MAX below, and "12.7"
        // reads 12.
        if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t DomTextToInt(const DomText& text) { return TextToInt(DomToNarrow(text)); }

float TextToFloat(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    const size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" and "."
    // read 0.
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && IsDigit(text[i]); ++i) ++digits;
    if (digits == 0) return 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // The exponent is taken only when a digit follows: "2e3" is 2000, but "1.5em" stays 1.5.
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    // Only the scanned characters reach strtof, which would otherwise also accept "inf", "nan" and
    // hexadecimal; "0x1A" therefore reads 0.
    const std::string number = text.substr(start, i - start);
    return std::strtof(number.c_str(), nullptr);
}

float DomTextToFloat(const DomText& text) { return TextToFloat(DomToNarrow(text)); }

std::string IntToText(int32_t value) { return std::to_string(value); }

DomText IntToDomText(int32_t value) { return NarrowToDom(IntToText(value)); }

std::string FloatToText(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    std::string out = text;
    const size_t e = out.find('e');
    if (e == std::string::npos || e + 2 > out.size()) return out;
    // Pads the exponent that %g writes with at least two digits: 1234567 prints as "1.23457e+06",
    // the digits "06" become "006", and the result is "1.23457e+006".
    std::string digits = out.substr(e + 2);
    while (digits.size() < 3) digits.insert(0, "0");
    return out.substr(0, e + 2) + digits;
}

std::string DomToNarrow(const DomText& text)
{
    std::string out;
    std::string le;
    le.reserve(text.size() * 2);
    for (char16_t c : text) {
        // The low byte goes first whatever the machine's byte order, as the UTF-16LE reader below
        // expects: U+0041 becomes 41 00.
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
    }
    AppendUtf16LeAsUtf8(out, reinterpret_cast<const unsigned char*>(le.data()), le.size());
    return out;
}

std::string DomToNarrow(const XMLCh* text) { return text ? DomToNarrow(DomText(text)) : std::string(); }

DomText NarrowToDom(const std::string& text)
{
    DomText out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Stays the result for a byte that starts no valid sequence. One replacement character is
        // written and the scan resumes at the very next byte, so valid text after it survives.
        uint32_t cp = 0xFFFD;
        size_t length = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
            length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            // Keeps the payload bits of the lead byte: 5, 4 or 3 for lengths 2, 3 and 4. E2 82 AC
            // starts with 2, grows to 0x82 and ends as 0x20AC.
            uint32_t v = c & (0x3F >> (length - 1));
            // Checked before any following byte is read, so a sequence cut off by the end of the
            // text is not read past it.
            bool good = i + length <= text.size();
            for (size_t k = 1; good && k < length; ++k) {
                const unsigned char n = static_cast<unsigned char>(text[i + k]);
                good = (n & 0xC0) == 0x80;
                v = (v << 6) | (n & 0x3F);
            }
            // The smallest value that needs each length, indexed by length. It rejects overlong
            // forms: C0 80 decodes to 0, below 0x80.
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            if (good && v >= kMin[length] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF))
                cp = v;
            else
                length = 1;
        }
        if (cp >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give D83D and lower ten bits 0x200 give DE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += length;
    }
    return out;
}
