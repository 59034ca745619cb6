// CShowAgainMessageBox: a message box that can remember its answer. It shows
// an icon, a text, a "Never show again" box and the buttons chosen by flags;
// an accepting button pressed while the box is ticked stores the button's
// number in a program parameter, and every later ask with that parameter
// returns the stored number without showing anything. CQuestDialog is the
// Ok/Cancel question of the hex-viewer offer (parameter 16) with an optional
// file-name line.
#pragma once

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QVBoxLayout>

class CShowAgainMessageBox : public QDialog {
    Q_OBJECT
public:
    // Button flags; each is also the answer its button gives.
    enum Button : int { Continue = 1, Cancel = 2, Remove = 4, Save = 8, Ok = 16, Update = 32, New = 64 };

    // icon: a QStyle standard pixmap (the program passes the information
    // icon); buttons: a set of the flags above, none meaning one "Ok".
    CShowAgainMessageBox(int parameterId, const QString& text, int icon, int buttons, QWidget* parent = nullptr);

    // The remembered answer, the number of the accepting button pressed, or
    // 0 when the box was cancelled or closed. *remembered tells whether the
    // answer was a remembered one.
    int ask(bool* remembered = nullptr);
    int rememberedAnswer() const;

protected:
    QVBoxLayout* textColumn() const { return m_textColumn; }

private slots:
    void _onButtonClicked(int buttonId);

private:
    QPointer<QCheckBox> m_showAgain;
    QDialogButtonBox* m_buttonBox = nullptr;
    QPointer<QButtonGroup> m_buttonGroup;
    QPointer<QVBoxLayout> m_layout;
    QPointer<QVBoxLayout> m_textColumn;
    int m_parameterId;
    int m_answer = 0;
};

// No meta-object of its own: its texts belong to CShowAgainMessageBox.
class CQuestDialog : public CShowAgainMessageBox {
public:
    CQuestDialog(const QString& text, const QString& fileName, QWidget* parent = nullptr);
};
