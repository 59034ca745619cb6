#include "gui/recovery/path_validator.h"

#include <QRegularExpression>

namespace {

const char kFileNamePattern[] = R"(^([^><:\|\?\*\"\\/]*)$)";
const char kPathPattern[] = R"(^([a-zA-Z]:[\\/])?([^><:\|\?\*\"]*)$)";

}  // namespace

CPathValidator::CPathValidator(bool fileNameMode, QObject* parent)
    : QRegularExpressionValidator(
          QRegularExpression(QString::fromLatin1(fileNameMode ? kFileNamePattern : kPathPattern)), parent)
{
}
