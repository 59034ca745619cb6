// Outlook Express 5 and later mail stores (.dbx): the signature, then the
// class identifier of the store's kind (messages, folders, POP3 UIDLs,
// offline), then fixed words; the header is 0x24BC bytes.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"

// The row's check: the class identifier of one of the four kinds.
bool CheckOutlookExpressStore(CBufRef span, FileTypeMatch* result, bool head) noexcept;
