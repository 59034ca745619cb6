// CPatternEditor: the editor of a short byte sequence, shown at once as
// hexadecimal pairs, ANSI text, OEM text (code page 866) and UTF-16 text.
// The bytes are the only state: an edit in one view becomes bytes and the
// other views are rewritten from them. While the user types, fixed rewrites
// chosen by the cursor column and by whether the text grew or shrank keep
// the hexadecimal view in pairs separated by single spaces.
#pragma once

#include <QByteArray>
#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

#include "gui/app/hex_text.h"

class CPatternEditor : public QWidget {
    Q_OBJECT
public:
    enum EditorKind { HexEditor = 0, AnsiEditor = 1, OemEditor = 2, UnicodeEditor = 3 };
    enum EditorFlag { HexFlag = 1, AnsiFlag = 2, OemFlag = 4, UnicodeFlag = 8 };
    Q_DECLARE_FLAGS(Editors, EditorFlag)

    CPatternEditor(const QString& title, QWidget* parent, bool showMatchCase, Editors editors);
    ~CPatternEditor() override;

    void setPattern(const CByteBuffer& bytes);
    void setPattern(const QByteArray& bytes);
    const CByteBuffer& pattern() const { return m_pattern; }
    QByteArray patternBytes() const;
    bool matchCase() const;
    void setMatchCase(bool checked);
    int currentEditor() const { return m_currentEditor; }
    void setCurrentEditor(EditorKind kind);
    void focusCurrentEditor();

    QLineEdit* hexEdit() const { return m_hexEdit; }
    QLineEdit* ansiEdit() const { return m_ansiEdit; }
    QLineEdit* oemEdit() const { return m_oemEdit; }
    QLineEdit* unicodeEdit() const { return m_unicodeEdit; }
    QCheckBox* matchCaseBox() const { return m_matchCaseBox; }

    // The views' decodings of bytes, control characters shown as ".".
    static QString ansiText(const QByteArray& bytes);
    static QString oemText(const QByteArray& bytes);
    static QString unicodeText(const QByteArray& bytes);

signals:
    void onModified();
    void onMatchCaseStateChanged();

private slots:
    void _onMapHexEditor(int old_pos, int new_pos);
    void _onEditHexEditor(QString text);
    void _onEditANSIEditor(QString text);
    void _onEditOEMEditor(QString text);
    void _onEditUNICODEEditor(QString text);
    void _onMatchCaseChanged(bool checked);

private:
    void refreshViews(QLineEdit* source);
    void takeText(QLineEdit* view, const QByteArray& bytes, EditorKind kind);

    QLineEdit* m_ansiEdit = nullptr;
    QLineEdit* m_hexEdit = nullptr;
    QLineEdit* m_oemEdit = nullptr;
    QLineEdit* m_unicodeEdit = nullptr;
    QCheckBox* m_matchCaseBox = nullptr;
    CByteBuffer m_pattern;
    int m_currentEditor = HexEditor;
    int m_hexLength = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CPatternEditor::Editors)
