// DOC to HTML: Word 97-2003 documents through wvWare, with this program's
// handlers and its own output configuration ("wvHtml.xml").
#pragma once

#include <cstdio>
#include <string>

#include "viewer/converters/i_file.h"

// 0 converted; 2 no Word document wvWare can open, or a configuration
// failure reported as 2; -1 the page cannot be made or another failure.
// wvWare writes to the standard output stream, which is the page during
// the call and restored afterwards, also on failure.
int RunDocConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
