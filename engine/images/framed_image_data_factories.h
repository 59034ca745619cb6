// The two factories that open an archive's data as framed image data: one
// for an archive being read, one for an archive being built. Only an
// archive whose data kind (third word of its description) is 3 is opened.
//
// Ownership: a created object holds the archive from then on and destroys
// it with itself, also when its creation fails (the status then carries a
// code). When nothing is created (null archive, another data kind) the
// archive stays with the caller and the status is left as it was.
#pragma once

#include <cstdint>

#include "engine/images/framed_image_data.h"
#include "engine/runtime/typed_array.h"

CRFramedImageDataReaderImp* CreateFramedImageDataReader(ImgStatus* status, CRArchive* archiveReader,
                                                        const uint8_t keyRecord[40]) noexcept;
CRFramedImageDataBuilderImp* CreateFramedImageDataBuilder(ImgStatus* status, CRArchive* archiveBuilder,
                                                          const uint8_t keyRecord[40]) noexcept;

// The engine's in-memory log buffer as text: nothing in this system writes
// to it, so the array is emptied and the answer is false.
bool GetMemoryLogText(uint32_t which, CTypedArray<>* out) noexcept;
