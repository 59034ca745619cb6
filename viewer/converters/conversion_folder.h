// The folder each conversion writes into, and zip-package extraction.
#pragma once

#include <string>

#include "viewer/converters/i_file.h"

// The private folder new conversion folders are made in (set by
// quillconvert from its command line, by tests directly). Empty: none, and
// converters that must make a folder fail.
void SetConversionBase(const std::string& base);
const std::string& ConversionBase();

// Makes a new folder (mode 0700) under `base` named `prefix`, the seconds
// since 1970 and a unique suffix, so two conversions in one second get two
// folders; the folder is reported to the folder observer. Its path, or
// empty on failure. Conversion folders are made here only: the viewer
// records the folders quillconvert reports (RecordConversionFolder) and
// removes the recorded one.
std::string MakeConversionFolder(const std::string& base, const char* prefix);
// MakeConversionFolder under ConversionBase().
std::string MakeConversionFolder(const char* prefix);

// Told of every conversion folder as it is made (quillconvert reports it to
// the viewer, which removes it later); none by default.
using ConversionFolderObserver = void (*)(const std::string& folder);
void SetConversionFolderObserver(ConversionFolderObserver observer);

// Limits of one package extraction: beyond them the extraction stops, -1.
constexpr uint64_t kMaxPackageEntries = 65536;
constexpr uint64_t kMaxPackageBytes = uint64_t{1} << 30;

// Extracts the zip package `file` below `folder`. Entry names are made
// relative ('\' counts as a separator; empty and "." parts dropped);
// absolute names, names with ".." parts and link entries are refused; a
// later entry of the same name replaces the earlier one, never prompting.
// 0, or -1 when the package cannot be opened, an entry is refused or
// unreadable, or a limit is passed.
int ExtractPackage(const std::string& folder, IFile* file);
