// The registration of the drive library's makers with the libraries below
// it: the drive control member of every drive container and the opener of
// NT drives (the drive object) that CreateIoFromInfos uses. Programs call it
// once at start-up, right after EngineStartup, before the libraries above;
// it is idempotent. Tests call it when they need real drive objects.
#pragma once

void RegisterDrivesLibrary() noexcept;
