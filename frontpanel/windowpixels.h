// The window's own pixels, for the few places that write them straight
// where Qt's repaint would cost more than the write itself.
#pragma once

#include <QImage>
#include <QPaintDevice>

// The device as an image that takes 32-bit xRGB rows one pixel per point,
// or null (a pixmap, another pixel layout, a scaled screen).
inline QImage *PlainWindowImage(QPaintDevice *device)
{
    if (!device || device->devType() != QInternal::Image)
        return nullptr;
    auto *image = static_cast<QImage *>(device);
    const QImage::Format f = image->format();
    const bool rows =
        f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    // Shared, it would be copied by the first write and the window would not see it.
    return rows && image->devicePixelRatio() == 1.0 && image->isDetached() ? image : nullptr;
}
