/*
 * Walks an XML document byte by byte to find where its root element closes. Feed passes each new
 * byte to Take, a state machine whose whole state lives in members, so a tag or comment may be
 * split between buffers. Take leaves tag ends to OpenElement and CloseElement, which count the
 * depth, and "<!" to Bang. A closed root leads to Finish, after one line end if present; broken
 * markup leads to FallBack, and from then on the text parser gets the buffers. Neither outcome is
 * undone.
 */
#include "engine/filetypes/formats/xml.h"

#include <new>

namespace xml {
constexpr uint8_t kTab = 0x09, kLf = 0x0A, kCr = 0x0D, kSpace = 0x20;
constexpr char kCData[] = "[CDATA[";
constexpr uint32_t kCDataLength = 7;

namespace {
bool Blank(uint8_t c) noexcept { return c == kSpace || c == kTab || c == kLf || c == kCr; }
// The bytes XML allows: no control byte but tab and the line ends. Bytes
// above 0x7F are the document's encoding's to judge.
bool Allowed(uint8_t c) noexcept { return c >= kSpace || c == kTab || c == kLf || c == kCr; }
// Any byte from 0x80 up passes, so names with multi-byte UTF-8 letters are followed without
// decoding them.
bool NameStart(uint8_t c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool NameChar(uint8_t c) noexcept { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
}  // namespace
}  // namespace xml

// Runs at the '>' of a start tag. For the root, m_nameAt is the length of its name and must be
// saved now, since the next '<' resets it. At most 65536 elements may be open; one more breaks the
// walk.
CRFTParserXml::Step CRFTParserXml::OpenElement() noexcept
{
    if (m_depth == 0) {
        // A second root, or a root name longer than followed, is no
        // document this walk can end.
        if (m_rootSeen || !m_nameMatches) return Step::kBroken;
        m_rootSeen = true;
        m_rootLength = m_nameAt;
    }
    if (++m_depth > kMaxDepth) return Step::kBroken;
    m_state = State::kContent;
    return Step::kGoOn;
}

// Inner end tags are only counted, not compared by name: "<a><b></c></a>" closes normally. For the
// root the length matters as well, or "</do>" would pass as a prefix of "doc".
CRFTParserXml::Step CRFTParserXml::CloseElement() noexcept
{
    if (m_depth == 0) return Step::kBroken;
    if (--m_depth != 0) {
        m_state = State::kContent;
        return Step::kGoOn;
    }
    // The root's end tag names the root.
    if (!m_nameMatches || m_nameAt != m_rootLength) return Step::kBroken;
    return Step::kClosed;
}

// After "<!": "--" opens a comment, "[CDATA[" a CDATA section (inside the
// root), a name a declaration (DOCTYPE, ENTITY, ...) before the root, read
// to its '>'.
CRFTParserXml::Step CRFTParserXml::Bang(uint8_t c) noexcept
{
    // The first byte picks the kind and later ones must fit it. For "[CDATA[" the index at stays
    // within 0 to 6, because the seventh match leaves this state. A declaration needs just its
    // first letter here; Take reads the rest.
    const uint32_t at = m_bangLength++;
    if (at == 0) m_bangFirst = c;
    if (m_bangFirst == '-') {
        if (c != '-') return Step::kBroken;
        if (at == 1) {
            m_state = State::kComment;
            // Forgets the opening dashes, so that "<!-->" and "<!--->" do not count as closed
            // comments.
            m_last[0] = m_last[1] = 0;
        }
        return Step::kGoOn;
    }
    if (m_bangFirst == '[') {
        if (m_depth == 0 || uint8_t(xml::kCData[at]) != c) return Step::kBroken;
        if (at + 1 == xml::kCDataLength) {
            m_state = State::kCData;
            m_last[0] = m_last[1] = 0;
        }
        return Step::kGoOn;
    }
    if (m_depth != 0 || !xml::NameStart(c)) return Step::kBroken;
    m_state = State::kDecl;
    m_quote = 0;
    m_brackets = 0;
    return Step::kGoOn;
}

CRFTParserXml::Step CRFTParserXml::StartName(uint8_t c) noexcept
{
    // The root's name is kept, to match its end tag.
    if (m_depth == 0) {
        // A name of more than 128 bytes is only marked here; the walk breaks when its tag ends.
        if (m_nameAt < kMaxName)
            m_root[m_nameAt] = c;
        else
            m_nameMatches = false;
    }
    ++m_nameAt;
    return Step::kGoOn;
}

CRFTParserXml::Step CRFTParserXml::Take(uint8_t c) noexcept
{
    if (!xml::Allowed(c)) return Step::kBroken;
    // The history is saved before c is shifted in, so the cases below can test a three-byte ending
    // such as "-->" even across buffers.
    const uint8_t before = m_last[1], twoBefore = m_last[0];
    m_last[0] = before;
    m_last[1] = c;
    switch (m_state) {
    case State::kProlog:
        if (c == '<') m_state = State::kTagOpen;
        // Before the root only blanks lie between the markup.
        else if (!xml::Blank(c))
            return Step::kBroken;
        return Step::kGoOn;
    case State::kContent:
        if (c == '<') m_state = State::kTagOpen;
        return Step::kGoOn;
    case State::kTagOpen:
        m_nameAt = 0;
        m_nameMatches = true;
        if (c == '?') {
            m_state = State::kPi;
            // Drops the '?' just read, or "<?>" would end the instruction at once.
            m_last[0] = m_last[1] = 0;
        } else if (c == '!') {
            m_state = State::kBang;
            m_bangLength = 0;
        } else if (c == '/') {
            m_state = State::kEndName;
        } else if (xml::NameStart(c)) {
            m_state = State::kStartName;
            return StartName(c);
        } else {
            return Step::kBroken;
        }
        return Step::kGoOn;
    case State::kBang:
        return Bang(c);
    case State::kComment:
        if (c == '>' && before == '-' && twoBefore == '-') m_state = m_depth == 0 ? State::kProlog : State::kContent;
        return Step::kGoOn;
    case State::kCData:
        if (c == '>' && before == ']' && twoBefore == ']') m_state = State::kContent;
        return Step::kGoOn;
    case State::kPi:
        if (c == '>' && before == '?') m_state = m_depth == 0 ? State::kProlog : State::kContent;
        return Step::kGoOn;
    case State::kDecl:
        // Inside quotes, brackets and '>' are plain text. Outside them, a '>' ends the declaration
        // only when no '[' is open, so the entries of a DOCTYPE's internal subset do not end it.
        if (m_quote != 0) {
            if (c == m_quote) m_quote = 0;
        } else if (c == '"' || c == '\'') {
            m_quote = c;
        } else if (c == '[') {
            ++m_brackets;
        } else if (c == ']') {
            if (m_brackets == 0) return Step::kBroken;
            --m_brackets;
        } else if (c == '>' && m_brackets == 0) {
            m_state = State::kProlog;
        }
        return Step::kGoOn;
    case State::kStartName:
        if (xml::NameChar(c)) return StartName(c);
        if (xml::Blank(c)) {
            m_state = State::kAttributes;
            return Step::kGoOn;
        }
        if (c == '/') {
            m_state = State::kSelfClose;
            return Step::kGoOn;
        }
        if (c == '>') return OpenElement();
        return Step::kBroken;
    case State::kAttributes:
        // Attribute names, '=' and unquoted values are not checked; only the bytes that change the
        // state matter.
        if (c == '"' || c == '\'') {
            m_quote = c;
            m_state = State::kValue;
        } else if (c == '/') {
            m_state = State::kSelfClose;
        } else if (c == '>') {
            return OpenElement();
        } else if (c == '<') {
            return Step::kBroken;
        }
        return Step::kGoOn;
    case State::kValue:
        if (c == m_quote)
            m_state = State::kAttributes;
        else if (c == '<')
            return Step::kBroken;  // no attribute value holds a '<'
        return Step::kGoOn;
    case State::kSelfClose:
        if (c != '>') return Step::kBroken;
        if (m_depth == 0) {
            // A root without content ends the document at once.
            if (m_rootSeen || !m_nameMatches) return Step::kBroken;
            m_rootSeen = true;
            return Step::kClosed;
        }
        // The depth stays as it is, since an empty element was not counted as opened.
        m_state = State::kContent;
        return Step::kGoOn;
    case State::kEndName:
        if (xml::NameChar(c) && (m_nameAt != 0 || xml::NameStart(c))) {
            // Only at depth 1 can an end tag close the root, so only there is the name compared.
            // The length test comes first and keeps the index inside the stored name.
            if (m_depth == 1 && (m_nameAt >= m_rootLength || m_root[m_nameAt] != c)) m_nameMatches = false;
            ++m_nameAt;
            return Step::kGoOn;
        }
        if (m_nameAt != 0 && xml::Blank(c)) {
            m_state = State::kEndBlanks;
            return Step::kGoOn;
        }
        if (m_nameAt != 0 && c == '>') return CloseElement();
        return Step::kBroken;
    case State::kEndBlanks:
        if (xml::Blank(c)) return Step::kGoOn;
        if (c == '>') return CloseElement();
        return Step::kBroken;
    }
    return Step::kBroken;
}

// The text parser gets the current buffer from its first byte, including what the walk had already
// taken from it.
uint32_t CRFTParserXml::FallBack(uint64_t offset, CBufRef buffer) noexcept
{
    m_text = true;
    return CRFTParserText::Feed(offset, buffer);
}

uint32_t CRFTParserXml::Finish() noexcept
{
    m_done = true;
    nextOffset = verifiedEnd = fileSize = m_walked;
    return kFeedEndFound;
}

uint32_t CRFTParserXml::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    if (m_done) return kFeedEndFound;
    if (m_text) return CRFTParserText::Feed(offset, buffer);
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr) return kFeedStop;
    // Buffers come in order; one that skips bytes leaves the markup unknown.
    if (offset > m_walked) return m_closed ? Finish() : FallBack(offset, buffer);
    const uint64_t end = offset + buffer.size;
    // Starts at m_walked, so bytes delivered twice are skipped: after 100 bytes, a buffer at
    // offset 80 is read from index 20.
    for (; m_walked < end; ++m_walked) {
        const uint8_t c = bytes[m_walked - offset];
        if (m_closed) {
            // The root closed: the document ends there, with the line end
            // its writer put after it.
            if (c == xml::kCr && !m_tookCr) {
                m_tookCr = true;
                continue;
            }
            // After the root, "\r\n" adds 2 bytes and "\n\n" adds 1. Any other byte is left out,
            // but a CR before it stays counted.
            if (c == xml::kLf) ++m_walked;
            return Finish();
        }
        const Step step = Take(c);
        if (step == Step::kBroken) return FallBack(offset, buffer);
        m_closed = step == Step::kClosed;
    }
    // (A root closed at the buffer's end waits for the line end after it.)
    nextOffset = verifiedEnd = fileSize = m_walked;
    // Should no more bytes come after a closed root, fileSize already holds its end.
    return kFeedContinue;
}

CRFTParser* CreateParserXml(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserXml;
}
