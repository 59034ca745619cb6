// CResFile: an IFile over one of the two files packed into the program,
// "wvHtml.xml" (1) and "DocX2Html_IE.xslt" (2). Read-only: writes fail with
// error 13; a seek before the start goes to the start. Any other number
// gives a file that is not open, error 2.
#pragma once

#include <vector>

#include "viewer/converters/memory_file.h"

class CResFile final : public CBytesFile {
public:
    explicit CResFile(int number);

    bool IsOpen() override { return m_loaded; }

private:
    bool m_loaded;
};

// The unpacked bytes of embedded file `number` (1 or 2); empty for others.
std::vector<unsigned char> LoadEmbeddedFile(int number);
