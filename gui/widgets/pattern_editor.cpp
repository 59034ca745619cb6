/*
 * Keeps a byte sequence in m_pattern and converts it to and from the text of up to four line
 * edits. An edit handler empties m_pattern, turns its view's text into bytes, stores them and
 * calls refreshViews to rewrite the other views. This does not loop, because the handlers listen
 * to textEdited, which setText does not emit. Views left out by the flags stay null. The
 * hexadecimal handler also reformats its own text, guided by the cursor and m_hexLength.
 */
#include "gui/widgets/pattern_editor.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextCodec>
#include <QVBoxLayout>

#include "platform/win32/code_pages.h"

namespace {

QByteArray ToByteArray(const CByteBuffer& bytes)
{
    QByteArray array;
    array.reserve(static_cast<qsizetype>(bytes.size()));
    for (int64_t i = 0; i < bytes.size(); ++i) array.append(static_cast<char>(bytes.at(i)));
    return array;
}

void Assign(CByteBuffer& target, const QByteArray& bytes)
{
    target.resize(0, false);
    for (char byte : bytes) target.append(static_cast<uint8_t>(byte));
}

QString ControlsAsDots(QString text)
{
    for (QChar& c : text)
        if (c.unicode() < 0x20) c = QLatin1Char('.');
    return text;
}

// The OEM page's codec; the system locale's when Qt lacks it.
QTextCodec* OemCodec()
{
    QTextCodec* codec = QTextCodec::codecForName("IBM 866");
    return codec ? codec : QTextCodec::codecForLocale();
}

// One rewrite of the hexadecimal view. In the replacement "\1".."\9" name a
// capture; with fewer than ten groups "\10" is capture 1 and a "0".
struct Rewrite {
    const char* pattern;
    const char* replacement;
};

// The rewrites run in order, each on every match in the result of the one before, so their order
// matters.
void Apply(QString& text, std::initializer_list<Rewrite> rewrites)
{
    for (const Rewrite& r : rewrites)
        text.replace(QRegularExpression(QLatin1String(r.pattern)), QLatin1String(r.replacement));
}

}  // namespace

CPatternEditor::CPatternEditor(const QString& title, QWidget* parent, bool showMatchCase, Editors editors)
    : QWidget(parent)
{
    auto* group = new QGroupBox(title, this);
    group->setAlignment(Qt::AlignLeft);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(group);
    auto* grid = new QGridLayout(group);
    // Row numbers are fixed, so the views keep their order whichever of them are left out.
    auto addRow = [&](int row, const QString& caption) {
        auto* label = new QLabel(caption, group);
        auto* edit = new QLineEdit(group);
        label->setBuddy(edit);
        edit->setMinimumWidth(350);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    if (editors & AnsiFlag) m_ansiEdit = addRow(0, tr("&ANSI:"));
    if (editors & HexFlag) m_hexEdit = addRow(1, tr("&HEX:"));
    if (editors & OemFlag) m_oemEdit = addRow(2, tr("&OEM:"));
    if (editors & UnicodeFlag) m_unicodeEdit = addRow(3, tr("&UNICODE:"));
    if (showMatchCase) {
        m_matchCaseBox = new QCheckBox(tr("&Match Case"), group);
        grid->addWidget(m_matchCaseBox, 4, 1);
    }
    if (m_hexEdit)
        m_hexEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Fa-f0-9 ]+$")), this));

    if (m_ansiEdit) connect(m_ansiEdit, &QLineEdit::textEdited, this, &CPatternEditor::_onEditANSIEditor);
    if (m_hexEdit) {
        connect(m_hexEdit, &QLineEdit::cursorPositionChanged, this, &CPatternEditor::_onMapHexEditor);
        connect(m_hexEdit, &QLineEdit::textEdited, this, &CPatternEditor::_onEditHexEditor);
    }
    if (m_oemEdit) connect(m_oemEdit, &QLineEdit::textEdited, this, &CPatternEditor::_onEditOEMEditor);
    if (m_unicodeEdit) connect(m_unicodeEdit, &QLineEdit::textEdited, this, &CPatternEditor::_onEditUNICODEEditor);
    if (m_matchCaseBox) connect(m_matchCaseBox, &QCheckBox::toggled, this, &CPatternEditor::_onMatchCaseChanged);
}

CPatternEditor::~CPatternEditor() = default;

QString CPatternEditor::ansiText(const QByteArray& bytes)
{
    if (bytes.isEmpty()) return QString();
    // One UTF-16 unit per byte is enough room. The text is then cut to the count returned, which
    // is 0 on failure.
    std::u16string wide(static_cast<size_t>(bytes.size()), u'\0');
    const int count = MultiByteToWideChar(CP_ACP, 0, bytes.constData(), static_cast<int>(bytes.size()), wide.data(),
                                          static_cast<int>(wide.size()));
    wide.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return ControlsAsDots(QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size())));
}

QString CPatternEditor::oemText(const QByteArray& bytes)
{
    QTextCodec* codec = OemCodec();
    if (!codec) return QString();
    // A multibyte locale codec may give fewer characters than bytes. Positions then no longer
    // match, and the text is kept as decoded.
    QString text = codec->toUnicode(bytes);
    // Code page 866 keeps ASCII in its lower half, control bytes included,
    // as Windows and iconv read it; Qt's ICU table of "IBM 866" rotates 0x1A,
    // 0x1C and 0x7F among themselves, so the lower half is taken as is.
    if (text.size() == bytes.size())
        for (qsizetype i = 0; i < bytes.size(); ++i)
            if (static_cast<uint8_t>(bytes[i]) < 0x80) text[i] = QChar(static_cast<char16_t>(bytes[i]));
    return ControlsAsDots(text);
}

QString CPatternEditor::unicodeText(const QByteArray& bytes)
{
    QString text;
    const qsizetype n = bytes.size();
    // Pairs are read low byte first, and an odd last byte gets a zero high byte: 41 00 42 reads as
    // "AB".
    for (qsizetype i = 0; i + 1 < n; i += 2)
        text.append(
            QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8))));
    if (n % 2 == 1) text.append(QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[n - 1]))));
    return text;
}

void CPatternEditor::setPattern(const CByteBuffer& bytes)
{
    // An empty sequence is ignored: the old pattern stays and nothing is emitted.
    if (bytes.size() == 0) return;
    // ToByteArray copies first, so a caller may pass pattern() itself, which Assign empties before
    // filling.
    Assign(m_pattern, ToByteArray(bytes));
    refreshViews(nullptr);
}

void CPatternEditor::setPattern(const QByteArray& bytes)
{
    CByteBuffer buffer;
    Assign(buffer, bytes);
    setPattern(buffer);
}

QByteArray CPatternEditor::patternBytes() const { return ToByteArray(m_pattern); }

bool CPatternEditor::matchCase() const { return m_matchCaseBox && m_matchCaseBox->isChecked(); }

void CPatternEditor::setMatchCase(bool checked)
{
    if (m_matchCaseBox) m_matchCaseBox->setChecked(checked);
}

void CPatternEditor::setCurrentEditor(EditorKind kind)
{
    m_currentEditor = kind;
    focusCurrentEditor();
}

// Takes the first existing view, beginning with the current kind. The widget itself ends the list,
// so there is always a target.
void CPatternEditor::focusCurrentEditor()
{
    QList<QWidget*> order;
    switch (m_currentEditor) {
    case AnsiEditor:
        order = {m_ansiEdit, m_hexEdit, m_oemEdit, m_unicodeEdit};
        break;
    case HexEditor:
        order = {m_hexEdit, m_oemEdit, m_unicodeEdit};
        break;
    case OemEditor:
        order = {m_oemEdit, m_unicodeEdit};
        break;
    case UnicodeEditor:
        order = {m_unicodeEdit};
        break;
    default:
        break;
    }
    order << m_ansiEdit << m_hexEdit << m_oemEdit << this;
    for (QWidget* widget : order) {
        if (widget) {
            widget->setFocus(Qt::ActiveWindowFocusReason);
            return;
        }
    }
}

// source is the view being edited; its text is left alone so that typing is not disturbed. Null
// rewrites all views. An empty pattern clears every view, source included.
void CPatternEditor::refreshViews(QLineEdit* source)
{
    if (m_pattern.size() == 0) {
        for (QLineEdit* view : {m_hexEdit, m_ansiEdit, m_oemEdit, m_unicodeEdit})
            if (view) view->clear();
        emit onModified();
        return;
    }
    const QByteArray bytes = ToByteArray(m_pattern);
    bool changed = false;
    if (m_hexEdit && m_hexEdit != source) {
        const QString text = bytesToHexText(bytes);
        m_hexLength = static_cast<int>(text.size());
        m_hexEdit->setText(text);
        changed = true;
    }
    if (m_unicodeEdit && m_unicodeEdit != source) {
        m_unicodeEdit->setText(unicodeText(bytes));
        changed = true;
    }
    if (m_oemEdit && m_oemEdit != source) {
        m_oemEdit->setText(oemText(bytes));
        changed = true;
    }
    if (m_ansiEdit && m_ansiEdit != source) {
        m_ansiEdit->setText(ansiText(bytes));
        changed = true;
    }
    if (changed) emit onModified();
}

// The kind is recorded after the refresh, so a directly connected onModified handler still reads
// the previous one from currentEditor().
void CPatternEditor::takeText(QLineEdit* view, const QByteArray& bytes, EditorKind kind)
{
    Assign(m_pattern, bytes);
    refreshViews(view);
    m_currentEditor = kind;
}

// The whole text is encoded again, so a control byte shown as a dot becomes 0x2E once this view is
// edited: 41 01 42 reads "A.B", and typing C behind it gives 41 2E 42 43.
void CPatternEditor::_onEditANSIEditor(QString text)
{
    if (!m_ansiEdit) return;
    m_pattern.resize(0, false);
    if (text.isEmpty()) {
        refreshViews(m_ansiEdit);
        return;
    }
    // Characters the ANSI page lacks become its default character.
    const std::u16string wide(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    // The first call only measures, the second fills a buffer of that size. On failure no bytes
    // remain, and takeText clears the views.
    const int count =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    QByteArray bytes(count > 0 ? count : 0, '\0');
    if (count > 0)
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), count, nullptr,
                            nullptr);
    takeText(m_ansiEdit, bytes, AnsiEditor);
}

void CPatternEditor::_onEditOEMEditor(QString text)
{
    if (!m_oemEdit) return;
    m_pattern.resize(0, false);
    if (text.isEmpty()) {
        refreshViews(m_oemEdit);
        return;
    }
    QTextCodec* codec = OemCodec();
    QByteArray bytes;
    if (codec) {
        // ASCII as itself (see oemText), the rest through the codec.
        for (QChar c : text)
            bytes +=
                c.unicode() < 0x80 ? QByteArray(1, static_cast<char>(c.unicode())) : codec->fromUnicode(QString(c));
    }
    takeText(m_oemEdit, bytes, OemEditor);
}

void CPatternEditor::_onEditUNICODEEditor(QString text)
{
    if (!m_unicodeEdit) return;
    m_pattern.resize(0, false);
    if (text.isEmpty()) {
        refreshViews(m_unicodeEdit);
        return;
    }
    QByteArray bytes;
    // Low byte first, the inverse of unicodeText: "A" gives 41 00.
    for (QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    takeText(m_unicodeEdit, bytes, UnicodeEditor);
}

// Runs after the key press has changed the text. A pair and its space take three columns, so p % 3
// is 0 before a pair, 1 between its digits and 2 behind it; comparing with m_hexLength tells
// typing from deleting. Typing overwrites a digit, and deleting mostly puts a 0 in, so that later
// pairs do not shift.
void CPatternEditor::_onEditHexEditor(QString text)
{
    if (!m_hexEdit) return;
    QString s = text;
    const int n = static_cast<int>(s.size());
    m_pattern.resize(0, false);
    // Must be read before setText, which moves the cursor to the end.
    int p = m_hexEdit->cursorPosition();
    if (n == 0) {
        refreshViews(m_hexEdit);
        return;
    }
    const int column = p % 3;
    const bool shrank = n < m_hexLength;
    if (column == 0 && shrank) {
        // Backspace behind the 1 of "12 34" leaves "2 34" with p 0, and the second rewrite makes
        // it "02 34". A lone last digit is dropped instead: "12 4" becomes "12".
        Apply(s, {{"(^|[A-Fa-f0-9] )[A-Fa-f0-9]$", "\\1"},
                  {"(^|[A-Fa-f0-9] )([A-Fa-f0-9])($| [A-Fa-f0-9])", "\\10\\2\\3"},
                  {"([A-Fa-f0-9]) $", "\\1"}});
    } else if (column == 0) {
        // A 3 typed behind "12" gives "123" with p 3, which becomes "12 3" and then "12 30".
        Apply(s, {{"([A-Fa-f0-9]) {1,}$", "\\1"},
                  {" {2,}", " "},
                  {"([A-Fa-f0-9])([A-Fa-f0-9])([A-Fa-f0-9])", "\\1\\2 \\3"},
                  {" ([A-Fa-f0-9])$", " \\10"}});
        // The inserted space pushed the typed digit right, so the cursor follows it and stands
        // before the added 0.
        ++p;
    } else if (column == 1 && shrank) {
        // Deleting the 2 of "12 34" leaves "1 34" with p 1, which becomes "10 34".
        Apply(s, {{"(^|[A-Fa-f0-9] )([A-Fa-f0-9])($| [A-Fa-f0-9])", "\\1\\20\\3"}});
    } else if (column == 1) {
        // A 5 typed before "12" gives "512" with p 1; the last rewrite drops the old first digit
        // and leaves "52".
        Apply(s, {{"^ {1,}([A-Fa-f0-9])", "\\1"},
                  {" {2,}", " "},
                  {"^([A-Fa-f0-9])$", "\\10"},
                  {"([A-Fa-f0-9])[A-Fa-f0-9]([A-Fa-f0-9])", "\\1\\2"}});
    } else if (shrank) {
        // Backspace over the space of "12 34" leaves "1234" with p 2, which becomes "10 34": the
        // digit before the space is the one cleared.
        Apply(s, {{"([A-Fa-f0-9])([A-Fa-f0-9])([A-Fa-f0-9])", "\\10 \\3"}});
    } else {
        // A 5 typed between the digits of "12" gives "152" with p 2; the old second digit is
        // dropped, leaving "15", and the cursor moves on past the space.
        Apply(s, {{"( |^)([A-Fa-f0-9]) {1,}([A-Fa-f0-9])( |$)", "\\1\\2\\3\\4"},
                  {"([A-Fa-f0-9])([A-Fa-f0-9])[A-Fa-f0-9]", "\\1\\2"}});
        ++p;
    }
    // Taken after the rewrites, because the next edit starts from this text and not from what was
    // typed.
    m_hexLength = static_cast<int>(s.size());
    m_hexEdit->setText(s);
    // QLineEdit ignores a position beyond the end: the cursor stays there.
    if (p <= s.size()) m_hexEdit->setCursorPosition(p);
    QByteArray bytes;
    // m_pattern was emptied above, so text that cannot be parsed leaves it empty and refreshViews
    // clears all views.
    if (hexTextToBytes(s, bytes)) Assign(m_pattern, bytes);
    refreshViews(m_hexEdit);
    m_currentEditor = HexEditor;
}

// Keeps the cursor from resting between a pair and its space: in "12 34" position 2 becomes 3 when
// moving right and 1 when moving left. Behind the last pair the target lies past the end, so the
// cursor stays. The signal caused by the move itself ends at the first check.
void CPatternEditor::_onMapHexEditor(int old_pos, int new_pos)
{
    if ((new_pos + 1) % 3 != 0) return;
    const int target = new_pos >= old_pos ? new_pos + 1 : new_pos - 1;
    if (target <= m_hexEdit->text().size()) m_hexEdit->setCursorPosition(target);
}

void CPatternEditor::_onMatchCaseChanged(bool) { emit onMatchCaseStateChanged(); }
