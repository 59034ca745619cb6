// PreviewKind: what the viewer is told the previewed file is. Kinds below
// 4096 go to the viewer's picture and media path, kinds from 4096 up to its
// document converters.
#pragma once

#include <cstdint>

using PreviewKind = int32_t;

constexpr PreviewKind kPreviewUnknown = 0;
constexpr PreviewKind kPreviewWindowsMedia = 1;  // Windows Media or Windows metafile content
constexpr PreviewKind kPreviewAudio = 2;
constexpr PreviewKind kPreviewVideo = 3;
constexpr PreviewKind kPreviewPicture = 4;
constexpr PreviewKind kPreviewFlag1000 = 4096;  // file-type flag 0x1000
constexpr PreviewKind kPreviewFlag2000 = 4097;  // file-type flag 0x2000
constexpr PreviewKind kPreviewDoc = 4099;
constexpr PreviewKind kPreviewDocx = 4100;
constexpr PreviewKind kPreviewXls = 4101;
constexpr PreviewKind kPreviewXlsx = 4102;
constexpr PreviewKind kPreviewPpt = 4103;
constexpr PreviewKind kPreviewPptx = 4104;
constexpr PreviewKind kPreviewPdf = 4105;

constexpr bool IsDocumentPreviewKind(PreviewKind kind) noexcept { return kind >= 4096; }
