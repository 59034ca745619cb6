/*
 * Builds the same seven arguments twice, once as a single UTF-16 line and once as separate UTF-8
 * tokens. The two are produced independently, so a change to the order or a value has to be made
 * in both.
 */
#include "preview/viewer_command_line.h"

#include <QString>

#include "engine/runtime/positional_format.h"

ViewerCommandLine BuildViewerCommandLine(const std::string& viewerPath, const std::string& channelName, int eventNumber,
                                         PreviewKind kind, const std::string& localeName)
{
    ViewerCommandLine line;
    // The quotes keep a path with spaces one argument in the text; the tokens need none, as each
    // is passed whole.
    const std::u16string quoted = u"\"" + QString::fromStdString(viewerPath).toStdU16String() + u"\"";
    const std::u16string channel = QString::fromStdString(channelName).toStdU16String();
    // Read in the system's 8-bit encoding, then turned into UTF-8 for its token.
    const std::u16string locale = QString::fromLocal8Bit(localeName.c_str()).toStdU16String();
    CAFmtArg path, name, event, kindArg, owner, localeArg, zero;
    path.SetWStr(quoted.c_str(), 0, 0, 0);
    name.SetWStr(channel.c_str(), 0, 0, 0);
    event.SetInt(eventNumber, 0, 4);
    kindArg.SetInt(kind, 0, 4);
    owner.SetInt(0, 0, 4);
    localeArg.SetWStr(locale.c_str(), 0, 0, 0);
    zero.SetInt(0, 0, 4);
    CAFmtString text;
    text.Format7(u"%1 %2 %3 %4 %5 %6 %7", path, name, event, kindArg, owner, localeArg, zero);
    line.text = text.GetText();
    line.tokens = {viewerPath,
                   channelName,
                   std::to_string(eventNumber),
                   std::to_string(kind),
                   "0",
                   QString::fromStdU16String(locale).toStdString(),
                   "0"};
    return line;
}
