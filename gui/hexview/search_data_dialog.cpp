/*
 * Builds the search dialog and moves a search record between its fields, the controls and the
 * stored program parameters. prepare fills the controls from the record, reading the stored
 * parameters first unless a record was given or they were already read; execute then runs the
 * dialog. OK goes through accept, which checks the controls, copies them into the record and marks
 * it as set. saveSettings writes the record back only when it carries that mark. The Find All
 * choice stays outside the record and is read from its check box.
 */
#include "gui/hexview/search_data_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "gui/app/formatter.h"
#include "gui/app/hex_text.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/visual_style.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/pattern_editor.h"
#include "gui/widgets/range_edit_validator.h"

namespace {

// Keys of the stored search choices, read in prepare and written in saveSettings; both must use a
// key with the same meaning, or a stored choice comes back wrong.
constexpr int kParamFindDataType = 121;
constexpr int kParamFindData = 122;
constexpr int kParamFindCase = 123;
constexpr int kParamFindArea = 124;
constexpr int kParamFindExhausted = 127;
constexpr int kParamFindReverse = 128;

CDriveSizeWidget* hexEditor(QWidget* parent)
{
    auto* editor = new CDriveSizeWidget(512, qstring_helper::kUnitHex, qstring_helper::kUnitHex, parent);
    // Sixteen digits are the longest hexadecimal form of a 64-bit value, so the minimum width is
    // measured with that many characters in the parent's font.
    editor->setMinimumWidth(16 * parent->fontMetrics().horizontalAdvance(QLatin1Char('F')));
    return editor;
}

// Adds the width of a radio button's indicator and the gap before its text, so that an editor
// placed below lines up with the text. A 13 pixel indicator and a 6 pixel gap give an indent of
// 19.
int indicatorIndent(QWidget* widget)
{
    QStyle* style = widget->style();
    return style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget) +
           style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, widget);
}

}  // namespace

CSearchDataDialog::CSearchDataDialog(QWidget* parent) : QDialog(parent, dialogWindowFlags())
{
    setWindowTitle(tr("Search"));
    auto* layout = new QVBoxLayout(this);
    m_pattern = new CPatternEditor(
        tr("Search for"), this, true,
        CPatternEditor::HexFlag | CPatternEditor::AnsiFlag | CPatternEditor::OemFlag | CPatternEditor::UnicodeFlag);
    layout->addWidget(m_pattern);

    auto* sides = new QHBoxLayout();
    auto* area = new QGroupBox(tr("Search area"), this);
    auto* areaLayout = new QVBoxLayout(area);
    // Radio buttons with the same parent exclude each other in Qt. The area group and the options
    // group therefore keep separate choices, and giving a button the other parent would mix them.
    m_current = new QRadioButton(tr("From curren&t position"), area);
    m_start = new QRadioButton(tr("From &start position"), area);
    m_address = new QRadioButton(tr("From a&ddress (hex): "), area);
    areaLayout->addWidget(m_current);
    areaLayout->addWidget(m_start);
    areaLayout->addWidget(m_address);
    auto* addresses = new QGridLayout();
    addresses->setContentsMargins(indicatorIndent(this), 0, 0, 0);
    m_fromEditor = hexEditor(area);
    m_toLabel = new QLabel(tr("&To address (hex): "), area);
    m_toEditor = hexEditor(area);
    m_toLabel->setBuddy(m_toEditor);
    addresses->addWidget(m_fromEditor, 0, 0, 1, 2);
    addresses->addWidget(m_toLabel, 1, 0);
    addresses->addWidget(m_toEditor, 2, 0, 1, 2);
    areaLayout->addLayout(addresses);
    sides->addWidget(area);

    auto* options = new QGroupBox(tr("Search options"), this);
    auto* optionsLayout = new QVBoxLayout(options);
    m_exhaustive = new QRadioButton(tr("&Exhaustive search"), options);
    m_atOffset = new QRadioButton(tr("Searc&h at offset (hex)"), options);
    m_offsetEditor = hexEditor(options);
    auto* offsetRow = new QHBoxLayout();
    offsetRow->setContentsMargins(indicatorIndent(this), 0, 0, 0);
    offsetRow->addWidget(m_offsetEditor);
    m_reverse = new QCheckBox(tr("&Reverse"), options);
    m_findAll = new QCheckBox(tr("&Find All"), options);
    optionsLayout->addWidget(m_exhaustive);
    optionsLayout->addWidget(m_atOffset);
    optionsLayout->addLayout(offsetRow);
    optionsLayout->addWidget(m_reverse);
    optionsLayout->addWidget(m_findAll);
    optionsLayout->addStretch(1);
    sides->addWidget(options);
    layout->addLayout(sides);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_ok = new QPushButton(tr("OK"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CSearchDataDialog::accept);
    // Closing a visible QDialog rejects it, so what was typed doesn't reach the record.
    connect(m_cancel, &QPushButton::clicked, this, &CSearchDataDialog::close);
    // toggled also fires when another button of the group takes over, so one connection both
    // enables and disables the editors.
    connect(m_address, &QRadioButton::toggled, this, &CSearchDataDialog::_onFromUserRange);
    connect(m_atOffset, &QRadioButton::toggled, this, &CSearchDataDialog::_onCheckedOffset);
    setSizeGripEnabled(false);
}

CSearchDataDialog::~CSearchDataDialog() = default;

// Copies only the record part; the controls don't change until prepare runs. Marking the settings
// as loaded keeps prepare from replacing the given record with the stored parameters, so this has
// to come before execute.
void CSearchDataDialog::setParameters(const CSearchParameters& record)
{
    static_cast<CSearchParameters&>(*this) = record;
    m_settingsLoaded = true;
}

bool CSearchDataDialog::findAll() const { return m_findAll->isChecked(); }

void CSearchDataDialog::prepare(int unitSize, qint64 size, bool findAllPreset)
{
    m_dataSize = size;
    // The validator is built for one data size, so each call replaces the one from the call
    // before.
    delete m_range;
    m_range = new CRangeEditValidator(m_fromEditor, m_toEditor, 1, size, 1, this);
    // An offset must lie inside a unit and inside the data. Units of 512 with 100 bytes of data
    // allow 0 to 99; empty data would give -1 and is held at 0.
    m_offsetEditor->setRange(0, std::max<qint64>(0, std::min<qint64>(unitSize - 1, size - 1)));
    if (!m_settingsLoaded) {
        CParamStore& params = CParamStore::instance();
        set = false;
        const int type = static_cast<int>(params.getEnum(kParamFindDataType));
        // Stored values 35 to 38 stand for kinds 0 to 3, so 37 gives kind 2; another value falls
        // back to 0.
        kind = type >= 35 && type <= 38 ? type - 35 : 0;
        QByteArray bytes;
        pattern = hexTextToBytes(params.getString(kParamFindData), bytes) ? bytes : QByteArray();
        matchCase = params.getBool(kParamFindCase);
        const int areaValue = static_cast<int>(params.getEnum(kParamFindArea));
        // Stored values 39 to 41 stand for scopes 0 to 2; another value leaves the scope as it is.
        if (areaValue >= 39 && areaValue <= 41) scope = areaValue - 39;
        // The parameter holds only the choice between the two search forms, so a search at an
        // offset starts again with offset 0.
        offset = params.getBool(kParamFindExhausted) ? -1 : 0;
        reverse = params.getBool(kParamFindReverse);
        m_settingsLoaded = true;
    }
    QRadioButton* areaButtons[] = {m_current, m_start, m_address};
    areaButtons[std::clamp(scope, 0, 2)]->setChecked(true);
    // Set directly as well, because toggled doesn't fire when the address button is already in the
    // wanted state, as on first use with another scope.
    m_fromEditor->setEnabled(scope == 2);
    m_toEditor->setEnabled(scope == 2);
    m_range->setValues(std::max<qint64>(0, typedFrom), std::max<qint64>(0, typedTo));
    // -1 marks an exhaustive search and is no offset, so the editor shows 0 for it.
    m_offsetEditor->setNumber(offset == -1 ? 0 : offset);
    m_offsetEditor->setEnabled(offset != -1);
    (offset == -1 ? m_exhaustive : m_atOffset)->setChecked(true);
    m_findAll->setChecked(findAllPreset);
    m_reverse->setChecked(reverse);
    m_pattern->setMatchCase(matchCase);
    m_pattern->setCurrentEditor(static_cast<CPatternEditor::EditorKind>(std::clamp(kind, 0, 3)));
    if (!pattern.isEmpty()) m_pattern->setPattern(pattern);
    setFixedSize(minimumSizeHint());
}

int CSearchDataDialog::execute(int unitSize, qint64 size, bool findAllPreset)
{
    prepare(unitSize, size, findAllPreset);
    return exec();
}

void CSearchDataDialog::_onFromUserRange(bool boolChecked)
{
    m_fromEditor->setEnabled(boolChecked);
    m_toEditor->setEnabled(boolChecked);
}

void CSearchDataDialog::_onCheckedOffset(bool boolChecked) { m_offsetEditor->setEnabled(boolChecked); }

// Stops at the first failed check, so the user deals with one problem at a time. The addresses and
// the offset are checked only while their radio button is chosen, since otherwise the search
// doesn't use them.
bool CSearchDataDialog::validate()
{
    if (m_pattern->patternBytes().isEmpty()) {
        QMessageBox::warning(this, productNameWithVersion(2, true), tr("Please enter a search pattern."),
                             QMessageBox::Ok);
        m_pattern->focusCurrentEditor();
        return false;
    }
    if (m_address->isChecked()) {
        qint64 first = 0;
        qint64 last = 0;
        if (!m_range->values(&first, &last, true)) return false;
    }
    if (m_atOffset->isChecked()) {
        i64 value = 0;
        bool inRange = false;
        if (!m_offsetEditor->number(&value, &inRange) || !inRange) {
            QMessageBox::warning(this, productNameWithVersion(2, true),
                                 CRangeEditValidator::rangeMessage(*m_offsetEditor), QMessageBox::Ok);
            m_offsetEditor->focusEditor();
            return false;
        }
    }
    return true;
}

// Must follow validate, because the results of the number calls are not looked at here. The typed
// addresses are kept for every scope, so that the next prepare can show them again.
void CSearchDataDialog::takeRecord()
{
    i64 typedFirst = 0;
    i64 typedLast = 0;
    m_fromEditor->number(&typedFirst);
    m_toEditor->number(&typedLast);
    typedFrom = typedFirst;
    typedTo = typedLast;
    if (m_address->isChecked()) {
        scope = 2;
        from = typedFirst;
        to = typedLast;
    } else {
        scope = m_start->isChecked() ? 1 : 0;
        from = 0;
        // Both ends are inclusive: 4096 bytes give 0 to 4095. The current position isn't known
        // here; for scope 0 CCreateSearchTask::prepare puts it in place of from when a Find or
        // Find All starts.
        to = m_dataSize - 1;
    }
    reverse = m_reverse->isChecked();
    if (m_exhaustive->isChecked()) {
        offset = -1;
    } else {
        i64 value = 0;
        m_offsetEditor->number(&value);
        offset = value;
    }
    pattern = m_pattern->patternBytes();
    kind = m_pattern->currentEditor();
    matchCase = m_pattern->matchCase();
}

// A failed check leaves the dialog open and the record untouched. The mark is set only once the
// record is complete, since saveSettings relies on it.
void CSearchDataDialog::accept()
{
    if (!validate()) return;
    takeRecord();
    set = true;
    QDialog::accept();
}

void CSearchDataDialog::saveSettings()
{
    if (!set) return;
    CParamStore& params = CParamStore::instance();
    // Reverses the mapping in prepare: kind 2 is stored as 37. A kind out of range is not written,
    // so the stored one stays.
    if (kind >= 0 && kind <= 3) params.setEnum(kParamFindDataType, static_cast<COvzParam::EnumValueId>(35 + kind));
    // Kept as hexadecimal text whatever the kind, so zero bytes and UTF-16 units come through a
    // string parameter unchanged.
    params.setString(kParamFindData, bytesToHexText(pattern));
    params.setBool(kParamFindCase, matchCase);
    if (scope >= 0 && scope <= 2) params.setEnum(kParamFindArea, static_cast<COvzParam::EnumValueId>(39 + scope));
    params.setBool(kParamFindExhausted, offset == -1);
    params.setBool(kParamFindReverse, reverse);
}
