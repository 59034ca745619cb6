#include "gui/app/admin_rights.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/drives/nt_logon.h"
#include "engine/runtime/win32_helpers.h"
#include "gui/app/dialog_buttons.h"
#include "gui/app/product_texts.h"

namespace {

// An administrator (effective uid 0, CAP_SYS_ADMIN or CAP_SYS_RAWIO) has the
// rights whether or not a disk is there to open: a container or a machine
// whose only disks are attached later has none at start-up. Anyone else
// has them when a whole disk opens for reading.
bool ownRightsOpenDisks() { return IsUserAdmin() || CanAccountOpenDisks(nullptr); }
bool accountOpensDisks(const QString& credentials)
{
    return CanAccountOpenDisks(reinterpret_cast<const char16_t*>(credentials.utf16()));
}
bool logonAvailable() { return IsLogonAvailable(); }

RawDiskAccessTest g_rawDiskAccess = &ownRightsOpenDisks;
AccountAccessTest g_accountAccess = &accountOpensDisks;
LogonAvailableTest g_logonAvailable = &logonAvailable;

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

}  // namespace

void setRawDiskAccessTestForTest(RawDiskAccessTest test)
{
    g_rawDiskAccess = test != nullptr ? test : &ownRightsOpenDisks;
}

void setAccountAccessTestForTest(AccountAccessTest test)
{
    g_accountAccess = test != nullptr ? test : &accountOpensDisks;
}

void setLogonAvailableTestForTest(LogonAvailableTest test)
{
    g_logonAvailable = test != nullptr ? test : &logonAvailable;
}

bool hasRawDiskAccess(const QString* credentials)
{
    return credentials == nullptr ? g_rawDiskAccess() : g_accountAccess(*credentials);
}

bool canLogonAsOtherUser() { return g_logonAvailable(); }

bool checkAdministratorRights(int /*unused*/)
{
    if (hasRawDiskAccess()) return true;
    const QString title = ogui("%1 - Insufficient rights").arg(productNameWithVersion(2, true));
    if (canLogonAsOtherUser()) {
        QMessageBox box(QMessageBox::Warning, title,
                        ogui("You do not have Administrator privileges on this computer to start this program. "
                             "Click Logon to enter a user name and password of any user with Administrator "
                             "privileges."),
                        QMessageBox::NoButton);
        QPushButton* goOn = box.addButton(ogui("&Continue"), QMessageBox::AcceptRole);
        QPushButton* logon = box.addButton(ogui("&Logon"), QMessageBox::ActionRole);
        QPushButton* leave = box.addButton(ogui("&Exit"), QMessageBox::RejectRole);
        box.setDefaultButton(logon);
        box.setEscapeButton(leave);
        box.exec();
        if (box.clickedButton() == goOn) return true;
        if (box.clickedButton() == logon) {
            CAdminLogonWinDlg dialog(nullptr);
            return dialog.exec() == QDialog::Accepted;
        }
        return false;
    }
    // Yes and No carry "&Continue" and "&Exit"; "&Exit" is the default.
    QMessageBox box(QMessageBox::Warning, title,
                    ogui("You do not have Administrator privileges on this computer. The program may work "
                         "incorrectly."),
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(ogui("&Continue"));
    box.button(QMessageBox::No)->setText(ogui("&Exit"));
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

CAdminLogonWinDlg::CAdminLogonWinDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("%1 - Authorization").arg(productNameWithVersion(2, true)));
    auto* top = new QVBoxLayout(this);
    m_description = new QLabel(tr("Please authorize access to deleted files by entering the password of an account "
                                  "with Administrator privileges."),
                               this);
    m_description->setWordWrap(true);
    m_description->setMinimumWidth(300);
    top->addWidget(m_description);
    auto* grid = new QGridLayout;
    m_userNameLabel = new QLabel(tr("User Name:"), this);
    m_passwordLabel = new QLabel(tr("Password:"), this);
    m_userName = new QLineEdit(this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    grid->addWidget(m_userNameLabel, 0, 0);
    grid->addWidget(m_userName, 0, 1);
    grid->addWidget(m_passwordLabel, 1, 0);
    grid->addWidget(m_password, 1, 1);
    top->addLayout(grid);
    m_ok = new QPushButton(tr("&OK"), this);
    m_cancel = new QPushButton(tr("&Cancel"), this);
    addClosingButtons(top, this, m_ok, m_cancel);
    connect(m_ok, &QPushButton::clicked, this, &CAdminLogonWinDlg::_onOk);
    setSizeGripEnabled(false);
    // The minimum size hint gives the wrapped description the height of its
    // widest form; at the hint's width it needs the layout's height for that
    // width, or its first and last lines are cut.
    const QSize minimum = minimumSizeHint();
    setFixedSize(minimum.width(), qMax(minimum.height(), heightForWidth(minimum.width())));
    m_userName->setFocus();
}

void CAdminLogonWinDlg::_onOk()
{
    QString credentials = m_userName->text() + QLatin1Char(':') + m_password->text();
    const bool granted = hasRawDiskAccess(&credentials);
    // The joined text is this function's own buffer: wipe it before it goes.
    credentials.fill(QChar(0));
    credentials.clear();
    if (granted) {
        accept();
        return;
    }
    QMessageBox::critical(this, productNameWithVersion(2, true),
                          tr("The specified account either does not exist or does not have Administrator "
                             "privileges."),
                          QMessageBox::Ok);
}
