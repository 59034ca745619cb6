// quillmend: the recovery program. The engine libraries register their
// objects in layer order before the engine starts; everything after the
// application object is runProgram's (gui/app/program_startup.h), which
// shows the recovery wizard.
#include <QCoreApplication>

#include "engine/images/engine_libraries.h"
#include "gui/app/program_startup.h"
#include "platform/win32/heap_settings.h"

int main(int argc, char** argv)
{
    // Before any thread starts: a recovery frees and takes the same memory
    // set after set.
    KeepFreedHeapForReuse();
    RegisterEngineLibraries();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!displayNamed(environment)) {
        QCoreApplication core(argc, argv);
        return answerWithoutDisplay(QCoreApplication::arguments(), environment, stdout, stderr);
    }
    int code = 0;
    {
        CSingleApplication app(QString::fromLatin1(CSingleApplication::kApplicationKey), argc, argv);
        code = runProgram(QCoreApplication::arguments(), nullptr);
    }
    return code;
}
