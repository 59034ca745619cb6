// XLS to HTML: per sheet its name, one table of its cells and its pictures.
#pragma once

#include <string>

#include "viewer/converters/biff_workbook.h"
#include "viewer/converters/i_file.h"

// Opens the workbook of `file` with the drawing hooks installed; false when
// it is no BIFF8 workbook.
bool OpenXlsWorkbook(IFile* file, XlsWorkbook& workbook);
// Installs the drawing hooks: pictures of the drawing group are written
// into the picture writer's folder, sheet drawings add references.
void InstallXlsDrawingHooks(XlsWorkbook& workbook);

// 0 converted; 1 no workbook; -1 no folder or page could be made.
int WriteXlsHtml(std::string& pagePath, const char* outputName, IFile* file, const char* outputFolder);
int RunXlsConverter(IFile* file, const char* outputName, const char* outputFolder, std::string& resultPath);
