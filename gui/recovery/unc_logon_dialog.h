// CUNCLogonDlg: asks for the user name and password of a network share and
// has the share's data provider connect with them. The password goes only
// to the provider's connect call.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include "gui/vfs/file_data_provider.h"

class CUNCLogonDlg : public QDialog {
    Q_OBJECT
public:
    CUNCLogonDlg(const ProviderPtr& provider, const QString& path, QWidget* parent = nullptr);

    // "\\server\share\x" gives "\\server"; a path not starting with two
    // backslashes is returned unchanged.
    static QString serverRoot(const QString& path);
    // The server name of a "\\server..." path, else the path itself.
    static QString serverName(const QString& path);

private slots:
    void _onOk();

private:
    ProviderPtr m_provider;
    QString m_path;
    QPointer<QLineEdit> m_userName;
    QPointer<QLineEdit> m_password;
};
