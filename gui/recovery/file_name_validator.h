// A validator of file names for the recovery prompts: none of the nine
// characters that Windows refuses in a name (\ / : * ? " < > |) can be
// typed. CBrokenFileNameValidator adds, in broken-only mode, the pattern of
// the name as found: outside its broken positions nothing may change, and
// each broken position holds one character or none.
#pragma once

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace recovery {

// A new file-name validator owned by parent.
QRegularExpressionValidator* makeFileNameValidator(QObject* parent);

class CBrokenFileNameValidator : public QRegularExpressionValidator {
    Q_OBJECT
public:
    explicit CBrokenFileNameValidator(QObject* parent = nullptr);

    State validate(QString& text, int& position) const override;
    void fixup(QString&) const override {}

    // Each '?' of the name as found becomes ".{0,1}"; every other character
    // keeps its regular-expression meaning.
    void restrictToBrokenSymbols(const QString& nameAsFound);
    void clearRestriction() { m_restricted = false; }
    bool isRestricted() const { return m_restricted; }
    QString restrictionPattern() const { return m_restriction.pattern(); }

private:
    QRegularExpression m_restriction;
    bool m_restricted = false;
};

}  // namespace recovery
