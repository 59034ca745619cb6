/*
 * Shows a message with a chosen set of buttons and can remember the answer in the parameter store,
 * so that a later ask() returns it without showing anything. One flag value runs through it all:
 * it selects the button in the mask, is the button's id in the group, and is the answer returned
 * and stored. Zero stands for no answer, both in the store and as the result of ask().
 * CQuestDialog is a ready-made Ok and Cancel form with an optional file name line.
 */
#include "gui/recovery/show_again_message_box.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "gui/app/ext_label.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"

namespace {

// The context must match the one in the QT_TRANSLATE_NOOP entries below, or their translations are
// not found.
QString boxText(const char* text) { return QCoreApplication::translate("CShowAgainMessageBox", text); }

// The text is kept untranslated and goes through boxText() only when the button is made, so the
// table can be a compile-time constant.
struct ButtonSpec {
    int flag;
    const char* text;
    QDialogButtonBox::ButtonRole role;
};

// The order in which the buttons are added.
constexpr ButtonSpec kButtons[] = {
    {CShowAgainMessageBox::Update, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "Update"), QDialogButtonBox::AcceptRole},
    {CShowAgainMessageBox::New, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "New"), QDialogButtonBox::AcceptRole},
    {CShowAgainMessageBox::Continue, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "Continue"),
     QDialogButtonBox::AcceptRole},
    {CShowAgainMessageBox::Remove, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "Remove"), QDialogButtonBox::AcceptRole},
    {CShowAgainMessageBox::Save, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "Save"), QDialogButtonBox::AcceptRole},
    {CShowAgainMessageBox::Ok, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "Ok"), QDialogButtonBox::AcceptRole},
    {CShowAgainMessageBox::Cancel, QT_TRANSLATE_NOOP("CShowAgainMessageBox", "Cancel"), QDialogButtonBox::RejectRole},
};

constexpr int kAllButtons = 0x7f;

}  // namespace

CShowAgainMessageBox::CShowAgainMessageBox(int parameterId, const QString& text, int icon, int buttons, QWidget* parent)
    : QDialog(parent), m_parameterId(parameterId)
{
    setWindowTitle(productNameWithVersion(2, true));
    m_layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* iconLabel = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    // `icon` holds a QStyle::StandardPixmap value, as CQuestDialog passes.
    iconLabel->setPixmap(style()
                             ->standardIcon(static_cast<QStyle::StandardPixmap>(icon), nullptr, this)
                             .pixmap(QSize(iconSize, iconSize), QIcon::Normal, QIcon::Off));
    iconLabel->setAlignment(Qt::AlignTop);
    row->addWidget(iconLabel, 0, Qt::AlignTop);
    row->addSpacing(20);
    m_textColumn = new QVBoxLayout;
    m_textColumn->setContentsMargins(0, 0, 0, 0);
    m_textColumn->setSpacing(0);
    auto* message = new CExtLabel(text, 1, this);
    message->setMinimumWidth(300);
    m_textColumn->addWidget(message);
    row->addLayout(m_textColumn);
    m_layout->addLayout(row);

    m_showAgain = new QCheckBox(boxText("Never show again"), this);
    m_layout->addWidget(m_showAgain);
    m_buttonBox = new QDialogButtonBox(this);
    m_buttonGroup = new QButtonGroup(this);
    // A mask with none of the seven known bits, such as 0 or 0x80, still gets an Ok button.
    if ((buttons & kAllButtons) == 0) buttons = Ok;
    for (const ButtonSpec& spec : kButtons) {
        if ((buttons & spec.flag) == 0) continue;
        QPushButton* button = m_buttonBox->addButton(boxText(spec.text), spec.role);
        // The flag becomes the id that idClicked reports, so _onButtonClicked() receives the
        // answer itself.
        m_buttonGroup->addButton(button, spec.flag);
    }
    m_layout->addWidget(m_buttonBox);
    connect(m_buttonGroup, &QButtonGroup::idClicked, this, &CShowAgainMessageBox::_onButtonClicked);
    adjustSize();
    // This fixes the size for the content so far. A subclass that adds to the text column must
    // lift the limits and fix the size again.
    setFixedSize(sizeHint());
}

int CShowAgainMessageBox::rememberedAnswer() const { return CParamStore::instance().getInt(m_parameterId); }

// Returns the stored answer at once when there is one; otherwise runs the dialog modally and
// returns the flag of the accepting button. Cancel and closing the window both give 0.
// `remembered` may be null, and tells a stored answer from one just given.
int CShowAgainMessageBox::ask(bool* remembered)
{
    const int stored = rememberedAnswer();
    if (remembered != nullptr) *remembered = stored != 0;
    if (stored != 0) return stored;
    m_answer = 0;
    return exec() == QDialog::Accepted ? m_answer : 0;
}

void CShowAgainMessageBox::_onButtonClicked(int buttonId)
{
    m_answer = buttonId;
    QAbstractButton* button = m_buttonGroup ? m_buttonGroup->button(buttonId) : nullptr;
    // A button without the accept role ends here, before the store is touched: ticking "Never show
    // again" and pressing Cancel remembers nothing, and the question comes up next time.
    if (button == nullptr || m_buttonBox->buttonRole(button) != QDialogButtonBox::AcceptRole) {
        reject();
        return;
    }
    // The store refuses values outside 0..16, so "Update" and "New" are
    // never remembered.
    if (m_showAgain && m_showAgain->isChecked()) CParamStore::instance().setInt(m_parameterId, buttonId);
    accept();
}

// With these two buttons ask() gives Ok or 0 when the user is asked.
CQuestDialog::CQuestDialog(const QString& text, const QString& fileName, QWidget* parent)
    : CShowAgainMessageBox(16, text, QStyle::SP_MessageBoxInformation, Ok | Cancel, parent)
{
    if (!fileName.isEmpty()) {
        // The label text carries markup, so the name is escaped; an ampersand or angle bracket in
        // it then shows as itself.
        auto* line = new CExtLabel(boxText("File name: <b>\"%1\"</b>").arg(fileName.toHtmlEscaped()), 2, this);
        textColumn()->addWidget(line);
        // The base constructor's setFixedSize() set both the minimum and the maximum, before this
        // line existed. Both are released so that adjustSize() can make room for the file name.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        adjustSize();
    }
    setFixedSize(sizeHint());
}
