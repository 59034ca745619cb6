#include "gui/fsview/file_type_list.h"

#include <algorithm>

#include "gui/app/visual_style.h"
#include "platform/win32/code_pages.h"

namespace FileTypeParser {

namespace {

constexpr UINT kAnsiCodePage = 0;  // CP_ACP: the process's ANSI code page

// The characters in the ANSI code page, unknown ones as its default
// replacement.
QByteArray toAnsi(const QChar* chars, qsizetype count)
{
    if (count <= 0) return {};
    const auto* wide = reinterpret_cast<const char16_t*>(chars);
    const int needed = WideCharToMultiByte(kAnsiCodePage, 0, wide, int(count), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return {};
    QByteArray out(needed, Qt::Uninitialized);
    const int written = WideCharToMultiByte(kAnsiCodePage, 0, wide, int(count), out.data(), needed, nullptr, nullptr);
    out.resize(std::max(written, 0));
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int digitValue(QChar c, int base)
{
    int v = -1;
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        v = u - '0';
    else if (u >= 'a' && u <= 'f')
        v = u - 'a' + 10;
    else if (u >= 'A' && u <= 'F')
        v = u - 'A' + 10;
    return v >= 0 && v < base ? v : -1;
}

// The digits of a "%i"/"%u" conversion from position i: base chosen by the
// prefix when base is 0. The accumulated value saturates far beyond 32 bits
// so that the low-32-bit truncation below stays defined.
bool scanDigits(const QString& text, qsizetype i, int base, uint64_t& value)
{
    if (base == 0) {
        if (i < text.size() && text[i] == u'0') {
            if (i + 2 < text.size() + 0 && (text[i + 1] == u'x' || text[i + 1] == u'X') &&
                digitValue(text[i + 2], 16) >= 0) {
                base = 16;
                i += 2;
            } else {
                base = 8;
            }
        } else {
            base = 10;
        }
    }
    bool any = false;
    value = 0;
    for (; i < text.size(); ++i) {
        const int d = digitValue(text[i], base);
        if (d < 0) break;
        any = true;
        value = value > (uint64_t(1) << 56) ? value : value * uint64_t(base) + uint64_t(d);
    }
    return any;
}

bool scanNumber(const QString& text, int base, bool& negative, uint64_t& value)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    return scanDigits(text, i, base, value);
}

}  // namespace

bool ScanSignedNumber(const QString& text, int32_t& value)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scanNumber(text, 0, negative, magnitude)) return false;
    const uint64_t bits = negative ? 0 - magnitude : magnitude;
    value = int32_t(uint32_t(bits));
    return true;
}

bool ScanUnsignedNumber(const QString& text, uint32_t& value)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!scanNumber(text, 10, negative, magnitude)) return false;
    value = uint32_t(negative ? 0 - magnitude : magnitude);
    return true;
}

QByteArray DecodeByteText(const QString& text)
{
    QByteArray result;
    qsizetype pos = 0;
    while (true) {
        const qsizetype escape = text.indexOf(QStringLiteral("\\x"), pos);
        if (escape < 0) {
            result += toAnsi(text.constData() + pos, text.size() - pos);
            return result;
        }
        result += toAnsi(text.constData() + pos, escape - pos);
        const qsizetype digits = std::min<qsizetype>(2, text.size() - (escape + 2));
        const QByteArray pair = toAnsi(text.constData() + escape + 2, digits);
        if (pair.size() == 2 && hexDigit(pair[0]) >= 0 && hexDigit(pair[1]) >= 0) {
            result += char(hexDigit(pair[0]) * 16 + hexDigit(pair[1]));
            pos = escape + 4;
        } else {
            result += "\\x";
            pos = escape + 2;
        }
    }
}

QString EncodeByteText(const QByteArray& bytes)
{
    static const char kHex[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = uint8_t(c);
        if ((b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z')) {
            out += QChar(b);
        } else {
            out += QStringLiteral("\\x");
            out += QChar(kHex[b >> 4]);
            out += QChar(kHex[b & 15]);
        }
    }
    return out;
}

namespace {

// The features grammar: a term is a number, a keyword, or "|" before a term;
// an expression is one or more terms. White space is skipped before every
// token, never after the last one.
class FeatureParser {
public:
    explicit FeatureParser(const QString& text) : m_text(text) {}

    bool parse(uint32_t& value)
    {
        value = 0;
        uint32_t term = 0;
        if (!parseTerm(term)) return false;
        value |= term;
        while (true) {
            const qsizetype save = m_pos;
            if (!parseTerm(term)) {
                m_pos = save;
                break;
            }
            value |= term;
        }
        return m_pos == m_text.size();
    }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace()) ++m_pos;
    }

    bool parseTerm(uint32_t& value)
    {
        // Bars before a term are taken in a loop: a text of many bars does not
        // recurse once per bar.
        while (true) {
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == u'|') {
                ++m_pos;
                continue;
            }
            break;
        }
        if (m_pos >= m_text.size()) return false;
        static const char* const kKeywords[] = {"TXT_ANSI", "TXT_UNICODE", "NO_SCAN"};
        for (int k = 0; k < 3; ++k) {
            const QLatin1StringView word(kKeywords[k]);
            if (QStringView(m_text).mid(m_pos).startsWith(word)) {
                m_pos += word.size();
                value = fileTypeFeatureFlag(k);
                return true;
            }
        }
        const qsizetype start = m_pos;
        if (m_text[m_pos] == u'0' && m_pos + 2 < m_text.size() + 0 && m_text[m_pos + 1] == u'x' &&
            digitValue(m_text[m_pos + 2], 16) >= 0) {
            m_pos += 2;
            while (m_pos < m_text.size() && digitValue(m_text[m_pos], 16) >= 0) ++m_pos;
        } else if (digitValue(m_text[m_pos], 10) >= 0) {
            while (m_pos < m_text.size() && digitValue(m_text[m_pos], 10) >= 0) ++m_pos;
        } else {
            return false;
        }
        int32_t number = 0;
        ScanSignedNumber(m_text.mid(start, m_pos - start), number);
        value = uint32_t(number);
        return true;
    }

    const QString& m_text;
    qsizetype m_pos = 0;
};

}  // namespace

uint32_t ParseFeatures(const QString& text)
{
    uint32_t value = 0;
    FeatureParser parser(text);
    if (!parser.parse(value)) throw CParserException(QStringLiteral("Failed to parse expression: ") + text);
    return value;
}

std::vector<std::pair<QString, uint32_t>> FeatureTerms(uint32_t value)
{
    std::vector<std::pair<QString, uint32_t>> terms;
    static const int kOrder[] = {2, 0, 1};  // NO_SCAN, TXT_ANSI, TXT_UNICODE
    static const char* const kKeywords[] = {"TXT_ANSI", "TXT_UNICODE", "NO_SCAN"};
    for (int k : kOrder) {
        const uint32_t flag = fileTypeFeatureFlag(k);
        if ((value & flag) != 0) {
            terms.emplace_back(QLatin1String(kKeywords[k]), flag);
            value &= ~flag;
        }
    }
    for (int bit = 0; bit < 32; ++bit) {
        const uint32_t flag = uint32_t(1) << bit;
        if ((value & flag) != 0) terms.emplace_back(QStringLiteral("0x0") + QString::number(flag, 16), flag);
    }
    return terms;
}

QStringList FormatFeatures(uint32_t value)
{
    QStringList texts;
    for (const auto& term : FeatureTerms(value)) texts << term.first;
    return texts;
}

QString CSignature::text() const { return EncodeByteText(m_bytes); }

void CSignature::setText(const QString& text) { setBytes(DecodeByteText(text)); }

CSignatureGroup::CSignatureGroup(FileTypeHierarchyNode* parentNode, int32_t position, bool isOr)
    : m_position(position), m_isOr(isOr)
{
    parent = parentNode;
    kind = kGroupNode;
}

// Nested groups are freed one level at a time from a work list, so a deep
// tree never recurses through the destructors.
CSignatureGroup::~CSignatureGroup()
{
    std::vector<std::shared_ptr<CSignatureGroup>> pending;
    pending.swap(m_subgroups);
    while (!pending.empty()) {
        std::shared_ptr<CSignatureGroup> group = std::move(pending.back());
        pending.pop_back();
        if (group.use_count() == 1) {
            for (auto& sub : group->m_subgroups) pending.push_back(std::move(sub));
            group->m_subgroups.clear();
        }
    }
}

FileTypeHierarchyNode* CSignatureGroup::child(int row) const
{
    if (row < 0) return nullptr;
    const auto r = size_t(row);
    if (r < m_subgroups.size()) return m_subgroups[r].get();
    if (r - m_subgroups.size() < m_signatures.size()) return m_signatures[r - m_subgroups.size()].get();
    return nullptr;
}

std::shared_ptr<CSignatureGroup> CSignatureGroup::firstSubgroup()
{
    m_subgroupCursor = 0;
    return m_subgroups.empty() ? nullptr : m_subgroups[0];
}

std::shared_ptr<CSignatureGroup> CSignatureGroup::nextSubgroup()
{
    if (m_subgroupCursor < m_subgroups.size()) ++m_subgroupCursor;
    return m_subgroupCursor < m_subgroups.size() ? m_subgroups[m_subgroupCursor] : nullptr;
}

std::shared_ptr<CSignature> CSignatureGroup::firstSignature()
{
    m_signatureCursor = 0;
    return m_signatures.empty() ? nullptr : m_signatures[0];
}

std::shared_ptr<CSignature> CSignatureGroup::nextSignature()
{
    if (m_signatureCursor < m_signatures.size()) ++m_signatureCursor;
    return m_signatureCursor < m_signatures.size() ? m_signatures[m_signatureCursor] : nullptr;
}

void CSignatureGroup::appendSubgroup(std::shared_ptr<CSignatureGroup> group)
{
    group->parent = this;
    group->row = int32_t(m_subgroups.size());
    m_subgroups.push_back(std::move(group));
    for (auto& signature : m_signatures) ++signature->row;
}

void CSignatureGroup::appendSignature(std::shared_ptr<CSignature> signature)
{
    signature->parent = this;
    signature->row = int32_t(m_subgroups.size() + m_signatures.size());
    m_signatures.push_back(std::move(signature));
}

std::shared_ptr<CSignatureGroup> CSignatureGroup::addSubgroup()
{
    auto group = std::make_shared<CSignatureGroup>(this, 0, true);
    appendSubgroup(group);
    return group;
}

std::shared_ptr<CSignature> CSignatureGroup::addSignature()
{
    auto signature = std::make_shared<CSignature>();
    appendSignature(signature);
    return signature;
}

void CSignatureGroup::removeSubgroup(const CSignatureGroup* group)
{
    auto it = std::find_if(m_subgroups.begin(), m_subgroups.end(), [&](const auto& g) { return g.get() == group; });
    if (it == m_subgroups.end()) return;
    for (auto later = it + 1; later != m_subgroups.end(); ++later) --(*later)->row;
    for (auto& signature : m_signatures) --signature->row;
    m_subgroups.erase(it);
    m_subgroupCursor = 0;
}

void CSignatureGroup::removeSignature(const CSignature* signature)
{
    auto it =
        std::find_if(m_signatures.begin(), m_signatures.end(), [&](const auto& s) { return s.get() == signature; });
    if (it == m_signatures.end()) return;
    for (auto later = it + 1; later != m_signatures.end(); ++later) --(*later)->row;
    m_signatures.erase(it);
    m_signatureCursor = 0;
}

int CFileType::childCount() const { return (m_begin ? 1 : 0) + (m_end ? 1 : 0); }

FileTypeHierarchyNode* CFileType::child(int row) const
{
    if (m_begin && m_begin->row == row) return m_begin.get();
    if (m_end && m_end->row == row) return m_end.get();
    return nullptr;
}

std::shared_ptr<CSignatureGroup> CFileType::createBeginGroup()
{
    m_begin = std::make_shared<CSignatureGroup>(this, 1, true);
    m_begin->row = m_end ? 1 : 0;
    return m_begin;
}

std::shared_ptr<CSignatureGroup> CFileType::createEndGroup()
{
    m_end = std::make_shared<CSignatureGroup>(this, 2, true);
    m_end->row = m_begin ? 1 : 0;
    return m_end;
}

void CFileType::removeBeginGroup()
{
    m_begin.reset();
    if (m_end) m_end->row = 0;
}

void CFileType::removeEndGroup()
{
    m_end.reset();
    if (m_begin) m_begin->row = 0;
}

FileTypeHierarchyNode* CFileTypeList::child(int row) const
{
    return row >= 0 && size_t(row) < m_types.size() ? m_types[size_t(row)].get() : nullptr;
}

std::shared_ptr<CFileType> CFileTypeList::firstFileType()
{
    m_cursor = 0;
    return m_types.empty() ? nullptr : m_types[0];
}

std::shared_ptr<CFileType> CFileTypeList::nextFileType()
{
    if (m_cursor < m_types.size()) ++m_cursor;
    return m_cursor < m_types.size() ? m_types[m_cursor] : nullptr;
}

void CFileTypeList::appendFileType(std::shared_ptr<CFileType> type)
{
    type->parent = this;
    type->kind = kFileTypeNode;
    type->row = int32_t(m_types.size());
    m_types.push_back(std::move(type));
}

std::shared_ptr<CFileType> CFileTypeList::addFileType()
{
    uint32_t id = 50001;
    if (!m_types.empty() && m_types.back()->id() > 50000) id = m_types.back()->id() + 1;
    auto type = std::make_shared<CFileType>();
    type->setId(id);
    appendFileType(type);
    return type;
}

void CFileTypeList::removeFileType(const CFileType* type)
{
    auto it = std::find_if(m_types.begin(), m_types.end(), [&](const auto& t) { return t.get() == type; });
    if (it == m_types.end()) return;
    for (auto later = it + 1; later != m_types.end(); ++later) --(*later)->row;
    m_types.erase(it);
    m_cursor = 0;
}

void CFileTypeList::clear()
{
    m_types.clear();
    m_cursor = 0;
    kind = kListNode;
    row = 0;
}

}  // namespace FileTypeParser
