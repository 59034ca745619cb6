// Pictures as the bytes of their files, for the tests that write a picture
// into an image, a preview or a document: any picture in a format Qt
// writes ("PNG", "JPG"), or one of a single colour.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace qm_testing {

// Empty when the picture could not be written.
inline QByteArray PictureBytes(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format)) return QByteArray();
    return bytes;
}

inline QByteArray FilledPictureBytes(int width, int height, Qt::GlobalColor colour, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return PictureBytes(image, format);
}

}  // namespace qm_testing
