#include "gui/recovery/advanced_dialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/app/visual_style.h"

CAdvancedDialog::CAdvancedDialog(QWidget* parent) : QDialog(parent, dialogWindowFlags()) {}

CAdvancedDialog::~CAdvancedDialog() = default;

void CAdvancedDialog::buildLayout(QWidget* mainWidget, QGroupBox* advancedGroup)
{
    if (m_built) return;
    m_built = true;
    m_mainWidget = mainWidget;
    m_advancedGroup = advancedGroup;

    auto* layout = new QVBoxLayout;
    if (mainWidget != nullptr) layout->addWidget(mainWidget);
    if (advancedGroup != nullptr) layout->addWidget(advancedGroup);
    layout->addSpacing(10);

    auto* buttons = new QHBoxLayout;
    m_advancedButton = new QPushButton(this);
    connect(m_advancedButton, &QPushButton::clicked, this, &CAdvancedDialog::_onAdvanced);
    buttons->addWidget(m_advancedButton);
    buttons->addStretch();
    m_okButton = new QPushButton(tr("Ok"), this);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &CAdvancedDialog::_onAccept);
    buttons->addWidget(m_okButton);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    connect(m_cancelButton, &QPushButton::clicked, this, &CAdvancedDialog::reject);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    setLayout(layout);
    setFixedSize(minimumSizeHint());
    setSizeGripEnabled(false);
}

bool CAdvancedDialog::isAdvancedVisible() const { return m_advancedGroup != nullptr && m_advancedGroup->isVisible(); }

void CAdvancedDialog::setAdvancedVisible(bool visible)
{
    if (m_advancedGroup == nullptr) return;
    m_advancedGroup->setVisible(visible);
    updateAdvancedButtonText();
    // The layout must see the group's new state before the hint is read.
    if (QLayout* l = layout()) l->activate();
    setFixedSize(width(), minimumSizeHint().height());
}

void CAdvancedDialog::updateAdvancedButtonText()
{
    if (m_advancedButton == nullptr) return;
    // Visible to the dialog, whether or not the dialog itself is shown yet.
    const bool shown = m_advancedGroup != nullptr && !m_advancedGroup->isHidden();
    m_advancedButton->setText(shown ? tr("Advanced <<") : tr("Advanced >>"));
}

void CAdvancedDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setAdvancedVisible(m_advancedState);
}

void CAdvancedDialog::_onAdvanced()
{
    setAdvancedVisible(!isAdvancedVisible());
    m_advancedState = isAdvancedVisible();
}

void CAdvancedDialog::_onAccept() { validateAndAccept(); }

void CAdvancedDialog::addBelowLine(QBoxLayout* layout, QWidget* widget)
{
    auto* line = new QFrame(layout->parentWidget());
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setEnabled(false);
    layout->addSpacing(10);
    layout->addWidget(line);
    layout->addSpacing(10);
    layout->addWidget(widget);
}
