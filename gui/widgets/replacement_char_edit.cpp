/*
 * Limits a line edit to one character and substitutes the default character when it is empty.
 */
#include "gui/widgets/replacement_char_edit.h"

#include <QMessageBox>

CReplacementCharEdit::CReplacementCharEdit(QWidget* parent, QChar defaultChar)
    : QLineEdit(parent),
      m_defaultChar(defaultChar),
      m_errorText(tr("Replacement character must not be an empty string."))
{
    setMaxLength(1);
    setText(QString(defaultChar));
}

// Only warns: the edit stays empty, and character() goes on returning the default.
bool CReplacementCharEdit::validateInput()
{
    if (!text().isEmpty()) return true;
    QMessageBox::warning(this, m_errorTitle, m_errorText, QMessageBox::Ok, QMessageBox::NoButton);
    return false;
}

QChar CReplacementCharEdit::character() const { return text().isEmpty() ? m_defaultChar : text().at(0); }
