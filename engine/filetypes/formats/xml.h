// XML documents: the document ends with its root element's closing tag (or
// the root's own "/>"), and the line end written after it. The markup is
// followed from the first byte: declarations, comments, processing
// instructions, character data and tags with their quoted attribute values,
// the depth of open elements counted, the root's name matched by its end
// tag. A long run of base64 or of numbers (an embedded picture, a path) is
// character data like any other, so the document stays one find. Where the
// markup breaks (a control byte, a '<' that opens nothing, an end tag that
// is not the root's), the document is followed as text from there.
#pragma once

#include <cstdint>

#include "engine/filetypes/text_parsers.h"

class CRFTParserXml : public CRFTParserText {
public:
    static constexpr uint32_t kMaxName = 128;        // the longest root name followed
    static constexpr uint32_t kMaxDepth = 1u << 16;  // elements open at once

    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

private:
    enum class Step { kGoOn, kClosed, kBroken };
    enum class State {
        kProlog,     // before the root: blanks, declarations, comments
        kContent,    // character data inside the root
        kTagOpen,    // after '<'
        kBang,       // after "<!": a comment, a CDATA section or a declaration
        kComment,    // inside "<!--", to "-->"
        kCData,      // inside "<![CDATA[", to "]]>"
        kDecl,       // inside "<!DOCTYPE" and its kin, to its '>'
        kPi,         // inside "<?", to "?>"
        kStartName,  // a start tag's name
        kAttributes,
        kValue,      // a quoted attribute value
        kSelfClose,  // after a start tag's '/'
        kEndName,    // an end tag's name
        kEndBlanks,  // blanks after an end tag's name
    };

    Step Take(uint8_t c) noexcept;
    Step OpenElement() noexcept;
    Step CloseElement() noexcept;
    Step Bang(uint8_t c) noexcept;
    Step StartName(uint8_t c) noexcept;
    uint32_t FallBack(uint64_t offset, CBufRef buffer) noexcept;
    uint32_t Finish() noexcept;

    State m_state = State::kProlog;
    bool m_text = false;    // the markup broke: followed as text
    uint64_t m_walked = 0;  // bytes of the document the walk has taken
    uint32_t m_depth = 0;
    uint8_t m_root[kMaxName] = {};
    uint32_t m_rootLength = 0;
    bool m_rootSeen = false;
    uint32_t m_nameAt = 0;  // characters of the current name read
    bool m_nameMatches = true;
    uint8_t m_quote = 0;      // the quote that opened a value or a declaration's literal
    uint32_t m_brackets = 0;  // a declaration's internal subset
    uint32_t m_bangLength = 0;
    uint8_t m_bangFirst = 0;
    uint8_t m_last[2] = {};  // the two bytes before, for the ends of comments, CDATA and instructions
    bool m_closed = false;   // the root's end tag read
    bool m_tookCr = false;   // and a CR after it
    bool m_done = false;
};

CRFTParser* CreateParserXml(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
