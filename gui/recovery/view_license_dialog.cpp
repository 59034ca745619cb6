/*
 * Displays a text in a resizable read-only window and supplies the texts it is meant for. The
 * notices are a translatable string and the agreement is read from a Qt resource; showLegalNotices
 * joins text and window in one blocking call.
 */
#include "gui/recovery/view_license_dialog.h"

#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "gui/app/window_placement.h"

CViewLicenseDialog::CViewLicenseDialog(QWidget* parent, const QString& text, bool legal) : QDialog(parent)
{
    setWindowTitle(legal ? tr("Legal Notices") : tr("License Agreement"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QTextEdit::WidgetWidth);
    // One window serves both kinds of text: a string with markup is rendered, while the plain
    // notices keep their characters as they are.
    if (Qt::mightBeRichText(text))
        m_text->setHtml(text);
    else
        m_text->setPlainText(text);
    QPalette palette = m_text->palette();
    // The text area takes the window's background, so it does not look like an input field.
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    m_text->setPalette(palette);
    layout->addWidget(m_text, 1);
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    resize(450, 250);
    setSizeGripEnabled(true);
    // Without a parent there is no window for Qt to centre the dialog over.
    if (parent == nullptr) centerOnScreen(this);
}

QString legalNoticeText()
{
    return QCoreApplication::translate(
        "ogui",
        "Portions of this program include data recovery technology and software of Vellmarch Software, "
        "\u00A9 2000-2012 Vellmarch Software. All rights reserved.");
}

bool showLegalNotices(QWidget* parent)
{
    CViewLicenseDialog dialog(parent, legalNoticeText(), true);
    return dialog.exec() == QDialog::Accepted;
}

QString licenseAgreementText()
{
    QFile file(QStringLiteral(":/about/eula.html"));
    // A resource that does not open gives a null string, which callers can test with isEmpty().
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}
