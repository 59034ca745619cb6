/*
 * Shows a logon form for a network path and hands the typed name and password to the provider. Two
 * static helpers cut the path down to its server: the caption shows the bare name, while the OK
 * slot connects with the "\\server" form. The dialog is accepted only once the provider has
 * reported a connection, so the caller can read acceptance as "connected".
 */
#include "gui/recovery/unc_logon_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/product_texts.h"

namespace {

bool startsWithTwoBackslashes(const QString& path) { return path.startsWith(QLatin1String("\\\\")); }

// The first "/" or "\" at or after `from`; the size when there is none.
qsizetype nextSeparator(const QString& path, qsizetype from)
{
    for (qsizetype i = from; i < path.size(); ++i)
        if (path[i] == QLatin1Char('/') || path[i] == QLatin1Char('\\')) return i;
    return path.size();
}

}  // namespace

QString CUNCLogonDlg::serverRoot(const QString& path)
{
    if (!startsWithTwoBackslashes(path)) return path;
    // The search starts at 2 to step over the leading pair: in "\\nas\pub" the next separator is
    // at 5, so the result is "\\nas" and serverName gives "nas".
    return path.left(nextSeparator(path, 2));
}

QString CUNCLogonDlg::serverName(const QString& path)
{
    if (!startsWithTwoBackslashes(path)) return path;
    return serverRoot(path).mid(2);
}

CUNCLogonDlg::CUNCLogonDlg(const ProviderPtr& provider, const QString& path, QWidget* parent)
    : QDialog(parent), m_provider(provider), m_path(path)
{
    setWindowTitle(productNameWithVersion(2, true));
    auto* top = new QVBoxLayout(this);
    auto* caption = new QLabel(tr("Connecting to %1").arg(serverName(path)), this);
    // The name comes from the path, so it is shown literally; the label's automatic format could
    // take some names for markup.
    caption->setTextFormat(Qt::PlainText);
    caption->setWordWrap(true);
    caption->setMinimumWidth(300);
    top->addWidget(caption);
    top->addSpacing(10);
    auto* grid = new QGridLayout;
    m_userName = new QLineEdit(this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(new QLabel(tr("User name:"), this), 0, 0);
    grid->addWidget(m_userName, 0, 1);
    grid->addWidget(new QLabel(tr("Password:"), this), 1, 0);
    grid->addWidget(m_password, 1, 1);
    top->addLayout(grid);
    top->addSpacing(10);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    top->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &CUNCLogonDlg::_onOk);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setSizeGripEnabled(false);
    // Needs the finished layout, as the hint is worked out from the widgets in it.
    setFixedSize(minimumSizeHint());
}

void CUNCLogonDlg::_onOk()
{
    const QString user = m_userName->text();
    if (user.isEmpty()) {
        QMessageBox::critical(this, productNameWithVersion(2, true), tr("You must specify a user name."),
                              QMessageBox::Ok);
        return;
    }
    QString error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A null provider counts as a failed connection.
    const bool connected =
        m_provider && m_provider->connectNetworkPath(serverRoot(m_path), user, m_password->text(), error);
    // Restored before any message box, which would otherwise appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!connected) {
        QMessageBox::critical(this, productNameWithVersion(2, true), error, QMessageBox::Ok);
        // The dialog stays open with both fields as typed, ready for another try.
        return;
    }
    accept();
}
