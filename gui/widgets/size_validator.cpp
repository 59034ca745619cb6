#include "gui/widgets/size_validator.h"

CSizeValidator::CSizeValidator(QObject* parent, int fixup)
    : QValidator(parent),
      m_fixup(fixup),
      m_formatter(0, qstring_helper::kUnitBytes),
      m_unit(m_formatter.unitIndex(qstring_helper::kUnitBytes, 0))
{
}

CSizeValidator::~CSizeValidator() = default;

QValidator::State CSizeValidator::validate(QString& input, int&) const
{
    // The unit word typed counts ("2 KB" is 2048 bytes, a bare number is
    // bytes), and a size is never negative.
    i64 value = 0;
    if (!m_formatter.parse(input, &value) || value < 0) return Intermediate;
    m_last = value;
    return Acceptable;
}

void CSizeValidator::fixup(QString& input) const
{
    if (m_fixup != 0) input = m_formatter.formatInUnit(m_last, m_unit, 2, true);
}
