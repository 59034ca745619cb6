#include "platform/win32/registry_store.h"

#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/win_errors.h"
#include "platform/win32/maker_name.h"

namespace registry {

// ---- Names -------------------------------------------------------------------

namespace {

// A fixed locale object, never the process locale, so name comparison does
// not change with the user's settings.
locale_t CaseLocale() noexcept
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

bool IsHighSurrogate(char16_t u) noexcept { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) noexcept { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

char16_t UpcaseUnit(char16_t unit) noexcept
{
    if (unit < 0x80) return (unit >= u'a' && unit <= u'z') ? static_cast<char16_t>(unit - 0x20) : unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;
    const locale_t locale = CaseLocale();
    if (locale == static_cast<locale_t>(nullptr)) return unit;
    const wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    // A character whose capital lies outside the 16-bit range stays as it is.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

bool NamesEqual(const std::u16string& a, const std::u16string& b) noexcept
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && UpcaseUnit(a[i]) != UpcaseUnit(b[i])) return false;
    }
    return true;
}

KeyNode::~KeyNode()
{
    // Descend along the last children, noting the way back in each node,
    // and free a node once it has no children left; its own destructor then
    // has nothing to walk.
    KeyNode* node = this;
    for (;;) {
        if (!node->children.empty()) {
            KeyNode* child = node->children.back().get();
            if (!child) {
                node->children.pop_back();
                continue;
            }
            child->m_teardownParent = node;
            node = child;
            continue;
        }
        if (node == this) return;
        KeyNode* parent = node->m_teardownParent;
        parent->children.pop_back();
        node = parent;
    }
}

KeyNode* KeyNode::FindChild(const std::u16string& childName) const noexcept
{
    for (const auto& child : children) {
        if (NamesEqual(child->name, childName)) return child.get();
    }
    return nullptr;
}

KeyNode* KeyNode::AddChild(const std::u16string& childName)
{
    auto node = std::make_unique<KeyNode>();
    node->name = childName;
    children.push_back(std::move(node));
    return children.back().get();
}

Value* KeyNode::FindValue(const std::u16string& valueName) noexcept
{
    for (Value& v : values) {
        if (NamesEqual(v.name, valueName)) return &v;
    }
    return nullptr;
}

void KeyNode::SetValue(const std::u16string& valueName, DWORD type, std::vector<uint8_t> data)
{
    if (Value* existing = FindValue(valueName)) {
        existing->type = type;
        existing->data = std::move(data);
        return;
    }
    Value v;
    v.name = valueName;
    v.type = type;
    v.data = std::move(data);
    values.push_back(std::move(v));
}

bool KeyNode::DeleteValue(const std::u16string& valueName) noexcept
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (NamesEqual(it->name, valueName)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

KeyNode* FindKey(KeyNode* root, const KeyPath& path) noexcept
{
    KeyNode* node = root;
    for (const std::u16string& component : path) {
        node = node->FindChild(component);
        if (!node) return nullptr;
    }
    return node;
}

// ---- Writing the text format ------------------------------------------------------

namespace {

constexpr const char kHeader[] = QM_MAKER_NAME " Registry Hive Version 1";
constexpr char kHexDigits[] = "0123456789abcdef";

void AppendUtf8(std::string& out, uint32_t cp)
{
    char bytes[4];
    out.append(bytes, EncodeUtf8(cp, bytes));
}

void AppendHex(std::string& out, uint64_t value, int digits)
{
    for (int i = digits - 1; i >= 0; --i) out += kHexDigits[(value >> (4 * i)) & 0xF];
}

// Walks UTF-16 units, calling plain(codePoint) for a character that may be
// written as UTF-8 and escape(unit) for a lone surrogate.
template <typename Plain, typename Escape>
void WalkUnits(const char16_t* units, size_t count, Plain plain, Escape escape)
{
    for (size_t i = 0; i < count; ++i) {
        const char16_t u = units[i];
        if (IsHighSurrogate(u) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            plain(0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
            escape(u);
        } else {
            plain(u);
        }
    }
}

void AppendQuoted(std::string& out, const char16_t* units, size_t count)
{
    out += '"';
    auto escapeUnit = [&out](char16_t u) {
        out += "\\u";
        AppendHex(out, u, 4);
    };
    WalkUnits(
        units, count,
        [&](uint32_t cp) {
            switch (cp) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F)
                    escapeUnit(static_cast<char16_t>(cp));
                else
                    AppendUtf8(out, cp);
            }
        },
        escapeUnit);
    out += '"';
}

void AppendKeyName(std::string& out, const std::u16string& name)
{
    auto escapeUnit = [&out](char16_t u) {
        out += '%';
        AppendHex(out, u, 4);
    };
    WalkUnits(
        name.data(), name.size(),
        [&](uint32_t cp) {
            if (cp == '%' || cp == '[' || cp == ']' || cp == '\\' || cp < 0x20 || cp == 0x7F)
                escapeUnit(static_cast<char16_t>(cp));
            else
                AppendUtf8(out, cp);
        },
        escapeUnit);
}

std::vector<char16_t> UnitsOf(const std::vector<uint8_t>& data)
{
    std::vector<char16_t> units(data.size() / 2);
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return units;
}

// A REG_SZ / REG_EXPAND_SZ written as text gives back its bytes exactly
// when they are whole units ending in the only zero unit.
bool IsPlainString(const std::vector<char16_t>& units, size_t byteCount)
{
    if (byteCount % 2 != 0 || units.empty() || units.back() != 0) return false;
    for (size_t i = 0; i + 1 < units.size(); ++i) {
        if (units[i] == 0) return false;
    }
    return true;
}

// A REG_MULTI_SZ is written as a list when it is non-empty strings, each
// with its zero, followed by one more zero (or only that zero: no strings).
bool IsPlainMultiString(const std::vector<char16_t>& units, size_t byteCount)
{
    if (byteCount % 2 != 0 || units.empty() || units.back() != 0) return false;
    const size_t body = units.size() - 1;
    if (body == 0) return true;
    if (units[body - 1] != 0) return false;
    for (size_t i = 0; i < body; ++i) {
        if (units[i] == 0 && (i == 0 || units[i - 1] == 0)) return false;
    }
    return true;
}

void AppendHexBytes(std::string& out, const std::vector<uint8_t>& data)
{
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out += ',';
        AppendHex(out, data[i], 2);
    }
}

uint64_t ReadLittleEndian(const std::vector<uint8_t>& data)
{
    uint64_t v = 0;
    for (size_t i = data.size(); i > 0; --i) v = (v << 8) | data[i - 1];
    return v;
}

void AppendValueData(std::string& out, const Value& v)
{
    switch (v.type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        const std::vector<char16_t> units = UnitsOf(v.data);
        if (!IsPlainString(units, v.data.size())) break;
        if (v.type == REG_EXPAND_SZ) out += "expand:";
        AppendQuoted(out, units.data(), units.size() - 1);
        return;
    }
    case REG_MULTI_SZ: {
        const std::vector<char16_t> units = UnitsOf(v.data);
        if (!IsPlainMultiString(units, v.data.size())) break;
        out += "multi:";
        size_t start = 0;
        bool first = true;
        for (size_t i = 0; i + 1 < units.size(); ++i) {
            if (units[i] != 0) continue;
            if (!first) out += ',';
            AppendQuoted(out, units.data() + start, i - start);
            first = false;
            start = i + 1;
        }
        return;
    }
    case REG_DWORD:
        if (v.data.size() != 4) break;
        out += "dword:";
        AppendHex(out, ReadLittleEndian(v.data), 8);
        return;
    case REG_QWORD:
        if (v.data.size() != 8) break;
        out += "qword:";
        AppendHex(out, ReadLittleEndian(v.data), 16);
        return;
    case REG_BINARY:
        out += "hex:";
        AppendHexBytes(out, v.data);
        return;
    default:
        break;
    }
    out += "hex(";
    char type[16];
    std::snprintf(type, sizeof type, "%x", static_cast<unsigned>(v.type));
    out += type;
    out += "):";
    AppendHexBytes(out, v.data);
}

// One key's section: its path and its values.
void AppendSection(std::string& out, const KeyNode& node, const std::string& path)
{
    out += '\n';
    out += '[';
    out += path;
    out += "]\n";
    for (const Value& v : node.values) {
        if (v.name.empty())
            out += '@';
        else
            AppendQuoted(out, v.name.data(), v.name.size());
        out += '=';
        AppendValueData(out, v);
        out += '\n';
    }
}

}  // namespace

std::string SerializeHive(const KeyNode& root, const char* rootName)
{
    std::string out = kHeader;
    out += '\n';
    // Keys in tree order (a key, then each of its sub-trees), walked with a
    // stack of our own so that no depth can exhaust the thread's stack.
    struct Level {
        const KeyNode* node;
        size_t nextChild;
        size_t pathLength;  // of the path up to and including node
    };
    std::string path = rootName;
    std::vector<Level> stack;
    AppendSection(out, root, path);
    stack.push_back({&root, 0, path.size()});
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.nextChild == top.node->children.size()) {
            stack.pop_back();
            continue;
        }
        const KeyNode* child = top.node->children[top.nextChild++].get();
        path.resize(top.pathLength);
        path += '\\';
        AppendKeyName(path, child->name);
        AppendSection(out, *child, path);
        stack.push_back({child, 0, path.size()});
    }
    return out;
}

// ---- Reading the text format ---------------------------------------------------------

namespace {

// A cursor over one line.
struct LineReader {
    const char* p;
    const char* end;

    bool AtEnd() const { return p == end; }
    bool Take(char c)
    {
        if (p != end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    bool TakeWord(const char* word)
    {
        const size_t n = std::strlen(word);
        if (static_cast<size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }
};

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ReadHexDigits(LineReader& r, int digits, uint64_t* value)
{
    uint64_t v = 0;
    for (int i = 0; i < digits; ++i) {
        if (r.AtEnd()) return false;
        const int d = HexValue(*r.p++);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

// One UTF-8 character, strictly: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF.
bool ReadUtf8(LineReader& r, uint32_t* cp)
{
    const auto b0 = static_cast<unsigned char>(*r.p++);
    if (b0 < 0x80) {
        *cp = b0;
        return true;
    }
    int extra;
    uint32_t v;
    uint32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1, v = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2, v = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3, v = b0 & 0x07, minimum = 0x10000;
    } else {
        return false;
    }
    for (int i = 0; i < extra; ++i) {
        if (r.AtEnd()) return false;
        const auto b = static_cast<unsigned char>(*r.p++);
        if ((b & 0xC0) != 0x80) return false;
        v = (v << 6) | (b & 0x3F);
    }
    if (v < minimum || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    *cp = v;
    return true;
}

void PushCodePoint(std::u16string& out, uint32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

bool ReadQuoted(LineReader& r, std::u16string* out)
{
    if (!r.Take('"')) return false;
    out->clear();
    while (!r.AtEnd()) {
        const char c = *r.p;
        if (c == '"') {
            ++r.p;
            return true;
        }
        if (c == '\\') {
            ++r.p;
            if (r.AtEnd()) return false;
            const char e = *r.p++;
            switch (e) {
            case '\\':
                *out += u'\\';
                break;
            case '"':
                *out += u'"';
                break;
            case 'n':
                *out += u'\n';
                break;
            case 'r':
                *out += u'\r';
                break;
            case 't':
                *out += u'\t';
                break;
            case 'u': {
                uint64_t unit;
                if (!ReadHexDigits(r, 4, &unit)) return false;
                *out += static_cast<char16_t>(unit);
                break;
            }
            default:
                return false;
            }
            continue;
        }
        uint32_t cp;
        if (!ReadUtf8(r, &cp)) return false;
        PushCodePoint(*out, cp);
    }
    return false;
}

void AppendUnitsAsBytes(std::vector<uint8_t>& data, const std::u16string& text, bool terminate)
{
    for (char16_t u : text) {
        data.push_back(static_cast<uint8_t>(u & 0xFF));
        data.push_back(static_cast<uint8_t>(u >> 8));
    }
    if (terminate) {
        data.push_back(0);
        data.push_back(0);
    }
}

bool ReadHexBytes(LineReader& r, std::vector<uint8_t>* data)
{
    if (r.AtEnd()) return true;
    for (;;) {
        uint64_t b;
        if (!ReadHexDigits(r, 2, &b)) return false;
        data->push_back(static_cast<uint8_t>(b));
        if (r.AtEnd()) return true;
        if (!r.Take(',')) return false;
    }
}

bool ReadValueData(LineReader& r, DWORD* type, std::vector<uint8_t>* data)
{
    data->clear();
    std::u16string text;
    if (r.AtEnd()) return false;
    if (*r.p == '"') {
        *type = REG_SZ;
        if (!ReadQuoted(r, &text)) return false;
        AppendUnitsAsBytes(*data, text, true);
        return r.AtEnd();
    }
    if (r.TakeWord("expand:")) {
        *type = REG_EXPAND_SZ;
        if (!ReadQuoted(r, &text)) return false;
        AppendUnitsAsBytes(*data, text, true);
        return r.AtEnd();
    }
    if (r.TakeWord("multi:")) {
        *type = REG_MULTI_SZ;
        while (!r.AtEnd()) {
            if (!data->empty() && !r.Take(',')) return false;
            if (!ReadQuoted(r, &text)) return false;
            AppendUnitsAsBytes(*data, text, true);
        }
        data->push_back(0);
        data->push_back(0);
        return true;
    }
    uint64_t v;
    if (r.TakeWord("dword:")) {
        *type = REG_DWORD;
        if (!ReadHexDigits(r, 8, &v) || !r.AtEnd()) return false;
        for (int i = 0; i < 4; ++i) data->push_back(static_cast<uint8_t>(v >> (8 * i)));
        return true;
    }
    if (r.TakeWord("qword:")) {
        *type = REG_QWORD;
        if (!ReadHexDigits(r, 16, &v) || !r.AtEnd()) return false;
        for (int i = 0; i < 8; ++i) data->push_back(static_cast<uint8_t>(v >> (8 * i)));
        return true;
    }
    if (r.TakeWord("hex:")) {
        *type = REG_BINARY;
        return ReadHexBytes(r, data);
    }
    if (r.TakeWord("hex(")) {
        uint64_t t = 0;
        int digits = 0;
        while (!r.AtEnd() && HexValue(*r.p) >= 0 && digits < 8) {
            t = (t << 4) | static_cast<uint64_t>(HexValue(*r.p++));
            ++digits;
        }
        if (digits == 0 || !r.TakeWord("):")) return false;
        *type = static_cast<DWORD>(t);
        return ReadHexBytes(r, data);
    }
    return false;
}

// One component of a section's key path, up to the next '\' or the end.
bool ReadKeyName(LineReader& r, std::u16string* name)
{
    name->clear();
    while (!r.AtEnd() && *r.p != '\\') {
        if (*r.p == '%') {
            ++r.p;
            uint64_t unit;
            if (!ReadHexDigits(r, 4, &unit)) return false;
            *name += static_cast<char16_t>(unit);
        } else {
            uint32_t cp;
            if (!ReadUtf8(r, &cp)) return false;
            PushCodePoint(*name, cp);
        }
        if (name->size() > kMaxKeyNameUnits) return false;
    }
    return !name->empty();
}

bool EqualNoCaseAscii(const char* a, size_t n, const char* b)
{
    if (std::strlen(b) != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Finds the keys and values a hive file names again while it is read. A
// key's own lookups are linear in its sub-keys and values, which would make
// reading a file with a million keys under one parent (or values in one
// key) take hours; this index makes each lookup constant on average. It
// knows only what it created, so it serves a tree that starts empty and
// leaves any other to the key's own lookups.
class ParseIndex {
public:
    explicit ParseIndex(const KeyNode& root) : m_enabled(root.children.empty() && root.values.empty()) {}

    KeyNode* Child(KeyNode* parent, const std::u16string& name)
    {
        if (!m_enabled) {
            KeyNode* child = parent->FindChild(name);
            return child ? child : parent->AddChild(name);
        }
        const Slot slot{parent, false, HashOf(name)};
        auto [it, end] = m_slots.equal_range(slot);
        for (; it != end; ++it) {
            KeyNode* child = parent->children[it->second].get();
            if (NamesEqual(child->name, name)) return child;
        }
        KeyNode* child = parent->AddChild(name);
        m_slots.emplace(slot, parent->children.size() - 1);
        return child;
    }

    void SetValue(KeyNode* key, const std::u16string& name, DWORD type, std::vector<uint8_t> data)
    {
        if (!m_enabled) {
            key->SetValue(name, type, std::move(data));
            return;
        }
        const Slot slot{key, true, HashOf(name)};
        auto [it, end] = m_slots.equal_range(slot);
        for (; it != end; ++it) {
            Value& existing = key->values[it->second];
            if (NamesEqual(existing.name, name)) {
                existing.type = type;
                existing.data = std::move(data);
                return;
            }
        }
        key->values.push_back(Value{name, type, std::move(data)});
        m_slots.emplace(slot, key->values.size() - 1);
    }

private:
    // A key's sub-key or value by the hash of its name without case.
    struct Slot {
        const KeyNode* owner;
        bool value;
        uint64_t nameHash;
        bool operator==(const Slot&) const = default;
    };
    struct SlotHash {
        size_t operator()(const Slot& s) const noexcept
        {
            return std::hash<const void*>()(s.owner) ^ (s.nameHash * 2 + (s.value ? 1 : 0));
        }
    };

    static uint64_t HashOf(const std::u16string& name) noexcept
    {
        uint64_t h = 0xcbf29ce484222325ull;
        for (char16_t unit : name) h = (h ^ UpcaseUnit(unit)) * 0x100000001b3ull;
        return h;
    }

    bool m_enabled;
    std::unordered_multimap<Slot, size_t, SlotHash> m_slots;  // index into children or values
};

// "[ROOT\a\b]": the key, created with its parents when missing; null for a
// section that is not of this hive, cannot be read or lies deeper than
// kMaxKeyDepth. Nothing is created for a section that is refused.
KeyNode* ReadSection(LineReader r, const char* rootName, KeyNode* root, ParseIndex& index)
{
    if (!r.Take('[') || r.AtEnd() || r.end[-1] != ']') return nullptr;
    r.end -= 1;
    const char* nameStart = r.p;
    while (!r.AtEnd() && *r.p != '\\') ++r.p;
    if (!EqualNoCaseAscii(nameStart, static_cast<size_t>(r.p - nameStart), rootName)) return nullptr;
    KeyPath components;
    std::u16string component;
    while (r.Take('\\')) {
        if (components.size() == kMaxKeyDepth) return nullptr;
        if (!ReadKeyName(r, &component)) return nullptr;
        components.push_back(std::move(component));
    }
    if (!r.AtEnd()) return nullptr;
    KeyNode* node = root;
    for (const std::u16string& name : components) node = index.Child(node, name);
    return node;
}

}  // namespace

bool ParseHive(const std::string& text, const char* rootName, KeyNode* root)
{
    bool ok = true;
    bool sawHeader = false;
    KeyNode* current = nullptr;
    ParseIndex index(*root);
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        LineReader line{text.data() + pos, text.data() + eol};
        pos = eol + 1;
        if (line.p != line.end && line.end[-1] == '\r') --line.end;
        if (line.AtEnd() || *line.p == ';') continue;
        if (!sawHeader) {
            if (static_cast<size_t>(line.end - line.p) != std::strlen(kHeader) ||
                std::memcmp(line.p, kHeader, std::strlen(kHeader)) != 0)
                return false;
            sawHeader = true;
            continue;
        }
        if (*line.p == '[') {
            current = ReadSection(line, rootName, root, index);
            if (!current) ok = false;
            continue;
        }
        std::u16string name;
        bool nameOk;
        if (line.Take('@'))
            nameOk = true;
        else
            nameOk = ReadQuoted(line, &name);
        DWORD type = 0;
        std::vector<uint8_t> data;
        if (!current || !nameOk || !line.Take('=') || !ReadValueData(line, &type, &data)) {
            ok = false;
            continue;
        }
        index.SetValue(current, name, type, std::move(data));
    }
    return ok && sawHeader;
}

// ---- Hive folders ----------------------------------------------------------------

namespace {

const char* const kRootNames[kHiveCount] = {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
const char* const kFileNames[kHiveCount] = {"user.reg", "machine.reg", "users.reg"};

// Hive files larger than this are not ours.
constexpr off_t kMaxHiveFileSize = 64 * 1024 * 1024;

std::atomic<unsigned> g_tempCounter{0};

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return std::string();
}

bool IsMachine(HiveId id) { return id == HiveId::Machine; }

FileIdentity IdentityOf(const struct stat& st)
{
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

uint64_t ReadGeneration(int fd)
{
    if (fd < 0) return 0;
    char text[32];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    uint64_t v = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + uint64_t(text[i] - '0');
    return v;
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (ErrnoToWin32(errno) == ERROR_OPERATION_ABORTED) continue;  // EINTR
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An error of the file system as the registry reports it: permission
// problems are "access denied", as Windows gives for a key the user may not
// write; full disks keep their own number; anything else is an I/O failure
// of the registry.
DWORD RegistryErrorFromErrno()
{
    const DWORD e = ErrnoToWin32(errno);
    switch (e) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return ERROR_ACCESS_DENIED;
    case ERROR_DISK_FULL:
    case ERROR_NOT_ENOUGH_MEMORY:
        return e;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

}  // namespace

const char* HiveRootName(HiveId hive) noexcept { return kRootNames[static_cast<int>(hive)]; }

std::string HiveFolderFromEnvironment(HiveId hive)
{
    const char* override = std::getenv(IsMachine(hive) ? "QM_REGISTRY_HKLM_DIR" : "QM_REGISTRY_HKCU_DIR");
    if (override && override[0]) return override;
    if (IsMachine(hive)) return "/var/lib/" QM_MAKER_NAME "/registry";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return std::string();
        base = home + "/.config";
    }
    return base + "/" QM_MAKER_NAME "/registry";
}

HiveLock::~HiveLock() { Release(); }

void HiveLock::Release() noexcept
{
    if (fd >= 0) {
        flock(fd, LOCK_UN);
        close(fd);
        fd = -1;
    }
}

const std::string& Hive::Folder()
{
    if (!m_folderKnown) {
        m_folder = HiveFolderFromEnvironment(m_id);
        m_folderKnown = true;
    }
    return m_folder;
}

std::string Hive::FilePath()
{
    const std::string& folder = Folder();
    if (folder.empty()) return std::string();
    return folder + "/" + kFileNames[static_cast<int>(m_id)];
}

void Hive::Drop() noexcept
{
    m_folderKnown = false;
    m_folder.clear();
    m_loaded = false;
    m_identity = FileIdentity();
    m_generation = 0;
    m_loadError = 0;
    m_root.values.clear();
    m_root.children.clear();
}

void Hive::Load()
{
    m_root.values.clear();
    m_root.children.clear();
    m_identity = FileIdentity();
    m_loadError = 0;
    m_loaded = true;
    const std::string path = FilePath();
    if (path.empty()) return;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const DWORD e = ErrnoToWin32(errno);
        // A hive never written is empty; one that cannot be read is empty
        // for readers and never overwritten.
        if (e != ERROR_FILE_NOT_FOUND) m_loadError = RegistryErrorFromErrno();
        return;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        m_loadError = ERROR_REGISTRY_CORRUPT;
        close(fd);
        return;
    }
    m_identity = IdentityOf(st);
    if (st.st_size > kMaxHiveFileSize) {
        m_loadError = ERROR_REGISTRY_CORRUPT;
        close(fd);
        return;
    }
    std::string text;
    text.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, &text[got], text.size() - got);
        if (n < 0 && ErrnoToWin32(errno) == ERROR_OPERATION_ABORTED) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != text.size()) {
        m_loadError = ERROR_REGISTRY_IO_FAILED;
        return;
    }
    if (!ParseHive(text, HiveRootName(m_id), &m_root)) m_loadError = ERROR_REGISTRY_CORRUPT;
}

void Hive::Refresh(int lockFd)
{
    const uint64_t generation = ReadGeneration(lockFd);
    FileIdentity now;
    const std::string path = FilePath();
    struct stat st;
    if (!path.empty() && stat(path.c_str(), &st) == 0) now = IdentityOf(st);
    if (m_loaded && now == m_identity && generation == m_generation) return;
    Load();
    m_generation = generation;
}

void Hive::BeginRead(HiveLock* lock)
{
    lock->Release();
    const std::string& folder = Folder();
    if (!folder.empty()) {
        const std::string lockPath = FilePath() + ".lock";
        const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (flock(fd, LOCK_SH) == 0)
                lock->fd = fd;
            else
                close(fd);
        }
    }
    Refresh(lock->fd);
}

DWORD Hive::EnsureFolder()
{
    const std::string& folder = Folder();
    const mode_t mode = IsMachine(m_id) ? 0755 : 0700;
    // Existing levels answer EEXIST; the error of the deepest level that
    // could not be made is what keeps the hive from being written.
    DWORD error = ERROR_SUCCESS;
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (mkdir(prefix.c_str(), mode) == 0 || ErrnoToWin32(errno) == ERROR_FILE_EXISTS)
            error = ERROR_SUCCESS;
        else
            error = RegistryErrorFromErrno();
        if (slash == std::string::npos) break;
    }
    return error;
}

DWORD Hive::BeginWrite(HiveLock* lock)
{
    lock->Release();
    if (Folder().empty()) return ERROR_PATH_NOT_FOUND;
    const DWORD folderError = EnsureFolder();
    if (folderError != ERROR_SUCCESS) return folderError;
    const std::string lockPath = FilePath() + ".lock";
    const mode_t mode = IsMachine(m_id) ? 0644 : 0600;
    // The lock file is shared by every process using the hive: created
    // exclusively when new, opened without following links otherwise.
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && ErrnoToWin32(errno) == ERROR_FILE_EXISTS)
        fd = open(lockPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return RegistryErrorFromErrno();
    while (flock(fd, LOCK_EX) != 0) {
        if (ErrnoToWin32(errno) != ERROR_OPERATION_ABORTED) {
            const DWORD e = RegistryErrorFromErrno();
            close(fd);
            return e;
        }
    }
    lock->fd = fd;
    Refresh(fd);
    if (m_loadError != 0) {
        lock->Release();
        return m_loadError;
    }
    return ERROR_SUCCESS;
}

DWORD Hive::Commit(const HiveLock& lock)
{
    const std::string path = FilePath();
    DWORD error = ERROR_SUCCESS;
    std::string text;
    try {
        text = SerializeHive(m_root, HiveRootName(m_id));
    } catch (...) {
        m_loaded = false;
        return ERROR_OUTOFMEMORY;
    }
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".tmp.%ld.%u", static_cast<long>(getpid()), g_tempCounter.fetch_add(1));
    const std::string temp = path + suffix;
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_loaded = false;
        return RegistryErrorFromErrno();
    }
    struct stat st;
    if (!WriteAll(fd, text.data(), text.size()) || (IsMachine(m_id) && fchmod(fd, 0644) != 0) || fsync(fd) != 0 ||
        fstat(fd, &st) != 0) {
        error = RegistryErrorFromErrno();
        close(fd);
        unlink(temp.c_str());
        m_loaded = false;
        return error;
    }
    close(fd);
    if (rename(temp.c_str(), path.c_str()) != 0) {
        error = RegistryErrorFromErrno();
        unlink(temp.c_str());
        m_loaded = false;
        return error;
    }
    const int dirFd = open(Folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    m_identity = IdentityOf(st);
    // Count the change in the lock file: readers that kept a tree compare
    // this counter as well as the file, so a rewrite that happens to reuse
    // the inode, size and time stamp of the file it replaced is still seen.
    const uint64_t generation = ReadGeneration(lock.fd) + 1;
    char counter[32];
    const int n = std::snprintf(counter, sizeof counter, "%llu\n", static_cast<unsigned long long>(generation));
    // The counter only grows, so the new text is never shorter than the old.
    if (pwrite(lock.fd, counter, static_cast<size_t>(n), 0) == n)
        m_generation = generation;
    else
        m_loaded = false;  // read the file again next time
    return ERROR_SUCCESS;
}

}  // namespace registry
