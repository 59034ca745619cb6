// RegisterEngineLibraries: attaches every engine library to the layers below
// it, in layer order (drives, images, file types, NTFS, FAT, scan, then the
// NTFS and FAT startup steps), so a program or a fixture that wants the
// whole engine makes one call. It sits in the topmost engine library, the
// one allowed to link all the others; EngineStartup stays below and calls
// none. It may be called again: each step is idempotent. A test that needs
// only some libraries calls their own registration calls instead.
#pragma once

void RegisterEngineLibraries() noexcept;
