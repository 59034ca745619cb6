#include "gui/widgets/drive_size_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMessageBox>

#include "gui/app/product_texts.h"

using qstring_helper::CFormatter;
using qstring_helper::kUnitBytes;
using qstring_helper::kUnitHex;
using qstring_helper::kUnitSectors;

CDriveSizeWidget::CDriveSizeWidget(int sectorSize, int unitFlags, int unitKind, QWidget* parent)
    : QWidget(parent), m_sectorSize(sectorSize < 0 ? 0 : sectorSize), m_unitFlags(unitFlags)
{
    setUnitKind(unitKind);
    makeFormatter();
    m_lineEdit = new QLineEdit(this);
    m_unitCombo = new QComboBox(this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_lineEdit, 0);
    layout->addWidget(m_unitCombo, 0);
    fillUnits();
    refreshValidator();
    layout->setContentsMargins(0, 0, 0, 0);
    connect(m_lineEdit, &QLineEdit::textEdited, this, &CDriveSizeWidget::_onTextEdited, Qt::DirectConnection);
    connect(m_lineEdit, &QLineEdit::returnPressed, this, &CDriveSizeWidget::_onTextReturnPressed, Qt::DirectConnection);
    connect(m_unitCombo, &QComboBox::currentIndexChanged, this, &CDriveSizeWidget::_onCurrentIndexChanged,
            Qt::DirectConnection);
    m_normalPalette = m_lineEdit->palette();
    m_errorPalette = m_normalPalette;
    m_errorPalette.setColor(QPalette::Base, errorColor());
    refreshErrorState();
}

CDriveSizeWidget::~CDriveSizeWidget() = default;

QColor CDriveSizeWidget::errorColor() { return QColor(0xFF, 0, 0).lighter(170); }

void CDriveSizeWidget::makeFormatter()
{
    if (m_sectorSize > 0)
        m_unitFlags |= kUnitSectors;
    else
        m_unitFlags &= ~kUnitSectors;
    delete m_formatter;
    m_formatter = new CFormatter(m_sectorSize, m_unitFlags, this);
}

void CDriveSizeWidget::fillUnits()
{
    m_fillingUnits = true;
    m_unitCombo->clear();
    for (i64 i = 0; i < m_formatter->unitCount(); ++i) {
        QString name;
        if (m_formatter->unitInfo(i, &name, true) != 0) m_unitCombo->addItem(name, QVariant::fromValue<qlonglong>(i));
    }
    m_unitCombo->setEnabled(m_formatter->unitCount() >= 2);
    m_fillingUnits = false;
}

void CDriveSizeWidget::refreshValidator(bool unitsChanged)
{
    // A maximum-only range has the minimum 0, so it admits no sign.
    const bool negative = m_range.kind == 0 || m_range.minimum < 0;
    if (m_validator && negative == m_validatorNegative && !unitsChanged) return;
    const QRegularExpression pattern(m_formatter->validatorPattern(negative),
                                     QRegularExpression::CaseInsensitiveOption);
    if (!pattern.isValid()) return;
    m_validatorNegative = negative;
    if (!m_validator)
        m_validator = new QRegularExpressionValidator(pattern, this);
    else
        m_validator->setRegularExpression(pattern);
    m_lineEdit->setValidator(m_validator);
}

i64 CDriveSizeWidget::currentUnit() const
{
    const int index = m_unitCombo->currentIndex();
    if (index < 0) return -1;
    bool ok = false;
    const i64 unit = m_unitCombo->itemData(index).toLongLong(&ok);
    return ok ? unit : -1;
}

bool CDriveSizeWidget::composedText(QString* text) const
{
    QString name;
    const i64 unit = currentUnit();
    if (unit < 0 || m_formatter->unitInfo(unit, &name, true) == 0 || name.isEmpty()) return false;
    if (!m_lineEdit->hasAcceptableInput()) return false;
    *text = m_lineEdit->text().trimmed() + QLatin1Char(' ') + name;
    return true;
}

bool CDriveSizeWidget::number(i64* value, bool* inRange) const
{
    if (inRange) *inRange = false;
    QString text;
    if (!composedText(&text)) return false;
    i64 parsed = 0;
    i64 unit = -1;
    int fraction = 0;
    if (!m_formatter->parseText(text, &parsed, &unit, &fraction)) return false;
    if (inRange) {
        i64 bounded = parsed;
        const bool ok = m_range.kind == 0
                            ? m_formatter->parse(text, &bounded)
                            : m_formatter->parseInRange(text, m_range.minimum, m_range.maximum, m_range.kind, &bounded);
        if (ok) parsed = bounded;
        *inRange = ok;
    }
    // A bound typed as it is shown stands for the exact bound, but only for
    // a value beyond that bound: "1 KB" is 1024 bytes itself, and must not
    // become a minimum of 512 that also shows as "1 KB" without decimals.
    if ((m_range.kind & 1) && parsed < m_range.minimum &&
        m_formatter->formatInUnit(m_range.minimum, unit, fraction, true) == text)
        parsed = m_range.minimum;
    if ((m_range.kind & 2) && parsed > m_range.maximum &&
        m_formatter->formatInUnit(m_range.maximum, unit, fraction, true) == text)
        parsed = m_range.maximum;
    *value = parsed;
    return true;
}

bool CDriveSizeWidget::isInRange(const QString& text) const
{
    if (m_range.kind == 0) return true;
    return m_formatter->parseInRange(text, m_range.minimum, m_range.maximum, m_range.kind, nullptr);
}

void CDriveSizeWidget::applyRange(const SizeRange& range)
{
    if (range == m_range) return;
    m_range = range;
    refreshValidator();
    refreshErrorState();
    emit rangeChanged();
}

void CDriveSizeWidget::setRange(i64 minimum, i64 maximum)
{
    if (minimum > maximum) return;
    applyRange(SizeRange{3, minimum, maximum});
}

void CDriveSizeWidget::setMinimum(i64 minimum) { applyRange(SizeRange{1, minimum, 0}); }

void CDriveSizeWidget::setMaximum(i64 maximum) { applyRange(SizeRange{2, 0, maximum}); }

void CDriveSizeWidget::clearRange()
{
    m_range = SizeRange{};
    refreshValidator();
    emit rangeChanged();
}

void CDriveSizeWidget::setSectorSize(int sectorSize)
{
    m_sectorSize = sectorSize < 0 ? 0 : sectorSize;
    makeFormatter();
    refreshValidator(true);
    fillUnits();
}

void CDriveSizeWidget::setUnitKind(int kind)
{
    if (kind == kUnitBytes || kind == kUnitHex || (kind == kUnitSectors && m_sectorSize > 0)) m_unitKind = kind;
}

void CDriveSizeWidget::setCheckFlags(int set, int clear)
{
    m_checkFlags = (m_checkFlags | set) & ~clear;
    refreshErrorState();
}

void CDriveSizeWidget::setErrorShown(bool shown) { m_lineEdit->setPalette(shown ? m_errorPalette : m_normalPalette); }

bool CDriveSizeWidget::validateNumber(i64* value)
{
    bool inRange = false;
    if (number(value, &inRange) && inRange) return true;
    QMessageBox box(
        QMessageBox::Critical, productNameWithVersion(2, true),
        qstring_helper::rangeText(m_range.minimum, m_range.maximum, static_cast<u32>(m_sectorSize), m_range.kind),
        QMessageBox::Ok, this);
    box.exec();
    m_lineEdit->setFocus(Qt::OtherFocusReason);
    return false;
}

void CDriveSizeWidget::focusEditor() { m_lineEdit->setFocus(Qt::OtherFocusReason); }

void CDriveSizeWidget::setNumber(qint64 nValue)
{
    m_quiet = true;
    i64 unit = -1;
    QString text = m_formatter->numberInBestUnit(nValue, m_unitKind, &unit, 2, true);
    // A rounded text ("4.88" KB for 5000 bytes) would read back as another
    // number, so such a value is shown as its exact byte count.
    i64 back = 0;
    int kind = 0;
    m_formatter->unitInfo(unit, nullptr, true, &kind);
    if (unit > 0 && kind == kUnitBytes && (!m_formatter->parseInUnit(text, unit, &back) || back != nValue)) {
        unit = 0;
        text = QString::number(nValue);
    }
    m_unitCombo->setCurrentIndex(m_unitCombo->findData(QVariant::fromValue<qlonglong>(unit)));
    m_lineEdit->setText(text);
    refreshErrorState();
    m_quiet = false;
}

void CDriveSizeWidget::_onTextEdited(const QString& text)
{
    if (!m_commitOnReturn) {
        takeTypedUnit(text);
        return;
    }
    QString composed;
    if (composedText(&composed)) updateErrorState(composed);
}

void CDriveSizeWidget::_onTextReturnPressed()
{
    if (m_commitOnReturn) takeTypedUnit(m_lineEdit->text());
}

void CDriveSizeWidget::takeTypedUnit(const QString& text)
{
    int kind = 0;
    const i64 current = currentUnit();
    m_formatter->unitInfo(current < 0 ? 0 : current, nullptr, true, &kind);
    i64 unit = -1;
    bool unitMissing = true;
    const QString numberText =
        kind == kUnitHex ? m_formatter->splitHexText(text, &unit) : m_formatter->splitUnit(text, &unit, &unitMissing);
    if (!numberText.isEmpty() && unit != -1) {
        if (!unitMissing) {
            const int item = m_unitCombo->findData(QVariant::fromValue<qlonglong>(unit));
            if (item >= 0 && item != m_unitCombo->currentIndex()) m_unitCombo->setCurrentIndex(item);
        }
        const int cursor = m_lineEdit->cursorPosition();
        if (m_lineEdit->text() != numberText) {
            m_lineEdit->setText(numberText);
            m_lineEdit->setCursorPosition(cursor);
        }
    }
    emitNumber();
}

void CDriveSizeWidget::emitNumber()
{
    QString composed;
    if (composedText(&composed)) {
        i64 value = 0;
        if (number(&value) && !m_quiet) emit numberEdited(value);
    } else {
        composed.clear();
    }
    updateErrorState(composed);
}

void CDriveSizeWidget::_onCurrentIndexChanged(int index)
{
    if (m_fillingUnits) return;
    bool ok = false;
    const qlonglong data = index < 0 ? 0 : m_unitCombo->itemData(index).toLongLong(&ok);
    const quint32 unit = ok ? static_cast<quint32>(data) : 0;
    emitNumber();
    emit multiplierChanged(unit);
}

void CDriveSizeWidget::refreshErrorState()
{
    QString composed;
    if (!composedText(&composed)) composed.clear();
    updateErrorState(composed);
}

void CDriveSizeWidget::updateErrorState(const QString& composed)
{
    bool check = false;
    if (m_checkFlags & 1) {
        if (m_checkFlags & 2)
            check = !m_lineEdit->text().trimmed().isEmpty() && isEnabled();
        else
            check = isEnabled();
    }
    bool error = check && !m_lineEdit->hasAcceptableInput();
    // A text that is no number (its value beyond 64 bits, a hexadecimal
    // text in a byte unit) is an error like one out of range.
    i64 value = 0;
    if (!composed.isEmpty() && check && (!m_formatter->parse(composed, &value) || !isInRange(composed))) error = true;
    m_lineEdit->setPalette(error ? m_errorPalette : m_normalPalette);
    emit errorStateChanged();
}

void CDriveSizeWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) refreshErrorState();
    QWidget::changeEvent(event);
}
