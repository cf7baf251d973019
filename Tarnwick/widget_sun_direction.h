#ifndef TARNWICK_WIDGET_SUN_DIRECTION_H
#define TARNWICK_WIDGET_SUN_DIRECTION_H

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QToolButton;
class WidgetSkyDial;

// The Sun Direction panel: a sky dial with azimuth and elevation boxes, "Fix the sun in the scene",
// "Terrain shading" and the EDL and SSAO effect buttons. Its direction is the two boxes' values; a change of
// direction made here also fixes the sun. It only emits signals. GUI thread only.
class WidgetSunDirection : public QWidget {
    Q_OBJECT

public:
    explicit WidgetSunDirection(QWidget *parent = nullptr);

    double azimuth() const;
    double elevation() const;
    // Shows a direction (clamped and rounded by the boxes) without announcing it.
    void setDirection(double azimuth, double elevation);
    // Each checks or unchecks its control; a change emits the control's signal as a click does.
    void setSunEnabled(bool enabled);
    void setSurfaceShadingEnabled(bool enabled);
    void setEdlEnabled(bool enabled);
    void setSsaoEnabled(bool enabled);

signals:
    void directionChanged(double azimuth, double elevation);
    void sunEnabledChanged(bool enabled);
    void surfaceShadingChanged(bool enabled);
    void edlChanged(bool enabled);
    void ssaoChanged(bool enabled);

private:
    // The boxes' values to the dial and out, and the sun fixed.
    void apply();
    void onDirectionPicked(double azimuth, double elevation);
    // The boxes and the dial show the direction; nothing is emitted.
    void showQuietly(double azimuth, double elevation);

    WidgetSkyDial *dial = nullptr;
    QDoubleSpinBox *azimuthBox = nullptr;
    QDoubleSpinBox *elevationBox = nullptr;
    QCheckBox *fixSunCheck = nullptr;
    QCheckBox *terrainCheck = nullptr;
    QToolButton *edlButton = nullptr;
    QToolButton *ssaoButton = nullptr;
};

#endif
