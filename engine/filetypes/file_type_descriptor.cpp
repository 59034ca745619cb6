/*
 * Keeps what is registered for one file type and answers matches from it. The registration methods
 * fill the name, the extensions and the head and tail signature lists, and set flag bits as they
 * go; Match and CreateParser later choose their steps by those bits. A match needs the signatures
 * of the asked side, if there are any, and then the check, if there is one. Without a creator,
 * CreateParser falls back on recognising plain text.
 */
#include "engine/filetypes/file_type_descriptor.h"

#include "engine/filetypes/text_parsers.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/string_routines.h"

namespace {

// Negating in unsigned arithmetic also handles the lowest int32_t, which gives 0x80000000.
uint32_t Magnitude(int32_t v) noexcept { return v < 0 ? uint32_t(0) - uint32_t(v) : uint32_t(v); }

// Copies at most 255 characters of a terminated text into a name buffer.
void CopyName(char16_t* name, const char16_t* text) noexcept
{
    uint32_t i = 0;
    if (text != nullptr)
        for (; i + 1 < kFileTypeNameCapacity && text[i] != 0; ++i) name[i] = text[i];
    name[i] = 0;
}

}  // namespace

CRFileTypeDescriptor::CRFileTypeDescriptor(uint32_t id, uint32_t group, uint32_t flags) noexcept
    : m_id(id),
      m_group(group),
      m_flags(flags),
      m_head((flags & HEAD_ANY_OF) != 0, true),
      m_tail((flags & TAIL_ANY_OF) != 0, false)
{
    CAFmtArg arg;
    arg.SetInt(int32_t(id), 0, kFmtHexUpper);
    FormatArgsW(m_name, kFileTypeNameCapacity, u"%1", arg);
    // The mask includes NO_DEFAULT_PARSER, so a creator is set here for exactly one text flag
    // without it. With both text flags the choice waits until CreateParser sees the data.
    const uint32_t text = flags & 0x7000;
    if (text == TXT_ANSI) {
        m_creator = &CreateParserText;
        m_flags |= HAS_PARSER;
    } else if (text == TXT_UNICODE) {
        m_creator = &CreateParserUnicode;
        m_flags |= HAS_PARSER;
    }
}

void CRFileTypeDescriptor::GetName(char16_t* buffer, uint32_t capacity) const noexcept
{
    if (buffer == nullptr || capacity == 0) return;
    if (m_textId == 0) {
        CopyWideStringN(buffer, m_name, capacity);
        return;
    }
    const char16_t* text = GetEngineText(m_textId);
    // An empty name means that the text is complete in itself; otherwise the name fills its %1.
    if (m_name[0] == 0) {
        CopyWideStringN(buffer, text, capacity);
        return;
    }
    CAFmtArg arg;
    arg.SetWStr(m_name, 0, 0, 0);
    const uint32_t limit = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : capacity;
    FormatArgsW(buffer, int32_t(limit), text, arg);
}

const char16_t* CRFileTypeDescriptor::GetExtension(uint32_t index) const noexcept
{
    if (index >= m_extStarts.Count()) return nullptr;
    // An extension is stored as its weight, its characters and a zero, and the start index points
    // at the weight. "zip" added first occupies units 0 to 4, with its text at 1.
    return m_extUnits.Items() + m_extStarts[index] + 1;
}

uint16_t CRFileTypeDescriptor::GetExtensionWeight(uint32_t index) const noexcept
{
    if (index >= m_extStarts.Count()) return 0;
    return uint16_t(m_extUnits[m_extStarts[index]]);
}

MatchWeight CRFileTypeDescriptor::GetSignatureWeight(bool head) const noexcept
{
    return head ? m_head.Weight() : m_tail.Weight();
}
uint32_t CRFileTypeDescriptor::GetWindowStart(bool head) const noexcept
{
    return head ? m_head.WindowStart() : m_tail.WindowStart();
}
uint32_t CRFileTypeDescriptor::GetWindowEnd(bool head) const noexcept
{
    return head ? m_head.WindowEnd() : m_tail.WindowEnd();
}

void CRFileTypeDescriptor::SetText(uint32_t textId, const char16_t* name) noexcept
{
    m_textId = textId;
    CopyName(m_name, name);
    m_nameIsDefault = false;
}

void CRFileTypeDescriptor::AddExtension(const char16_t* text, uint16_t weight) noexcept
{
    if (text == nullptr || text[0] == 0) return;
    const uint32_t length = SafeWideLength(text);
    const uint32_t start = m_extUnits.Count();
    const char16_t weightUnit = char16_t(weight);
    const char16_t zero = 0;
    if (!m_extUnits.InsertItems(&weightUnit, start, 1)) return;
    // A failed step takes the partial record out again, so that m_extStarts refers to complete
    // records only.
    if (!m_extUnits.InsertItems(text, start + 1, length) || !m_extUnits.Append(zero)) {
        m_extUnits.RemoveItems(start, m_extUnits.Count() - start);
        return;
    }
    // Starts are ordered by falling weight, and equal weights keep their order of addition: with 9
    // and 5 present, another 5 goes to index 2.
    uint32_t position = 0;
    while (position < m_extStarts.Count() && GetExtensionWeight(position) >= weight) ++position;
    if (!m_extStarts.InsertItems(&start, position, 1)) {
        m_extUnits.RemoveItems(start, m_extUnits.Count() - start);
        return;
    }
    m_extWeightTotal += weight;
    // The name still counts as default afterwards, so a heavier extension added later replaces it,
    // until SetText is called.
    if (m_nameIsDefault && position == 0) CopyName(m_name, text);
}

bool CRFileTypeDescriptor::AddSignature(int32_t from, int32_t to, uint32_t length, const uint8_t* pattern,
                                        uint32_t set) noexcept
{
    // For either top level the sign of the offset decides the list; a handle of an inner set must
    // already agree with that sign.
    if (set == kHeadTopSet || set == kTailTopSet) set = from < 0 ? kTailTopSet : kHeadTopSet;
    const bool tail = (set & kTailSetBit) != 0;
    if (to == 0) to = from;
    if (pattern == nullptr || length == 0 || Magnitude(to) < Magnitude(from)) return false;
    if (from < 0) {
        // A tail pattern has to end at or before the file end: 4 bytes at -4 are accepted, at -3
        // refused.
        if (!tail || to >= 0 || int64_t(from) + length > 0 || int64_t(to) + length > 0) return false;
    } else if (tail || to < 0) {
        return false;
    }
    SignatureList& list = tail ? m_tail : m_head;
    if (!list.AddLeaf(from, to, length, pattern, set & ~kTailSetBit)) return false;
    if (tail) {
        // The slack adds the pattern's trailing zero bytes to the gap between its farthest
        // position and the file end. Four bytes at -22 without trailing zeros give 18; the largest
        // slack of all tail signatures is kept.
        uint32_t zeros = 0;
        while (zeros < length && pattern[length - 1 - zeros] == 0) ++zeros;
        const uint32_t far = Magnitude(from) > Magnitude(to) ? Magnitude(from) : Magnitude(to);
        const uint64_t slack = uint64_t(zeros) + (far >= length ? far - length : 0);
        if (slack > m_tailSlack) m_tailSlack = uint32_t(slack);
        m_flags |= HAS_TAIL;
    } else {
        m_flags |= HAS_HEAD;
    }
    return true;
}

uint32_t CRFileTypeDescriptor::AddGroup(bool anyOf, uint32_t parentSet) noexcept
{
    // Without the tail bit kTailTopSet equals kHeadTopSet, so both lists see one value for their
    // top level. The bit is put back on the result: tail set 3 returns as 0x80000003. On failure
    // the caller gets the top level.
    const bool tail = (parentSet & kTailSetBit) != 0;
    SignatureList& list = tail ? m_tail : m_head;
    const int64_t set = list.AddGroup(anyOf, parentSet & ~kTailSetBit);
    if (set < 0) return tail ? kTailTopSet : kHeadTopSet;
    return uint32_t(set) | (tail ? kTailSetBit : 0);
}

void CRFileTypeDescriptor::SetCheck(FileTypeCheckFn check) noexcept
{
    // Null leaves HAS_CHECK as it was; Match therefore depends on the pointer as well as the flag.
    m_check = check;
    if (check != nullptr) m_flags |= HAS_CHECK;
}

void CRFileTypeDescriptor::SetParserCreator(FileTypeParserCreatorFn creator) noexcept
{
    m_creator = creator;
    if (creator != nullptr) m_flags |= HAS_PARSER;
}

bool CRFileTypeDescriptor::Match(CBufRef span, FileTypeMatch* result, bool head) const noexcept
{
    if (result == nullptr) return false;
    const SignatureList* list = nullptr;
    if (head && (m_flags & HAS_HEAD) != 0) list = &m_head;
    if (!head && (m_flags & HAS_TAIL) != 0) list = &m_tail;
    if (list != nullptr) {
        if (span.data == nullptr || span.size < list->NeededLength() || list->Empty()) return false;
        if (!list->Evaluate(static_cast<const uint8_t*>(span.data), span.size, result)) return false;
        // Filled in before the check runs, so that the check can replace the type, weight or size.
        // If it then answers no, the result stays filled, and the return value alone tells whether
        // there is a match.
        result->typeId = m_id;
        result->weight = list->Weight();
        result->size = kUnknownFileSize;
    }
    if ((m_flags & HAS_CHECK) != 0 && m_check != nullptr) return m_check(span, result, head);
    return list != nullptr;
}

CRFTParser* CRFileTypeDescriptor::CreateParser(CBufRef span, uint64_t startOffset) const noexcept
{
    if (m_creator != nullptr) {
        CRFTParser* parser = m_creator(this, span, startOffset);
        if (parser != nullptr) parser->typeId = m_id;
        // A null from the creator is final; the text fallback below is not tried.
        return parser;
    }
    if (span.data == nullptr || span.size == 0 || (m_flags & NO_DEFAULT_PARSER) != 0) return nullptr;
    uint32_t kinds = m_flags & 0x3000;
    // A type without text flags tries both kinds, ANSI first; Unicode is tried when that gave no
    // parser.
    if (kinds == 0) kinds = 0x3000;
    FileTypeMatch scratch;
    CRFTParser* parser = nullptr;
    if ((kinds & TXT_ANSI) != 0 && CheckAnsiText(span, &scratch, true)) parser = new (std::nothrow) CRFTParserText();
    if (parser == nullptr && (kinds & TXT_UNICODE) != 0 && CheckUnicodeText(span, &scratch, true))
        parser = new (std::nothrow) CRFTParserUnicode();
    if (parser == nullptr) return nullptr;
    parser->nextOffset = parser->verifiedEnd = parser->fileSize = uint32_t(startOffset);
    parser->typeId = m_id;
    return parser;
}
