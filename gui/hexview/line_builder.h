// CLineBuilder: composes one output line of a view at character positions
// and hands it to a drawer. Bytes become characters through the ANSI or
// OEM code page of the platform layer; every character that cannot be
// shown, a tab and a soft hyphen become the placeholder.
#pragma once

#include <QString>

#include <cstdint>

namespace HEXView {
namespace screenbuffer {
class IDrawer;
}
}  // namespace HEXView

class CLineBuilder {
public:
    CLineBuilder(HEXView::screenbuffer::IDrawer* drawer, int placeholder);

    // Kind 0 ANSI, 1 OEM; any other kind writes no characters but still
    // lengthens the line and examines the range.
    void putBytes(int position, const uint8_t* bytes, int count, int codePageKind);
    void putText(int position, const char* text, int count = -1);
    void putWideText(int position, const QString& text);
    // Hands the line to the drawer and empties it; the drawer's answer.
    bool emitLine(bool flag);

    const QString& text() const { return m_line; }

    static uint8_t toAnsiByte(char16_t character);
    static uint8_t toOemByte(char16_t character);
    // From a fixed table, never the process locale.
    static bool isPrintable(char16_t character);

private:
    void place(int position, const QString& characters, int n);

    HEXView::screenbuffer::IDrawer* m_drawer;
    int m_placeholder;
    QString m_line;
};
