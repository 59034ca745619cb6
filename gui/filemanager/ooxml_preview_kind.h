// The preview kind of an Office Open XML package (a document, a workbook or
// a presentation), read from its content types part, "[Content_Types].xml",
// wherever the ZIP holds it: the part's Override of the main document says
// which of the three the package is. The package is hostile input: every
// size and offset is checked against the file and bounded, a part that does
// not read gives no kind.
#pragma once

#include <QByteArray>

#include "preview/preview_kind.h"

class IRIO;

// kPreviewDocx, kPreviewXlsx or kPreviewPptx; kPreviewUnknown for a file
// that is no ZIP, a ZIP without the part, or a part naming none of them.
PreviewKind ooxmlPreviewKind(IRIO* file);

// The kind the content types part's text names (its main part's type).
PreviewKind ooxmlKindOfContentTypes(const QByteArray& xml);
