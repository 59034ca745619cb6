// quillview: the preview program, started by quillmend for one found file,
// or alone with "stand_alone".
#include "viewer/app/viewer_start.h"

int main(int argc, char** argv)
{
    try {
        return ViewerMain(argc, argv);
    } catch (...) {
        // An exception that leaves the main thread ends the run with 0.
        RemoveViewerCrashDialog();
        return 0;
    }
}
