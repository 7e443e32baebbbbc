// The graph's image component: shows the off-screen bitmap unscaled at its
// top-left corner and reports clicks, mouse moves, leaving and wheel steps.
#pragma once

#include <QImage>
#include <QWidget>

class TGraphImage : public QWidget {
    Q_OBJECT
public:
    explicit TGraphImage(QWidget *parent = nullptr);

    QImage Bitmap;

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
    bool m_pressed = false;
    int m_wheelRest = 0;
};
