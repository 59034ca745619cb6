// The viewer's command line: "%1 %2 %3 %4 %5 %6 %7" of the quoted viewer
// path, the channel name, the viewer event, the PreviewKind, the owner
// window (always 0), the user-interface locale name and 0. The event and the
// owner window are written as decimal numbers, which is how the viewer
// reads them: the event is the descriptor number the viewer inherits it as.
#pragma once

#include <string>
#include <vector>

#include "preview/preview_kind.h"

struct ViewerCommandLine {
    std::u16string text;              // the whole line, for the record
    std::vector<std::string> tokens;  // the seven arguments (UTF-8), path unquoted
};

ViewerCommandLine BuildViewerCommandLine(const std::string& viewerPath, const std::string& channelName, int eventNumber,
                                         PreviewKind kind, const std::string& localeName);
