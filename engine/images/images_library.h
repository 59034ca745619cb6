// RegisterImagesLibrary: attaches the image library to the layers below it,
// which reach images only through their hooks: the image openers of the
// byte sources (an image drive's IRIO, the framed-header check, the image
// computer's infos) and the drive array's maker of image computers. The
// programs call it right after EngineStartup; it may be called again.
#pragma once

void RegisterImagesLibrary() noexcept;
