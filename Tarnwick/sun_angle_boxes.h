#ifndef TARNWICK_SUN_ANGLE_BOXES_H
#define TARNWICK_SUN_ANGLE_BOXES_H

class QDoubleSpinBox;
class QString;
class QWidget;
class WidgetSkyDial;

// An angle box of the sun panels: range 0 to `maximum`, one decimal, single step 5, the degree sign as
// suffix, wrapping as asked, then the value and the tool tip.
QDoubleSpinBox *createAngleBox(QWidget *parent, const char *object_name, double maximum, bool wrapping, double value,
                               const QString &tool_tip);

// Puts a direction into the azimuth and elevation boxes without their signals (each clamps it to its range and
// rounds it to one decimal), then shows the boxes' values on the dial.
void showDirectionQuietly(QDoubleSpinBox *azimuth_box, QDoubleSpinBox *elevation_box, WidgetSkyDial *dial,
                          double azimuth, double elevation);

#endif
