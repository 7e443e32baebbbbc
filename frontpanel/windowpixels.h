// The window's own pixels, for the few places that write them straight
// where Qt's repaint would cost more than the write itself.
#pragma once

#include <QImage>
#include <QPaintDevice>
#include <QRegion>
#include <QWidget>
#include <functional>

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

// False where a graphics effect on w or a parent takes w's pixels elsewhere
// than into the window's image.
bool DrawnIntoWindowImage(const QWidget *w);

// Writes region (window coordinates) of w's window straight into its backing
// store and shows it: fill gets the window's image and one rectangle of it to
// write at a time. False, with nothing shown, where that would not be what Qt
// shows: the window not exposed or not updating, its store not a plain image
// at one pixel per point or not yet resized, a native window, a parent's mask
// or a graphics effect between w and the window. The caller has Qt repaint then.
bool WriteWindowRegion(QWidget *w, const QRegion &region, const std::function<void(QImage &, const QRect &)> &fill);

// Writes part (w's coordinates) of w straight into its window's backing store
// and shows it: fill gets the window's image, one rectangle of it to write, and
// where w's (0, 0) lies in it. False also where another widget lies over w.
bool WriteOnWindow(QWidget *w, const QRegion &part, const std::function<void(QImage &, const QRect &, QPoint)> &fill);
