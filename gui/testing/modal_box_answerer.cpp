#include "gui/testing/modal_box_answerer.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "gui/testing/grab.h"

namespace qm_testing {
namespace {

std::vector<ModalBoxAnswerer*>& Answerers()
{
    static std::vector<ModalBoxAnswerer*> answerers;
    return answerers;
}

QString BoxText(QWidget* box)
{
    if (auto* message = qobject_cast<QMessageBox*>(box)) return message->text();
    return box->windowTitle();
}

std::vector<QString>& Passages()
{
    static std::vector<QString> passages;
    return passages;
}

// Watches every widget shown in the application for modal dialogs.
class ModalBoxGuard : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog == nullptr || !dialog->isModal()) return false;
        // A task's wait dialog is no question: it closes when its task ends
        // (which may be before its show is even delivered).
        if (dialog->inherits("CWaitDialog")) return false;
        const QString className = QString::fromLatin1(dialog->metaObject()->className());
        for (const QString& passage : Passages())
            if (passage == className) return false;
        // Answer from the event loop the dialog runs, once it is fully shown.
        QPointer<QDialog> box(dialog);
        QTimer::singleShot(0, dialog, [box] {
            if (box.isNull() || !box->isVisible()) return;
            const QString text = BoxText(box);
            std::vector<ModalBoxAnswerer*>& answerers = Answerers();
            if (answerers.empty() || !answerers.back()->answer(box, text)) {
                ADD_FAILURE() << "unexpected modal box: \"" << text.toStdString() << "\"";
                box->reject();
            }
        });
        return false;
    }
};

ModalBoxGuard* g_guard = nullptr;

}  // namespace

ModalDialogPassage::ModalDialogPassage(const char* className) : m_className(QString::fromLatin1(className))
{
    Passages().push_back(m_className);
}

ModalDialogPassage::~ModalDialogPassage()
{
    std::vector<QString>& passages = Passages();
    for (auto it = passages.begin(); it != passages.end(); ++it)
        if (*it == m_className) {
            passages.erase(it);
            break;
        }
}

void InstallModalBoxGuard()
{
    if (g_guard != nullptr) return;
    g_guard = new ModalBoxGuard;
    qApp->installEventFilter(g_guard);
}

void RemoveModalBoxGuard()
{
    if (g_guard == nullptr) return;
    qApp->removeEventFilter(g_guard);
    delete g_guard;
    g_guard = nullptr;
}

ModalBoxAnswerer::ModalBoxAnswerer() { Answerers().push_back(this); }

ModalBoxAnswerer::~ModalBoxAnswerer()
{
    std::vector<ModalBoxAnswerer*>& answerers = Answerers();
    for (auto it = answerers.begin(); it != answerers.end(); ++it) {
        if (*it == this) {
            answerers.erase(it);
            break;
        }
    }
    for (const Expectation& expectation : m_expected)
        ADD_FAILURE() << "expected modal box not shown: \"" << expectation.text.toStdString() << "\"";
}

void ModalBoxAnswerer::expect(const QString& text, QMessageBox::StandardButton button, bool grab,
                              const QString& grabName)
{
    m_expected.push_back({text, button, grab, grabName, QString()});
}

void ModalBoxAnswerer::expectButton(const QString& text, const QString& buttonText, bool grab)
{
    m_expected.push_back({text, QMessageBox::NoButton, grab, QString(), buttonText});
}

bool ModalBoxAnswerer::answer(QWidget* box, const QString& text)
{
    for (auto it = m_expected.begin(); it != m_expected.end(); ++it) {
        if (!text.contains(it->text)) continue;
        const Expectation expectation = *it;
        m_expected.erase(it);
        ++m_answered;
        if (expectation.grab) grabWidget(box, expectation.grabName);
        if (auto* message = qobject_cast<QMessageBox*>(box)) {
            QAbstractButton* button = message->button(expectation.button);
            if (!expectation.buttonText.isEmpty()) {
                button = nullptr;
                for (QAbstractButton* candidate : message->buttons())
                    if (candidate->text() == expectation.buttonText) button = candidate;
            }
            if (button == nullptr) {
                ADD_FAILURE() << "box \"" << text.toStdString() << "\" has no button "
                              << static_cast<int>(expectation.button);
                message->reject();
            } else {
                button->click();
            }
        } else if (auto* dialog = qobject_cast<QDialog*>(box)) {
            if (expectation.button == QMessageBox::Ok || expectation.button == QMessageBox::Yes)
                dialog->accept();
            else
                dialog->reject();
        }
        return true;
    }
    return false;
}

}  // namespace qm_testing
