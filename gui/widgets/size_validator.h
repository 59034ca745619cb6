// CSizeValidator: checks a size typed in an editable box with the size
// formatter's parser (byte units, by the unit word typed) and keeps the last
// size that parsed. It never refuses a keystroke: what does not parse, or is
// negative, is only Intermediate.
#pragma once

#include <QValidator>

#include "gui/app/formatter.h"

class CSizeValidator : public QValidator {
public:
    CSizeValidator(QObject* parent, int fixup);
    ~CSizeValidator() override;

    State validate(QString& input, int& pos) const override;
    // With the fix-up flag, the text becomes the last accepted size in
    // bytes.
    void fixup(QString& input) const override;

    qint64 lastAccepted() const { return m_last; }

private:
    mutable qint64 m_last = 0;
    int m_fixup;
    qstring_helper::CFormatter m_formatter;
    i64 m_unit;
};
