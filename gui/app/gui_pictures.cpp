#include "gui/app/gui_pictures.h"

#include <QtGlobal>

static void initGuiPictures() { Q_INIT_RESOURCE(gui_pictures); }

void registerGuiPictures()
{
    static const bool registered = (initGuiPictures(), true);
    (void)registered;
}
