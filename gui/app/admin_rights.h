// The rights check of start-up and its logon dialog. Reading deleted files
// needs raw access to the disks; a user without it is told so and chooses
// to go on with reduced rights, to log on as an account that has the
// access (only where a logon as another user is possible), or to leave.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QString>

// Whether raw disk access works: with the program's own rights when
// credentials is null (an administrator always has it), else under the account of the credentials text
// ("user:password", "user@domain:password").
bool hasRawDiskAccess(const QString* credentials = nullptr);
// Whether a logon as another user can be offered.
bool canLogonAsOtherUser();

// Test seams; null puts the real test back (IsUserAdmin or the local
// computer's CanAccountOpenDisks, and IsLogonAvailable).
using RawDiskAccessTest = bool (*)();
void setRawDiskAccessTestForTest(RawDiskAccessTest test);
using AccountAccessTest = bool (*)(const QString& credentials);
void setAccountAccessTestForTest(AccountAccessTest test);
using LogonAvailableTest = bool (*)();
void setLogonAvailableTestForTest(LogonAvailableTest test);

// True at once with raw access; otherwise the warning box. With a logon
// possible: "&Continue" true, "&Logon" runs CAdminLogonWinDlg (true when it
// was accepted), "&Exit" (also Escape) false. Without: "&Continue" true,
// "&Exit" false. The argument is ignored.
bool checkAdministratorRights(int unused = 0);

// Asks for the user name and password of an account with raw disk access;
// accepted only once the access test under that account succeeded. The
// joined credentials text lives only for the test and is wiped after it.
class CAdminLogonWinDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAdminLogonWinDlg(QWidget* parent = nullptr);

private slots:
    void _onOk();

private:
    QPointer<QLabel> m_description;
    QPointer<QLabel> m_userNameLabel;
    QPointer<QLabel> m_passwordLabel;
    QPointer<QLineEdit> m_userName;
    QPointer<QLineEdit> m_password;
    QPointer<QPushButton> m_ok;
    QPointer<QPushButton> m_cancel;
};
