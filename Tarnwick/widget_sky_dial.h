#ifndef TARNWICK_WIDGET_SKY_DIAL_H
#define TARNWICK_WIDGET_SKY_DIAL_H

#include <QWidget>

// A round compass dial on which the user picks a direction: the bearing around the dial (north up,
// clockwise, degrees) and the height above the horizon by the distance from the centre (centre 90 degrees,
// rim 0). It shows the direction as a sun marker or, in arrow mode, as a wind arrow that starts on the rim
// at the bearing and points through the centre. GUI thread only.
class WidgetSkyDial : public QWidget {
    Q_OBJECT

public:
    explicit WidgetSkyDial(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override;

    // Stored unchanged: neither wrapped nor clamped.
    double azimuth() const { return azimuth_; }
    double elevation() const { return elevation_; }
    bool isArrowMode() const { return arrow_mode_; }
    void setArrowMode(bool arrow);

public slots:
    // Shows a direction; emits nothing.
    void setDirection(double azimuth, double elevation);

signals:
    // After each pick with the left button (press, or move while held).
    void directionPicked(double azimuth, double elevation);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // The dial's radius in pixels: an 18-pixel margin for the compass letters, at least 10.
    double radius() const;
    void pick(const QPointF &position);

    double azimuth_ = 135.0;
    double elevation_ = 45.0;
    bool arrow_mode_ = false;
};

#endif
