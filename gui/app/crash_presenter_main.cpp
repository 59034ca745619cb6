// quillcrash: shows the crash dialog of a crashed quillmend, which starts it
// with the dialog's description on standard input and reads the pressed
// controls from its standard output (gui/app/crash_presenter.h).
#include <QApplication>

#include "gui/app/crash_presenter.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    return runCrashPresenterOnStandardStreams();
}
