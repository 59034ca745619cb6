// Test fixture under the presenter's name, beside the crash child: runs the
// presenter routine and, once the dialog shows, in place of a user writes
// what each control shows to $QM_TEST_CRASH_RECORD (one line per control:
// id, class, geometry, first line of its text), grabs the dialog to
// $QM_TEST_CRASH_GRAB, and presses the controls listed in
// $QM_TEST_CRASH_PRESS ("1,8": Compose, then Close; 2 is Escape).
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextStream>

#include "engine/runtime/crash_dialog.h"
#include "gui/app/crash_presenter.h"

namespace {

QString shownText(QWidget* widget)
{
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(widget)) return edit->toPlainText();
    return QString();
}

void drive(CCrashPresenterDialog* dialog)
{
    QFile record(qEnvironmentVariable("QM_TEST_CRASH_RECORD"));
    if (record.open(QIODevice::WriteOnly)) {
        QTextStream out(&record);
        out << "TITLE " << dialog->windowTitle() << "\n";
        for (int id : {kCrashIdIcon, kCrashIdMessage, kCrashIdReport, kCrashIdHint, kCrashIdCompose, kCrashIdClose}) {
            QWidget* widget = dialog->control(id);
            if (widget == nullptr) continue;
            const QRect r = widget->geometry();
            out << id << ' ' << widget->metaObject()->className() << ' ' << r.x() << ',' << r.y() << ' ' << r.width()
                << 'x' << r.height() << ' ' << (widget->isVisible() ? "shown" : "hidden") << ' '
                << shownText(widget).section(QLatin1Char('\n'), 0, 0) << "\n";
        }
    }
    const QString grab = qEnvironmentVariable("QM_TEST_CRASH_GRAB");
    if (!grab.isEmpty()) dialog->grab().save(grab);
    for (const QString& item :
         qEnvironmentVariable("QM_TEST_CRASH_PRESS").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int id = item.toInt();
        if (id == kCrashIdEscape)
            dialog->reject();
        else if (auto* button = qobject_cast<QAbstractButton*>(dialog->control(id)))
            button->click();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return runCrashPresenterOnStandardStreams(&drive);
}
