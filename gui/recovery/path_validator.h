// CPathValidator: keeps characters that Windows refuses in file names out of
// a line edit. File-name mode refuses '>', '<', ':', '|', '?', '*', '"', '\'
// and '/'; path mode allows an optional drive prefix ("C:\" or "C:/") and
// then any text without '>', '<', ':', '|', '?', '*' and '"'. The whole text
// must match; a beginning of a possible match is intermediate.
#pragma once

#include <QRegularExpressionValidator>

class CPathValidator : public QRegularExpressionValidator {
    Q_OBJECT

public:
    CPathValidator(bool fileNameMode, QObject* parent);
};
