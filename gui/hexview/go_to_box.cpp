/*
 * Keeps three things in step: the mode with its validator, the hint text and the flag that tells
 * the hint from typed input. The hint is real text in the line edit, so code that reads the text
 * tests m_hintShown too. An event filter on the line edit removes the hint on focus in and puts it
 * back when the box is left empty. Accepted input leaves through onValidTextChanged(); anything
 * else is cleared and reported.
 */
#include "gui/hexview/go_to_box.h"

#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

#include "gui/app/product_texts.h"
#include "gui/widgets/tab_box_widget.h"

namespace HEXView {

CGoToBox::CGoToBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::InsertAtTop);
    // The validator matches the whole text against either branch. "1F0", "0x1F0" and "10 kb" are
    // acceptable, while "0x10 kb" is not: a unit goes with decimal digits only.
    m_offsetValidator = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^((0x){0,1}[a-f0-9]+)|(([0-9]+) {0,1}(b|kb|k|mb|m|gb|g|tb|t|eb|e){0,1})$"),
                           QRegularExpression::CaseInsensitiveOption),
        this);
    m_sectorValidator = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]+$")), this);
    lineEdit()->setValidator(m_offsetValidator);
    // Both palettes must be ready before showHint() is called at the end.
    m_normalPalette = lineEdit()->palette();
    m_hintPalette = m_normalPalette;
    m_hintPalette.setColor(QPalette::Text, Qt::gray);
    setMinimumWidth(useAlternativeLayout() ? 200 : 150);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::textActivated, this, &CGoToBox::_currentTextChanged);
    showHint();
}

CGoToBox::~CGoToBox() = default;

QRegularExpressionValidator* CGoToBox::validator(int m) const { return m == 1 ? m_sectorValidator : m_offsetValidator; }

bool CGoToBox::isAcceptable(const QString& text) const
{
    QString copy = text;
    int position = 0;
    return validator(m_mode)->validate(copy, position) == QValidator::Acceptable;
}

void CGoToBox::showHint()
{
    lineEdit()->setPalette(m_hintPalette);
    const QString hint = tr("Type an offset to go to");
    // setText() is not checked by the validator, so the hint can stand in the box although it is
    // no valid offset.
    lineEdit()->setText(hint);
    m_hintShown = true;
    // The box is at least as wide as its hint: a narrower one scrolls the
    // hint to its end and cuts its first letters.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QMargins margins = lineEdit()->textMargins();
    // The line edit's own frame and cursor room (two pixels each side).
    const QSize text(lineEdit()->fontMetrics().horizontalAdvance(hint) + margins.left() + margins.right() + 8,
                     lineEdit()->fontMetrics().height());
    // The style adds the frame and the arrow to the text size. A hint that wants 230 pixels widens
    // the box to 230; one that wants 120 leaves it at 150 or 200.
    const int wanted = style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, this).width();
    setMinimumWidth(std::max(useAlternativeLayout() ? 200 : 150, wanted));
}

bool CGoToBox::setMode(int m)
{
    // An unknown mode changes nothing; the caller uses the result to decide whether to save the
    // choice.
    if (m != 0 && m != 1) return false;
    m_mode = m;
    lineEdit()->setValidator(validator(m));
    // Text that also fits the new mode is kept: "100" survives a change to sectors, while "0x1F0"
    // gives way to the hint.
    if (!m_hintShown && isAcceptable(lineEdit()->text())) return true;
    showHint();
    return true;
}

void CGoToBox::_currentTextChanged(QString currText)
{
    Q_UNUSED(currText);
    const QString text = lineEdit()->text();
    if (!m_hintShown && isAcceptable(text)) {
        emit onValidTextChanged(text);
        return;
    }
    lineEdit()->clear();
    // The emptied box counts as showing its hint, so the next focus in restores the normal
    // palette.
    m_hintShown = true;
    QMessageBox::warning(this, productNameWithVersion(2, true), tr("Please enter in acceptable units"),
                         QMessageBox::Ok);
}

bool CGoToBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit()) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (m_hintShown) {
                lineEdit()->clear();
                lineEdit()->setPalette(m_normalPalette);
                m_hintShown = false;
            } else {
                lineEdit()->selectAll();
            }
            break;
        case QEvent::FocusOut:
            if (lineEdit()->text().isEmpty()) showHint();
            // Leaving the box arms the click handling again for the next visit.
            m_pressSwallowed = false;
            break;
        case QEvent::MouseButtonPress:
            // The first click after the box took the focus keeps the
            // selection made on focus in.
            if (!m_pressSwallowed) {
                m_pressSwallowed = true;
                // Returning true keeps the press from the line edit, which would otherwise place
                // the cursor and drop the selection.
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void CGoToBox::changeEvent(QEvent* event)
{
    // The hint is written again in the new language. Acceptable input is left alone, since it does
    // not depend on the language.
    if (event->type() == QEvent::LanguageChange && (m_hintShown || !isAcceptable(lineEdit()->text()))) showHint();
    QComboBox::changeEvent(event);
}

}  // namespace HEXView
