#include "gui/recovery/get_passwd_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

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
    grid->addWidget(prompt, 0, 1);
    grid->addWidget(label, 1, 0);
    grid->addWidget(m_password, 1, 1);
    top->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addSpacing(10);
    buttons->addWidget(cancel);
    buttons->addStretch();
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setSizeGripEnabled(false);
    setFixedSize(minimumSizeHint());
    m_password->setFocus();
}

QString CGetPasswdDialog::password() const { return m_password ? m_password->text() : QString(); }
