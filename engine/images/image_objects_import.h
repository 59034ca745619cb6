// ImportImageObjects: turns an image's object table back into the info
// objects of the imaged disks, partitions, volumes and sessions, held by an
// info importer under the object indexes stored in the info records.
//
// Every object gets its object number (DI_IMG_OBJ_NUM) and, when the image
// holds a data stream for it, its kind (DI_IMG_IO_OBJ_TYPE: 1 plain or MAC
// index, 3 sparse). Parents whose content must be put together from
// children with data are marked (DI_IMG_IO_LIMITED, DI_IMG_IO_CHILDREN),
// image objects become read-only with their flags set, and the sessions
// are listed, a default one made when the image names none. An unreadable
// info frame is skipped; nothing is reported.
#pragma once

#include <cstdint>

#include "engine/images/framed_image_data.h"
#include "engine/objects/info_importer.h"
#include "engine/runtime/dyn_array.h"

void ImportImageObjects(CRFramedImageDataRead* data, CRInfosImporter* importer, const FrameCodingSettings* coding,
                        CADynArray<uint32_t>* sessions) noexcept;
