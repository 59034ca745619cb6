/*
 * Composes a line of text in m_line by writing pieces at given character positions, so pieces may
 * come in any order and overwrite each other. Bytes are first decoded through the ANSI or OEM code
 * page. The put methods hand their characters to place, which widens the line and masks what
 * cannot be shown; emitLine passes the line on and starts an empty one.
 */
#include "gui/hexview/line_builder.h"

#include <cstring>
#include <vector>

#include "gui/hexview/char_buffer.h"
#include "platform/win32/code_pages.h"

namespace {

QString decode(UINT codePage, const uint8_t* bytes, int count)
{
    // The spare unit keeps the buffer non-empty even for a count of 0.
    std::vector<char16_t> units(static_cast<size_t>(count) + 1, 0);
    const int done = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes), count,
                                         reinterpret_cast<LPWSTR>(units.data()), count);
    return QString(reinterpret_cast<const QChar*>(units.data()), done < 0 ? 0 : done);
}

uint8_t encode(UINT codePage, char16_t character)
{
    char out[4] = {0, 0, 0, 0};
    BOOL usedDefault = FALSE;
    const int done =
        WideCharToMultiByte(codePage, 0, reinterpret_cast<LPCWSTR>(&character), 1, out, 4, nullptr, &usedDefault);
    // A character that needs two bytes, or that the code page can only replace with its default,
    // becomes a space, since the result holds one byte.
    if (done != 1 || usedDefault) return 0x20;
    return static_cast<uint8_t>(out[0]);
}

}  // namespace

CLineBuilder::CLineBuilder(HEXView::screenbuffer::IDrawer* drawer, int placeholder)
    : m_drawer(drawer), m_placeholder(placeholder)
{
}

bool CLineBuilder::isPrintable(char16_t c)
{
    // Control characters (C0, DEL, C1), surrogate halves, the
    // non-characters U+FFFE and U+FFFF and the specials before them show
    // nothing; every other character is drawn.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c >= 0xFFF0 && c != 0xFFFD) return false;
    if (c == 0x2028 || c == 0x2029 || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E)) return false;
    return true;
}

void CLineBuilder::place(int position, const QString& characters, int n)
{
    if (n <= 0 || position < 0) return;
    // Writing 3 characters at position 5 of a 2-character line appends 6 spaces, giving the 8
    // positions the loops below index.
    if (m_line.size() < position + n) m_line.append(QString(position + n - m_line.size(), QChar(u' ')));
    const int written = characters.size() < n ? static_cast<int>(characters.size()) : n;
    for (int i = 0; i < written; ++i) m_line[position + i] = characters[i];
    // Checks all n positions, not just those written: a double-byte code page can turn 4 bytes
    // into 2 characters, and the other 2 positions keep what they held.
    for (int i = position; i < position + n; ++i) {
        const char16_t c = m_line[i].unicode();
        if (!isPrintable(c) || c == 0x09 || c == 0xAD) m_line[i] = QChar(static_cast<char16_t>(m_placeholder));
    }
}

void CLineBuilder::putBytes(int position, const uint8_t* bytes, int count, int codePageKind)
{
    if (count <= 0 || bytes == nullptr) return;
    QString characters;
    if (codePageKind == 0)
        characters = decode(CP_ACP, bytes, count);
    else if (codePageKind == 1)
        characters = decode(CP_OEMCP, bytes, count);
    place(position, characters, count);
}

void CLineBuilder::putText(int position, const char* text, int count)
{
    if (text == nullptr) return;
    const int n = count < 0 ? static_cast<int>(std::strlen(text)) : count;
    place(position, decode(CP_ACP, reinterpret_cast<const uint8_t*>(text), n), n);
}

void CLineBuilder::putWideText(int position, const QString& text)
{
    place(position, text, static_cast<int>(text.size()));
}

bool CLineBuilder::emitLine(bool flag)
{
    const QString line = m_line;
    // Cleared before the drawer is called, so the next line starts empty even if this one is
    // refused. Without a drawer the line is dropped and counts as accepted.
    m_line.clear();
    return m_drawer == nullptr || m_drawer->addLine(line, flag);
}

uint8_t CLineBuilder::toAnsiByte(char16_t character) { return encode(CP_ACP, character); }

uint8_t CLineBuilder::toOemByte(char16_t character) { return encode(CP_OEMCP, character); }
