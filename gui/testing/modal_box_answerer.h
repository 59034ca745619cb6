// Answers the modal boxes a test expects and fails the test on any other.
//
// main installs one guard for the whole process (InstallModalBoxGuard). When
// a modal dialog is shown, the innermost ModalBoxAnswerer alive looks for an
// expectation whose text is part of the box's text (a QMessageBox's text,
// else its window title); a match is answered with its button (grabbed first
// when asked, see grab.h) and used up. A box without a matching expectation,
// or shown while no answerer exists, fails the running test and is closed,
// so an unexpected box never hangs a test. An answerer that ends with an
// expectation unused fails the test too.
#pragma once

#include <QMessageBox>
#include <QString>

#include <vector>

namespace qm_testing {

void InstallModalBoxGuard();
void RemoveModalBoxGuard();

// While one lives, modal dialogs of the class are let through unanswered:
// windows that close themselves, such as a task's progress dialog.
class ModalDialogPassage {
public:
    explicit ModalDialogPassage(const char* className);
    ~ModalDialogPassage();
    ModalDialogPassage(const ModalDialogPassage&) = delete;
    ModalDialogPassage& operator=(const ModalDialogPassage&) = delete;

private:
    QString m_className;
};

class ModalBoxAnswerer {
public:
    ModalBoxAnswerer();
    ~ModalBoxAnswerer();
    ModalBoxAnswerer(const ModalBoxAnswerer&) = delete;
    ModalBoxAnswerer& operator=(const ModalBoxAnswerer&) = delete;

    // Expects one box whose text contains `text`, answered with `button`
    // (a QDialog that is no message box is accepted for Ok/Yes and rejected
    // otherwise). With `grab` the box is saved as a screenshot first, named
    // `grabName` (the box's class name when empty).
    void expect(const QString& text, QMessageBox::StandardButton button, bool grab = false,
                const QString& grabName = QString());

    // The same, answered with the message box's own button of that text
    // (a button added with addButton, such as "Ignore All").
    void expectButton(const QString& text, const QString& buttonText, bool grab = false);

    // Boxes this answerer has answered so far.
    int answered() const { return m_answered; }

    // Used by the guard: answers the shown dialog when an expectation fits.
    bool answer(QWidget* box, const QString& text);

private:
    struct Expectation {
        QString text;
        QMessageBox::StandardButton button;
        bool grab;
        QString grabName;
        QString buttonText;
    };
    std::vector<Expectation> m_expected;
    int m_answered = 0;
};

}  // namespace qm_testing
