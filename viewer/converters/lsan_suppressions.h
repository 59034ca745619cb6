// wvWare's configuration parser leaves its XML parser context allocated
// (inside libwv, once per configuration parse). The leak checker of the
// sanitizer build is told so by the programs that run DOC conversions.
#pragma once

#define QM_WV_LSAN_SUPPRESSIONS "leak:wvParseConfig\nleak:libwv-1.2.so\nleak:xmlInitParserCtxt\n"
