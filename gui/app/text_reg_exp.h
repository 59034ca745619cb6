// A regular expression over 8-bit or UTF-16 texts, as the file filters use
// for name patterns: found anywhere in the text, case-sensitive or not.
// Patterns follow QRegularExpression (Perl rules) with Unicode character
// classes; narrow patterns and texts are Latin-1, UTF-16 ones are taken up
// to 10240 units (common::RString's rule). A null pattern is invalid and
// matches nothing. Matching keeps no state, so one object may be shared.
#pragma once

#include <QRegularExpression>

class CTextRegExp {
public:
    CTextRegExp() = default;
    CTextRegExp(const char* pattern, bool caseSensitive);
    CTextRegExp(const char16_t* pattern, bool caseSensitive);

    void setPattern(const char* pattern, bool caseSensitive);
    void setPattern(const char16_t* pattern, bool caseSensitive);

    bool isValid() const;
    // True when the pattern is found anywhere in the text; false for null.
    bool matches(const char* text) const;
    bool matches(const char16_t* text) const;

private:
    void setFrom(const QString& pattern, bool caseSensitive);
    bool matchesText(const QString& text) const;

    QRegularExpression m_expression;
    bool m_hasPattern = false;
};
