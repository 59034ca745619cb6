/*
 * Builds validators that match a whole name against one expression, with an optional second
 * pattern that narrows what the first accepts.
 */
#include "gui/recovery/file_name_validator.h"

namespace recovery {

namespace {

QRegularExpression fileNameExpression() { return QRegularExpression(QStringLiteral("[^\\\\/:*?\"<>|]*")); }

}  // namespace

QRegularExpressionValidator* makeFileNameValidator(QObject* parent)
{
    return new QRegularExpressionValidator(fileNameExpression(), parent);
}

CBrokenFileNameValidator::CBrokenFileNameValidator(QObject* parent)
    : QRegularExpressionValidator(fileNameExpression(), parent)
{
}

QValidator::State CBrokenFileNameValidator::validate(QString& text, int& position) const
{
    const State state = QRegularExpressionValidator::validate(text, position);
    if (!m_restricted || state == Invalid) return state;
    const QRegularExpressionMatch match = m_restriction.match(text);
    // Never Intermediate here: an edit that breaks the pattern is refused at once, even halfway
    // through a change.
    return match.hasMatch() ? Acceptable : Invalid;
}

void CBrokenFileNameValidator::restrictToBrokenSymbols(const QString& nameAsFound)
{
    QString pattern = nameAsFound;
    // For example, "a?c" becomes "a.{0,1}c", which takes "ac" and "abc" but not "abbc".
    pattern.replace(QLatin1Char('?'), QStringLiteral(".{0,1}"));
    m_restriction.setPattern(QRegularExpression::anchoredPattern(pattern));
    m_restricted = true;
}

}  // namespace recovery
