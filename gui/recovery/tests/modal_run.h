// Runs a modal dialog's exec() with a step that acts on the shown dialog
// (presses a button, types), let past the modal-box guard for its class.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

#include "gui/testing/modal_box_answerer.h"

namespace recovery_testing {

// Calls `act` with the first modal widget of the class that `start` shows
// (boxes of other classes before it are left to the answerer), then returns
// what `start` returned. A dialog the step leaves open is rejected so the
// test never hangs.
template <typename Start>
auto whileModal(const char* className, const std::function<void(QWidget*)>& act, Start&& start)
{
    qm_testing::ModalDialogPassage passage(className);
    const QString wanted = QString::fromLatin1(className);
    auto poll = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weak = poll;
    *poll = [act, wanted, weak](int triesLeft) {
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == nullptr || QString::fromLatin1(shown->metaObject()->className()) != wanted) {
            if (triesLeft > 0)
                if (auto next = weak.lock()) QTimer::singleShot(5, [next, triesLeft] { (*next)(triesLeft - 1); });
            return;
        }
        act(shown);
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && dialog == shown)
            QTimer::singleShot(0, dialog, &QDialog::reject);
    };
    QTimer::singleShot(0, [poll] { (*poll)(400); });
    return start();
}

}  // namespace recovery_testing
