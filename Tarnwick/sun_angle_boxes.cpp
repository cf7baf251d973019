/*
 * Creates the angle boxes and keeps a pair of them in step with the sky dial, the boxes deciding
 * the final value.
 */
#include "sun_angle_boxes.h"

#include <algorithm>

#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QString>

#include "widget_sky_dial.h"

QDoubleSpinBox *createAngleBox(QWidget *parent, const char *object_name, double maximum, bool wrapping, double value,
                               const QString &tool_tip) {
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(object_name));
    // The range precedes the value, since Qt's default maximum of 99.99 would cut an azimuth of
    // 180.
    box->setRange(0.0, maximum);
    box->setDecimals(1);
    box->setSingleStep(5.0);
    box->setWrapping(wrapping);
    box->setSuffix(QString::fromUtf8("\xc2\xb0"));
    box->setValue(value);
    box->setToolTip(tool_tip);
    return box;
}

void showDirectionQuietly(QDoubleSpinBox *azimuth_box, QDoubleSpinBox *elevation_box, WidgetSkyDial *dial,
                          double azimuth, double elevation) {
    {
        // The blockers end with this scope, so the boxes signal again before the dial is set.
        const QSignalBlocker azimuth_blocker(azimuth_box);
        const QSignalBlocker elevation_blocker(elevation_box);
        // A wrapping box would send a value past one end to the other end: clamp it first.
        azimuth_box->setValue(std::clamp(azimuth, azimuth_box->minimum(), azimuth_box->maximum()));
        elevation_box->setValue(elevation);
    }
    // Reading the boxes back gives the dial the rounded angles: 123.46 becomes 123.5 on both.
    dial->setDirection(azimuth_box->value(), elevation_box->value());
}
