#include "gui/app/text_reg_exp.h"

#include "gui/app/rstring.h"

CTextRegExp::CTextRegExp(const char* pattern, bool caseSensitive) { setPattern(pattern, caseSensitive); }

CTextRegExp::CTextRegExp(const char16_t* pattern, bool caseSensitive) { setPattern(pattern, caseSensitive); }

void CTextRegExp::setPattern(const char* pattern, bool caseSensitive)
{
    m_hasPattern = pattern != nullptr;
    setFrom(common::RString(pattern), caseSensitive);
}

void CTextRegExp::setPattern(const char16_t* pattern, bool caseSensitive)
{
    m_hasPattern = pattern != nullptr;
    setFrom(common::RString(pattern), caseSensitive);
}

void CTextRegExp::setFrom(const QString& pattern, bool caseSensitive)
{
    // \w, \d and \s take Unicode's classes, as the Qt 4 expressions did.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!caseSensitive) options |= QRegularExpression::CaseInsensitiveOption;
    m_expression = QRegularExpression(pattern, options);
}

bool CTextRegExp::isValid() const { return m_hasPattern && m_expression.isValid(); }

bool CTextRegExp::matches(const char* text) const { return text != nullptr && matchesText(common::RString(text)); }

bool CTextRegExp::matches(const char16_t* text) const { return text != nullptr && matchesText(common::RString(text)); }

bool CTextRegExp::matchesText(const QString& text) const { return isValid() && m_expression.match(text).hasMatch(); }
