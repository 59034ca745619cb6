// quillmend: the recovery program. Everything after the application object
// is runProgram's (gui/app/program_startup.h).
#include <QCoreApplication>

#include "gui/app/program_startup.h"

int main(int argc, char** argv)
{
    int code = 0;
    {
        CSingleApplication app(QString::fromLatin1(CSingleApplication::kApplicationKey), argc, argv);
        code = runProgram(QCoreApplication::arguments(), nullptr);
    }
    return code;
}
