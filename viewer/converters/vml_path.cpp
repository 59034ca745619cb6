/*
 * Works out VML shape formulas and rewrites VML path text as SVG path data. BuildFormulaTable
 * stores parsed formulas under "@0", "@1" and so on, with adjustments and coordsize already put in
 * and "@" references left as text. ConvertVmlPath first separates coordinates and commands with
 * commas, then swaps the references for formula values, and then reads the pieces in pairs.
 * References are resolved by an Evaluation that lives for one call and recurses through
 * Substitute, Value and Evaluate, which share its cached values and its set of keys in progress.
 */
#include "viewer/converters/vml_path.h"

#include "viewer/converters/vml_internal.h"

#include <cmath>
#include <set>
#include <sstream>

using namespace xercesc;

namespace {

// The index of a name is its case number in Evaluate, so the order here and the switch must change
// together.
constexpr const char* kOperations[] = {"val",      "sum",      "prod", "mid",      "abs",     "min",
                                       "max",      "if",       "mod",  "atan2",    "sin",     "cos",
                                       "cosatan2", "sinatan2", "sqrt", "sumangle", "ellipse", "tan"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rounding to float comes before the cut toward zero: 7.999999999999 becomes 8, while 3.5 gives 3
// and -3.5 gives -3.
std::string IntegerValue(double value) { return IntToText(vml::Whole(static_cast<float>(value))); }

// One substitution's memory: values of the formulas evaluated so far and
// the keys being evaluated now.
struct Evaluation {
    // Held by reference, so the table has to outlive the evaluation.
    const VmlFormulaTable& table;
    std::map<std::string, std::string> values;
    std::set<std::string> active;

    std::string Substitute(const std::string& text);
    std::string Value(const std::string& key);
    std::string Evaluate(const VmlFormula& f);
};

std::string Evaluation::Substitute(const std::string& text)
{
    std::string out;
    // The limit is tested before each step, so the last value added may run past it by less than
    // kMaxFormulaValue; the rest of the text is dropped.
    for (size_t i = 0; i < text.size() && out.size() < kMaxSubstitutedText;) {
        if (text[i] != '@') {
            out += text[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && IsDigit(text[end])) ++end;
        out += Value(text.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string Evaluation::Value(const std::string& key)
{
    if (auto it = values.find(key); it != values.end()) return it->second;
    const auto formula = table.find(key);
    // Unknown keys, "@" without digits and references back into a formula
    // being evaluated read "0".
    if (formula == table.end() || active.count(key)) return "0";
    // The key is active only while its own formula runs, which breaks cycles. With @0 = "max @1 5"
    // and @1 = "val @0", asking for @0 first makes @1 read "0" and gives "5". That "0" stays
    // cached for @1, so within a cycle the results depend on which key is asked for first.
    active.insert(key);
    std::string value = Evaluate(formula->second);
    active.erase(key);
    if (value.size() > kMaxFormulaValue) value.resize(kMaxFormulaValue);
    values.emplace(key, value);
    return value;
}

std::string Evaluation::Evaluate(const VmlFormula& f)
{
    // All three operands are resolved whatever the operation, even the branch "if" does not take.
    // The texts are kept beside the numbers so that a missing operand can be told from "0", and so
    // that val, min, max and if can return an operand unchanged.
    const std::string A1 = Substitute(f.first), A2 = Substitute(f.second), A3 = Substitute(f.third);
    const double a1 = TextToFloat(A1), a2 = TextToFloat(A2), a3 = TextToFloat(A3);
    switch (f.operation) {
    case 0:
        return A1;
    case 1: {
        // The running total is rounded to float after each step, and a fraction survives here,
        // unlike in the cases that end in IntegerValue.
        float v = static_cast<float>(a1);
        if (!A2.empty()) v = static_cast<float>(v + a2);
        if (!A3.empty()) v = static_cast<float>(v - a3);
        return FloatToText(v);
    }
    case 2: {
        float v = static_cast<float>(a1);
        if (!A2.empty()) v = static_cast<float>(v * a2);
        // A zero divisor is skipped and the plain product stays. "prod 7 1 2" gives 3.5, cut to
        // "3".
        if (!A3.empty() && a3 != 0) v = static_cast<float>(v / a3);
        return IntegerValue(v);
    }
    case 3:
        return IntegerValue(A2.empty() ? a1 : (a1 + a2) * 0.5);
    case 4:
        return IntegerValue(std::fabs(a1));
    case 5:
        return a2 < a1 ? A2 : A1;
    case 6:
        return a2 > a1 ? A2 : A1;
    case 7:
        return a1 > 0 ? A2 : A3;
    case 8:
        return IntegerValue(std::sqrt(a1 * a1 + a2 * a2 + a3 * a3));
    case 9:
        return IntegerValue(std::atan2(a2, a1));
    case 10:
        return IntegerValue(a1 * std::sin(a2));
    case 11:
        return IntegerValue(a1 * std::cos(a2));
    case 12:
        return IntegerValue(a1 * std::cos(std::atan2(a3, a2)));
    case 13:
        return IntegerValue(a1 * std::sin(std::atan2(a3, a2)));
    case 14:
        // A negative operand yields NaN, which Whole turns into 0.
        return IntegerValue(std::sqrt(a1));
    case 15:
        return IntegerValue(a1 + a2 * 65536 - a3 * 65536);
    case 16:
        // Keeps the division below defined. "ellipse 3 5 10" gives 10 * sqrt(1 - 0.36) = 8; when
        // the first operand is larger in size than the second, the root is NaN and the result "0".
        if (a2 == 0) return "0";
        return IntegerValue(a3 * std::sqrt(1 - (a1 / a2) * (a1 / a2)));
    case 17:
        return IntegerValue(a1 * std::tan(a2));
    default:
        // Operation -1, an unknown name or an empty formula, gives an empty text, so a reference
        // to it disappears, whereas an unknown key reads "0".
        return {};
    }
}

// Recognised command letters; x only in front of e.
bool IsCommandAt(const std::string& t, size_t at, bool allowX)
{
    if (at >= t.size()) return false;
    const char c = t[at];
    if (c == 'x') return allowX && at + 1 < t.size() && t[at + 1] == 'e';
    return std::string_view("mlctrvnawq").find(c) != std::string_view::npos;
}

// Every ",," gets a "0" between its commas, at the very start too.
std::string FillEmptyCoordinates(const std::string& t)
{
    std::string out;
    out.reserve(t.size() + t.size() / 2);
    // Looking at the output rather than the input handles runs of commas: ",,," becomes ",0,0,".
    for (char c : t) {
        if (c == ',' && !out.empty() && out.back() == ',') out += '0';
        out += c;
    }
    return out;
}

// Zeros for empty coordinates next to command letters. A comma at the very
// start is left alone; commas inserted here are followed by a blank and
// need nothing.
std::string ZerosAtLetters(const std::string& t)
{
    // For example "m,50l100,xe" becomes "m 0,50l100,0, xe".
    std::string out;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != ',' || i == 0) {
            out += t[i];
            continue;
        }
        if (IsCommandAt(out, out.size() - 1, false) && out.back() != 'x') out += " 0";
        out += ',';
        if (IsCommandAt(t, i + 1, true)) out += "0, ";
    }
    return out;
}

// "," in front of each "@" beyond position 1 unless a comma or l stands
// there; then ", " two places behind each "@" from position 3 on, taking a
// reference as "@" and one digit.
std::string SeparateReferences(const std::string& t)
{
    // Values are spliced in as plain text, so without a comma "@0@1" with the values 10 and 20
    // would read "1020". The two passes turn "m@0@1l@2@3" into "m@0,@1, l@2,@3".
    std::string first;
    for (char c : t) {
        if (c == '@' && first.size() > 1 && first.back() != ',' && first.back() != 'l') first += ',';
        first += c;
    }
    std::string out;
    size_t next = 3;
    for (size_t i = 0; i < first.size(); ++i) {
        const size_t at = out.size();
        if (first[i] != '@' || at < next) {
            out += first[i];
            continue;
        }
        out += '@';
        if (i + 1 < first.size()) out += first[++i];
        if (i + 1 < first.size() && first[i + 1] != ',') out += ", ";
        next = at + 3;
    }
    return out;
}

// Leaves both token and last untouched when nothing is found, so last ends up naming the latest
// replacement that matched.
void ReplaceFirst(std::string& token, const std::string& what, size_t length, const char* with, std::string& last)
{
    const size_t at = token.find(what);
    if (at == std::string::npos) return;
    token.replace(at, std::min(length, token.size() - at), with);
    last = with;
}

}  // namespace

int32_t FormulaOperation(const std::string& name)
{
    for (size_t i = 0; i < std::size(kOperations); ++i)
        if (name == kOperations[i]) return static_cast<int32_t>(i);
    return -1;
}

std::string SubstituteAdjustments(const std::string& argument, const AdjustmentList& adjustments)
{
    // With the adjustments "100" and "200", "#1" gives "200" and "#2" gives "0"; an argument
    // without a leading "#" passes through.
    if (argument.empty() || argument[0] != '#') return argument;
    const int32_t n = TextToInt(argument.substr(1));
    if (n < 0 || static_cast<size_t>(n) >= adjustments.size()) return "0";
    return adjustments[static_cast<size_t>(n)];
}

VmlFormula ParseFormula(const std::string& eqn, const std::string& key, const AdjustmentList& adjustments,
                        DOMNamedNodeMap* shapeAttributes)
{
    VmlFormula f;
    f.key = key;
    std::vector<std::string> tokens;
    SplitText(eqn, " ", tokens);
    std::string w = "0", h = "0";
    if (const auto size = shapeAttributes ? AttributeByName(shapeAttributes, "coordsize") : std::nullopt) {
        std::vector<std::string> pieces;
        SplitText(DomToNarrow(*size), ",", pieces);
        if (!pieces.empty()) w = pieces[0];
        if (pieces.size() > 1) h = pieces[1];
    }
    if (tokens.empty()) return f;
    f.operation = FormulaOperation(tokens[0]);
    std::string* args[] = {&f.first, &f.second, &f.third};
    for (size_t i = 0; i < 3 && i + 1 < tokens.size(); ++i) {
        std::string a = tokens[i + 1];
        if (i > 0 || !adjustments.empty()) a = SubstituteAdjustments(a, adjustments);
        // The whole argument is replaced, not just the word. With coordsize "21600,10800", "prod
        // height 1 2" is stored as 10800, 1 and 2 and later evaluates to 5400.
        if (a.find("width") != std::string::npos) a = w;
        if (a.find("height") != std::string::npos) a = h;
        *args[i] = a;
    }
    return f;
}

void BuildFormulaTable(DOMNamedNodeMap* shapeAttributes, DOMElement* formulas, VmlFormulaTable& table,
                       const AdjustmentList& adjustments)
{
    if (!formulas) return;
    DOMNodeList* list = formulas->getElementsByTagName(u"v:f");
    const XMLSize_t n = list ? list->getLength() : 0;
    for (XMLSize_t i = 0; i < n; ++i) {
        auto* e = static_cast<DOMElement*>(list->item(i));
        const std::string key = "@" + std::to_string(i);
        // Keys count positions in document order, and an entry already in the table wins over a
        // new one.
        if (table.count(key)) continue;
        table.emplace(key, ParseFormula(DomToNarrow(ElementAttribute(e, "eqn")), key, adjustments, shapeAttributes));
    }
}

std::string SubstituteFormulaRefs(const std::string& text, const VmlFormulaTable& table)
{
    Evaluation evaluation{table, {}, {}};
    return evaluation.Substitute(text);
}

std::string EvaluateFormula(const VmlFormula& formula, const VmlFormulaTable& table)
{
    // Starting with the formula's own key active makes a reference to itself read "0" at once.
    Evaluation evaluation{table, {}, {formula.key}};
    return evaluation.Evaluate(formula);
}

void InsertCommaBefore(char letter, std::string& text)
{
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == letter && out.size() >= 2 && out.back() != ',' && out.back() != ' ' && out[out.size() - 2] != ',')
            out += ',';
        out += c;
    }
    text.swap(out);
}

std::string MapCommandLetters(const std::string& token, std::string& lastCommand)
{
    std::string t = token;
    lastCommand.clear();
    ReplaceFirst(t, "m", 1, "M ", lastCommand);
    ReplaceFirst(t, "l", 1, "L ", lastCommand);
    // Has to follow the "l" step: run earlier, the relative "l " written here would be turned into
    // the absolute "L ".
    ReplaceFirst(t, "r", 1, "l ", lastCommand);
    ReplaceFirst(t, "xe", 3, "z ", lastCommand);
    return t;
}

DomText ConvertVmlPath(const DomText& path, const VmlFormulaTable& table)
{
    std::string t = ZerosAtLetters(FillEmptyCoordinates(DomToNarrow(path)));
    t = SeparateReferences(t);
    // Each command must open its own token, because the second token of a pair is copied without
    // mapping its letters.
    for (char letter : std::string("mlcxtrvnawq")) InsertCommaBefore(letter, t);
    // Comes after the comma steps, which find the references by their "@".
    t = SubstituteFormulaRefs(t, table);
    std::vector<std::string> tokens;
    SplitText(t, ",", tokens);
    std::string out, last;
    // Tokens are read as x and y pairs: "m10,20l30,40xe" splits into m10, 20, l30, 40, xe and
    // gives "M 10,20 L 30,40 z ". The close ends the output.
    for (size_t i = 0; i < tokens.size(); i += 2) {
        std::string command;
        std::string r = MapCommandLetters(tokens[i], command);
        if (command == "z ") {
            out += r;
            break;
        }
        if (!command.empty())
            last = command;
        else
            r = last + r;
        out += r + ",";
        if (i + 1 < tokens.size()) out += tokens[i + 1] + " ";
    }
    return NarrowToDom(out);
}
