#include "gui/widgets/checkable_widget.h"

#include <QHBoxLayout>

#include "gui/widgets/replacement_char_edit.h"

CCheckableWidget::CCheckableWidget(const QString& text, QWidget* editor, QWidget* parent)
    : QWidget(parent), m_editor(editor)
{
    auto* layout = new QHBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    m_checkBox = new QCheckBox(text, this);
    layout->addWidget(m_checkBox, 0);
    if (m_editor) layout->addWidget(m_editor, 1);
    connect(m_checkBox, &QCheckBox::stateChanged, this, &CCheckableWidget::_onCheckStateChanged);
    m_checkBox->setCheckState(Qt::Unchecked);
    if (m_editor) m_editor->setEnabled(false);
    setLayout(layout);
}

CCheckableWidget::~CCheckableWidget() = default;

CCheckableWidget* CCheckableWidget::createWithLineEdit(const QString& text, QWidget* parent)
{
    auto* edit = new QLineEdit;
    auto* widget = new CCheckableWidget(text, edit, parent);
    edit->setParent(widget);
    return widget;
}

CReplacementCharEdit* CCheckableWidget::replacementCharEdit() const
{
    return static_cast<CReplacementCharEdit*>(m_editor);
}

void CCheckableWidget::focusEditor()
{
    if (m_editor) m_editor->setFocus();
}

void CCheckableWidget::focusCheckBox() { m_checkBox->setFocus(); }

void CCheckableWidget::_onCheckStateChanged(int nState)
{
    if (m_editor) m_editor->setEnabled(nState != 0);
}
