// CDriveSizeWidget: the editor of a size, an offset or a count: a line edit
// for the number and a combo box for its unit (the byte units, sectors,
// hexadecimal). What is typed becomes a signed 64-bit number of bytes, kept
// within optional bounds; a bound typed at the precision it is shown in is
// taken as the exact bound. Wrong text only colours the edit; the message
// comes from validateNumber, when the owner asks for the final check.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPalette>
#include <QRegularExpressionValidator>
#include <QWidget>

#include "gui/app/formatter.h"
#include "gui/app/int_types.h"

// Bounds: kind 0 none, 1 minimum only, 2 maximum only, 3 both.
struct SizeRange {
    int kind = 0;
    i64 minimum = 0;
    i64 maximum = 0;
    bool operator==(const SizeRange&) const = default;
};

class CDriveSizeWidget : public QWidget {
    Q_OBJECT
public:
    CDriveSizeWidget(int sectorSize, int unitFlags, int unitKind, QWidget* parent = nullptr);
    ~CDriveSizeWidget() override;

    // Parses the text with the current unit; with inRange also snaps the
    // value into the bounds and tells whether it lies within them.
    bool number(i64* value, bool* inRange = nullptr) const;

    void setRange(i64 minimum, i64 maximum);
    void setMinimum(i64 minimum);
    void setMaximum(i64 maximum);
    void clearRange();
    bool hasMinimum() const { return m_range.kind & 1; }
    bool hasMaximum() const { return m_range.kind & 2; }
    i64 minimum() const { return m_range.minimum; }
    i64 maximum() const { return m_range.maximum; }
    const SizeRange& range() const { return m_range; }

    void setSectorSize(int sectorSize);
    int sectorSize() const { return m_sectorSize; }
    void setUnitKind(int kind);
    int unitKind() const { return m_unitKind; }
    // Check flags: bit 0 marks errors at all, bit 1 lets an empty text pass.
    void setCheckFlags(int set, int clear);
    void setErrorShown(bool shown);
    void setCommitOnReturn(bool commit) { m_commitOnReturn = commit; }
    // number with the bounds; a critical box and the focus on the edit when
    // it fails.
    bool validateNumber(i64* value);
    virtual void focusEditor();

    QLineEdit* lineEdit() const { return m_lineEdit; }
    QComboBox* unitCombo() const { return m_unitCombo; }
    const qstring_helper::CFormatter& formatter() const { return *m_formatter; }
    const QPalette& errorPalette() const { return m_errorPalette; }
    const QPalette& normalPalette() const { return m_normalPalette; }
    // The lightened red of the error colour.
    static QColor errorColor();

signals:
    void numberEdited(qint64 nValue);
    void rangeChanged();
    void multiplierChanged(quint32 uMultiplierIdx);
    void errorStateChanged();

public slots:
    void setNumber(qint64 nValue);
    void _onTextEdited(const QString& text);
    void _onTextReturnPressed();
    void _onCurrentIndexChanged(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void makeFormatter();
    void fillUnits();
    // unitsChanged: the formatter's units changed, so the pattern does too.
    void refreshValidator(bool unitsChanged = false);
    bool composedText(QString* text) const;
    bool isInRange(const QString& text) const;
    void takeTypedUnit(const QString& text);
    void emitNumber();
    void refreshErrorState();
    void updateErrorState(const QString& composed);
    void applyRange(const SizeRange& range);
    i64 currentUnit() const;

    QLineEdit* m_lineEdit = nullptr;
    QComboBox* m_unitCombo = nullptr;
    bool m_validatorNegative = true;
    QRegularExpressionValidator* m_validator = nullptr;
    SizeRange m_range;
    QPalette m_normalPalette;
    QPalette m_errorPalette;
    int m_sectorSize = 0;
    int m_unitKind = 1;
    bool m_quiet = false;
    int m_checkFlags = 3;
    int m_unitFlags = 0;
    bool m_fillingUnits = false;
    qstring_helper::CFormatter* m_formatter = nullptr;
    bool m_commitOnReturn = false;
};
