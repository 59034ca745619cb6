// Outlook personal and offline folders (.pst, .ost): the header begins
// "!BDN", a CRC, the client's magic ("SM" for personal folders, "SO" for
// offline ones) and the format's version (14 or 15 for the ANSI format, 23
// and above for the Unicode one).
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: a client's magic and a version of the format.
bool CheckOutlookFolderHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;
