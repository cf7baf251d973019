/*
 * Builds number boxes ready for use and loads stored settings into them; the parent widget owns
 * each box.
 */
#include "spin_box.h"

#include <cmath>

#include <QDoubleSpinBox>
#include <QSettings>
#include <QSpinBox>
#include <QString>

QDoubleSpinBox *createDoubleSpinBox(QWidget *parent, double minimum, double maximum, double value, double step,
                                    const QString &suffix) {
    auto *box = new QDoubleSpinBox(parent);
    // Qt's default range ends at 99.99, so a larger value set before the range would be cut.
    box->setRange(minimum, maximum);
    box->setDecimals(2);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

QSpinBox *createSpinBox(QWidget *parent, int minimum, int maximum, int value) {
    auto *box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

void readSetting(QSettings &settings, const char *key, QDoubleSpinBox *box) {
    // The box's own value is the fallback, so an absent key changes nothing.
    const double value = settings.value(QLatin1String(key), box->value()).toDouble();
    if (std::isfinite(value))
        box->setValue(value);
}
