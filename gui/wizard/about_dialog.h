// The about box: under the product name and version, the product site and
// technical support links, a description of the computer's hardware and
// operating system, and buttons to send the program log by e-mail, view the
// licence agreement, choose the user-interface language, view the legal
// notices and close. CAboutWidget fills the dialog, drawn over the about
// picture.
#pragma once

#include <QDialog>
#include <QString>

#include "gui/widgets/nine_slice_pixmap.h"

class QAction;
class QGridLayout;
class QLabel;
class QPushButton;

class CAboutWidget : public CImageView {
    Q_OBJECT

public:
    CAboutWidget(const QString& picture, QWidget* parent = nullptr);

    QPushButton* sendLogButton() const { return m_sendLog; }
    QPushButton* eulaButton() const { return m_eula; }
    // Null when a single language is installed.
    QPushButton* languageButton() const { return m_language; }
    QPushButton* legalButton() const { return m_legal; }
    QPushButton* okButton() const { return m_ok; }
    QLabel* productLink() const { return m_productLink; }
    QLabel* supportLink() const { return m_supportLink; }
    QLabel* hardwareLabel() const { return m_hardware; }
    QLabel* osLabel() const { return m_os; }

signals:
    void onSendLog();
    void onEula();
    void onLegal();
    void onClose();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void _onLanguage(QAction* action);

private:
    void unfixSize();
    void fixSize();
    void setSystemTexts();
    void setButtonTexts();
    void setBottomText();
    void setLinkTexts();

    QLabel* m_productCaption = nullptr;
    QLabel* m_supportCaption = nullptr;
    QLabel* m_productLink = nullptr;
    QLabel* m_supportLink = nullptr;
    QLabel* m_systemHeading = nullptr;
    QLabel* m_systemCaption = nullptr;
    QLabel* m_osCaption = nullptr;
    QLabel* m_hardware = nullptr;
    QLabel* m_os = nullptr;
    QPushButton* m_sendLog = nullptr;
    QPushButton* m_eula = nullptr;
    QPushButton* m_language = nullptr;
    QPushButton* m_legal = nullptr;
    QPushButton* m_ok = nullptr;
    QLabel* m_bottom = nullptr;
    QString m_hardwareText;
    QString m_osText;
};

class CAboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDialog(QWidget* parent = nullptr);

    CAboutWidget* aboutWidget() const { return m_widget; }

    // The mail the log is sent with: "mailto:" address, subject and body,
    // the body percent-encoded (RFC 6068) so that the Base64 text reaches
    // the mail program unchanged.
    static QString logMailText(const QString& logFileName, const QString& packedLog);
    // The about picture: the first file of ":/about" named "about*.png".
    static QString aboutPicture();

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void _onSendLog();
    void _onEula();
    void _onLegal();
    void _onClose();

private:
    CAboutWidget* m_widget;
};

// The support mail address of the log report.
extern const char kSupportMailAddress[];
