// PDF to HTML: poppler reads the document from the IFile; every page is
// displayed on HtmlOutputDev, which writes the page and its pictures.
#pragma once

#include <optional>
#include <string>

#include "viewer/converters/i_file.h"

class Dict;

// 0 converted; 1 no PDF poppler can open; 2 the page cannot be created; -1
// poppler has no text encoding or no folder could be made.
int ConvertPdfFile(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);

// The raw bytes of a string value of the information dictionary, none for
// other values.
std::optional<std::string> GetInfoString(Dict* info, const char* key);
// A date value written as "YYYY-MM-DDTHH:MM:SS+hh:mm" (see FormatInfoDate).
std::optional<std::string> GetInfoDate(Dict* info, const char* key);
// "D:20230315143000+01'00'" -> "2023-03-15T14:30:00+01:00": the fields are
// normalised as universal time (30 February is 2 March), the zone written
// after the seconds kept (Z or none: +00:00). A text without all six
// fields comes back without its "D:".
std::string FormatInfoDate(const std::string& text);
