#include "gui/recovery/broken_name_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>

#include "gui/app/product_texts.h"
#include "gui/widgets/replacement_char_edit.h"

namespace recovery {

CBrokenNameDialog::CBrokenNameDialog(const QString& nameAsFound, const QString& proposedName, QChar replacementChar,
                                     QWidget* parent)
    : QDialog(parent), m_savedBrokenOnlyText(nameAsFound), m_savedFreeText(proposedName), m_nameAsFound(nameAsFound)
{
    setWindowTitle(tr("Broken File Name"));
    m_validator = new CBrokenFileNameValidator(this);
    auto* grid = new QGridLayout(this);
    auto* found = new QLineEdit(nameAsFound, this);
    found->setEnabled(false);
    m_newName = new QLineEdit(proposedName, this);
    m_newName->setValidator(m_validator);
    grid->addWidget(new QLabel(tr("File Name: "), this), 0, 0);
    grid->addWidget(found, 0, 1);
    grid->addWidget(new QLabel(tr("New Name: "), this), 1, 0);
    grid->addWidget(m_newName, 1, 1);

    auto* options = new QHBoxLayout;
    m_brokenOnly = new QCheckBox(tr("Edit broken symbols only"), this);
    auto* charEdit = new CReplacementCharEdit(nullptr, replacementChar);
    charEdit->setMaxLength(1);
    charEdit->setValidator(makeFileNameValidator(charEdit));
    charEdit->setErrorTitle(tr("Broken File Name"));
    charEdit->setErrorText(tr("Replacement character for broken file name must not be an empty string."));
    m_changeAll = new CCheckableWidget(tr("Change all invalid symbols to: "), charEdit, this);
    charEdit->setParent(m_changeAll);
    options->addWidget(m_brokenOnly);
    options->addStretch(2);
    options->addWidget(m_changeAll);
    grid->addLayout(options, 2, 1);

    auto* buttons = new QHBoxLayout;
    auto* rename = new QPushButton(tr("Rename"), this);
    m_renameAll = new QPushButton(tr("Rename All"), this);
    auto* skip = new QPushButton(tr("Skip"), this);
    auto* skipAll = new QPushButton(tr("Skip All"), this);
    rename->setDefault(true);
    m_renameAll->setEnabled(false);
    for (QPushButton* button : {rename, m_renameAll.data(), skip, skipAll}) buttons->addWidget(button);
    grid->addLayout(buttons, 3, 1);

    connect(m_brokenOnly, &QCheckBox::stateChanged, this, &CBrokenNameDialog::_onBrokenSymbolsChecked);
    connect(m_changeAll->checkBox(), &QCheckBox::stateChanged, this, &CBrokenNameDialog::_onChangeAllSymbolsChecked);
    connect(charEdit, &QLineEdit::textEdited, this, &CBrokenNameDialog::_onAutoCorrectSymbolEdited);
    connect(rename, &QPushButton::clicked, this, &CBrokenNameDialog::_onRenameButton);
    connect(m_renameAll, &QPushButton::clicked, this, &CBrokenNameDialog::_onRenameAllButton);
    connect(skip, &QPushButton::clicked, this, &CBrokenNameDialog::_onSkipButton);
    connect(skipAll, &QPushButton::clicked, this, &CBrokenNameDialog::_onSkipAllButton);
    m_newName->setFocus();
}

CReplacementCharEdit* CBrokenNameDialog::replacementEdit() const { return m_changeAll->replacementCharEdit(); }

QString CBrokenNameDialog::newName() const { return m_newName ? m_newName->text() : QString(); }

QChar CBrokenNameDialog::replacementChar() const { return replacementEdit()->character(); }

void CBrokenNameDialog::_onBrokenSymbolsChecked(int state)
{
    if (state == Qt::Checked) {
        m_savedFreeText = m_newName->text();
        m_newName->setText(QString(m_savedBrokenOnlyText).remove(QLatin1Char('?')));
        m_validator->restrictToBrokenSymbols(m_nameAsFound);
    } else {
        m_savedBrokenOnlyText = m_newName->text();
        m_validator->clearRestriction();
        m_newName->setText(m_savedFreeText);
    }
}

void CBrokenNameDialog::_onChangeAllSymbolsChecked(int state)
{
    m_newName->setEnabled(state != Qt::Checked);
    m_brokenOnly->setEnabled(state != Qt::Checked);
    m_renameAll->setEnabled(state != Qt::Unchecked);
    if (state == Qt::Checked) {
        if (m_brokenOnly->isChecked())
            m_savedBrokenOnlyText = m_newName->text();
        else
            m_savedFreeText = m_newName->text();
        _onAutoCorrectSymbolEdited(QString());
        m_changeAll->focusEditor();
    } else {
        m_newName->setText(m_brokenOnly->isChecked() ? m_savedBrokenOnlyText : m_savedFreeText);
        m_newName->setFocus();
    }
}

void CBrokenNameDialog::_onAutoCorrectSymbolEdited(const QString&)
{
    m_newName->setText(QString(m_nameAsFound).replace(QLatin1Char('?'), replacementChar()));
}

void CBrokenNameDialog::_onRenameButton()
{
    m_answer = 3;
    accept();
}

void CBrokenNameDialog::_onRenameAllButton()
{
    m_answer = 4;
    accept();
}

void CBrokenNameDialog::_onSkipButton()
{
    m_answer = 5;
    accept();
}

void CBrokenNameDialog::_onSkipAllButton()
{
    m_answer = 6;
    accept();
}

void CBrokenNameDialog::accept()
{
    if (m_answer == 3 || m_answer == 4) {
        if (m_changeAll->isChecked() && !replacementEdit()->validateInput()) {
            m_changeAll->focusEditor();
            return;
        }
        if (m_newName->text().isEmpty() && !m_brokenOnly->isChecked() && !m_changeAll->isChecked()) {
            QMessageBox::critical(this, productNameWithVersion(2, true), tr("Please enter a valid filename."),
                                  QMessageBox::Ok);
            m_newName->setFocus();
            return;
        }
    }
    QDialog::accept();
}

}  // namespace recovery
