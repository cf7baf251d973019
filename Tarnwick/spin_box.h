#ifndef TARNWICK_SPIN_BOX_H
#define TARNWICK_SPIN_BOX_H

class QDoubleSpinBox;
class QSettings;
class QSpinBox;
class QString;
class QWidget;

// A decimal box of the forest panels under `parent`: range, two decimals, single step, suffix and value,
// set in that order (the value is clamped to the range and rounded to two decimals).
QDoubleSpinBox *createDoubleSpinBox(QWidget *parent, double minimum, double maximum, double value, double step,
                                    const QString &suffix);

// An integer box with Qt's step of 1: range, then value.
QSpinBox *createSpinBox(QWidget *parent, int minimum, int maximum, int value);

// Puts the stored value of `key` into the box, clamped to its range; an absent key or a value that is not a
// finite number leaves the box as it is.
void readSetting(QSettings &settings, const char *key, QDoubleSpinBox *box);

#endif
