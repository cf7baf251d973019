#ifndef TARNWICK_WIDGET_SUNLIGHT_H
#define TARNWICK_WIDGET_SUNLIGHT_H

#include <QWidget>

#include <pcd_algorithm/canopy_shadow.h>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSettings;
class QSlider;
class WidgetSkyDial;

// The Sunlight panel: its own sky dial with azimuth and elevation boxes (kept in step with the Sun Direction
// panel by the main window), the shadow model, the extinction of porous voxels, the size of a shadow cell,
// the grey of full shadow and the message line of the last shadow computation. It only emits signals.
// GUI thread only.
class WidgetSunlight : public QWidget {
    Q_OBJECT

public:
    explicit WidgetSunlight(QWidget *parent = nullptr);

    // The record's defaults overwritten by the controls (the extinction also while its box is disabled).
    tq::CanopyShadow::Options options() const;
    // The grey of full shadow: the slider / 100, 0 (black) to 0.7.
    float tone() const;
    void setStatus(const QString &text);
    // The unit suffix of the shadow cell size, that of the DTM's coordinates (" m" at first); the extinction
    // is per that unit (" /m").
    void setLengthUnit(const QString &suffix);
    // Shows a direction (clamped and rounded by the boxes) without announcing it.
    void setDirection(double azimuth, double elevation);

    // The four keys "sunlight...": read with the controls' values as defaults, written from the controls.
    void readSettings(QSettings &settings);
    void writeSettings(QSettings &settings) const;

signals:
    void directionChanged(double azimuth, double elevation);
    void optionsChanged();
    void toneChanged();

private:
    // The boxes' values to the dial and out.
    void apply();
    // Shows the picked direction in the boxes and on the dial, rounded to one decimal as the boxes hold it (and
    // as options() hands it to the shadows), and announces it as it was picked, unrounded.
    void onDirectionPicked(double azimuth, double elevation);
    void onModelChanged();

    WidgetSkyDial *dial_ = nullptr;
    QDoubleSpinBox *azimuth_ = nullptr;
    QDoubleSpinBox *elevation_ = nullptr;
    QComboBox *model_ = nullptr;
    QDoubleSpinBox *extinction_ = nullptr;
    QDoubleSpinBox *resolution_ = nullptr;
    QSlider *tone_ = nullptr;
    QLabel *message_ = nullptr;
};

#endif
