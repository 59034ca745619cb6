// The registration of the drive library's makers with the libraries below
// it: the drive control member of every drive container, the openers of NT
// and Windows 9x drives (the drive objects) that CreateIoFromInfos uses, partition
// enumeration, the RAID I/O factory and record readers, the computer
// flags of the text dumps, the makers of the local computer (NT and
// Windows 9x) and the drive array's operations queue. Programs call it once
// at start-up, right after
// EngineStartup, before the libraries above; it is idempotent. Tests call it
// when they need real drive objects.
#pragma once

void RegisterDrivesLibrary() noexcept;
