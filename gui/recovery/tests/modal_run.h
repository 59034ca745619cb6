// Runs a modal dialog's exec() with a step that acts on the shown dialog
// (presses a button, types), let past the modal-box guard for its class.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "gui/testing/modal_box_answerer.h"

namespace recovery_testing {

// Calls `act` with the active modal widget once `start` has shown it, then
// returns what `start` returned. A dialog the step leaves open is rejected
// so the test never hangs.
template <typename Start>
auto whileModal(const char* className, const std::function<void(QWidget*)>& act, Start&& start)
{
    qm_testing::ModalDialogPassage passage(className);
    QTimer::singleShot(0, [act] {
        QWidget* shown = QApplication::activeModalWidget();
        if (shown == nullptr) return;
        act(shown);
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && dialog == shown)
            QTimer::singleShot(0, dialog, &QDialog::reject);
    });
    return start();
}

}  // namespace recovery_testing
