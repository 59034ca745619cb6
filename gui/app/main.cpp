// quillmend: the recovery program. The engine libraries register their
// objects in layer order before the engine starts; everything after the
// application object is runProgram's (gui/app/program_startup.h), which
// shows the recovery wizard.
#include <QCoreApplication>

#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/filetypes/filetypes_library.h"
#include "engine/images/images_library.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/scan/scan_library.h"
#include "gui/app/program_startup.h"

int main(int argc, char** argv)
{
    RegisterDrivesLibrary();
    RegisterImagesLibrary();
    RegisterFileTypesLibrary();
    RegisterNtfsLibrary();
    RegisterFatLibrary();
    RegisterScanLibrary();
    RegisterNtfsStartup();
    RegisterFatStartup();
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
