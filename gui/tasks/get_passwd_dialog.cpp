#include "gui/tasks/get_passwd_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/dialog_buttons.h"

CGetPasswdDialog::CGetPasswdDialog(const QString& objectName, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Enter the password"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* prompt = new QLabel(tr("Please authorize access to <b>%1</b>").arg(objectName.toHtmlEscaped()), this);
    prompt->setTextFormat(Qt::RichText);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumWidth(300);
    auto* label = new QLabel(tr("&Password: "), this);
    label->setBuddy(m_password);
    m_refused = new QLabel(tr("The password is not correct. Enter it again."), this);
    QPalette palette = m_refused->palette();
    palette.setColor(QPalette::WindowText, QColor(0xFF, 0, 0));
    m_refused->setPalette(palette);
    m_refused->hide();
    grid->addWidget(prompt, 0, 1);
    grid->addWidget(m_refused, 1, 1);
    grid->addWidget(label, 2, 0);
    grid->addWidget(m_password, 2, 1);
    top->addLayout(grid);
    auto* ok = new QPushButton(tr("OK"), this);
    addClosingButtons(top, this, ok, new QPushButton(tr("Cancel"), this));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    setSizeGripEnabled(false);
    setFixedSize(minimumSizeHint());
    m_password->setFocus();
}

QString CGetPasswdDialog::password() const { return m_password ? m_password->text() : QString(); }

void CGetPasswdDialog::setRefused(bool refused)
{
    m_refused->setVisible(refused);
    // The size was fixed for the dialog without the line.
    if (layout() != nullptr) layout()->activate();
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    setFixedSize(minimumSizeHint());
}

bool CGetPasswdDialog::isRefused() const { return !m_refused->isHidden(); }
