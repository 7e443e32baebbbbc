// The graph's image component: shows the off-screen bitmap unscaled at its
// top-left corner and reports clicks, mouse moves, leaving and wheel steps.
// The owner repaints just the part of the bitmap it changed.
#pragma once

#include <QImage>
#include <QWidget>

class TGraphImage : public QWidget {
    Q_OBJECT
public:
    explicit TGraphImage(QWidget *parent = nullptr);

    QImage Bitmap;

    // Shows part of the bitmap (this widget's coordinates) at once, written
    // straight into the window without a paint event. False where that cannot
    // be exact; update() it then.
    bool ShowNow(const QRegion &part);

signals:
    void Clicked();
    void MouseMoved(int x);
    void MouseLeft();
    void WheelStep(int steps);   // > 0 up, < 0 down
    void Resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // While a paint event goes into the window's own 32-bit image: that image
    // and where this widget's (0, 0) lies in it. The rows of the bitmap are
    // copied straight in; a painter costs more to set up than the copy of a
    // few changed rectangles (and its way through a clip of several
    // rectangles goes pixel by pixel). Null otherwise: rendered into a
    // pixmap, a scaled screen, another pixel layout.
    QImage *WindowImage(QPoint &offset) const;

    bool m_pressed = false;
    int m_wheelRest = 0;
};
