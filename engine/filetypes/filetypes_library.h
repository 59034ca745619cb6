// The file-type library's registration with the engine start-up: programs
// call it before EngineStartup, which then runs RegisterFileTypeGroups as
// its file-type group step and RegisterBuiltinFileTypes as its built-in
// file-type step. Idempotent.
#pragma once

bool RegisterFileTypesLibrary() noexcept;
