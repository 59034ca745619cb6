// The program's compiled-in pictures (gui/resources/gui_pictures.qrc: the
// action icons, the overlay marks and the language flags). They live in the
// static gui library, so they are registered by a call rather than by the
// linker; every user of the pictures calls this first. Idempotent.
#pragma once

void registerGuiPictures();
