/*
 * Gathers the inputs of a shadow computation: a sun direction held by a dial and two boxes, plus
 * the shadow model, extinction, cell size and tone. directionChanged carries its angles, whereas
 * optionsChanged and toneChanged carry nothing, so their receiver fetches the values with
 * options() or tone(). setDirection() fills the boxes and the dial without a signal, so a
 * direction from another panel can be shown here without an echo. Apart from the direction, the
 * inputs are kept between sessions by writeSettings() and readSettings().
 */
#include "widget_sunlight.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

#include "spin_box.h"
#include "sun_angle_boxes.h"
#include "widget_sky_dial.h"

WidgetSunlight::WidgetSunlight(QWidget *parent) : QWidget(parent) {
    dial_ = new WidgetSkyDial(this);
    dial_->setObjectName(QStringLiteral("sunlightDial"));
    // The same start values as the boxes below; the dial and the boxes are linked only from the
    // first change on.
    dial_->setDirection(135.0, 45.0);
    azimuth_ = createAngleBox(this, "sunlightAzimuthBox", 360.0, true, 135.0,
                              tr("Compass bearing of the sun: 0 north (+Y), 90 east (+X), clockwise."));
    elevation_ = createAngleBox(this, "sunlightElevationBox", 90.0, false, 45.0,
                                tr("Height of the sun above the horizon: 0 horizon, 90 overhead."));
    model_ = new QComboBox(this);
    model_->setObjectName(QStringLiteral("comboSunlightModel"));
    // The item data is the number that options() passes on as the model, and the value 1 enables
    // the extinction box. The settings store the index instead, so reordering the items would
    // change what a saved value selects.
    model_->addItem(tr("Opaque voxels"), 0);
    model_->addItem(tr("Porous voxels"), 1);
    model_->setToolTip(tr("Opaque: a voxel in the way gives full shadow. Porous: the light fades along its path "
                          "through the voxels."));
    extinction_ = createDoubleSpinBox(this, 0.01, 10.0, 0.5, 0.1, tr(" /m"));
    extinction_->setObjectName(QStringLiteral("spinSunlightExtinction"));
    extinction_->setToolTip(tr("How fast the light fades in the voxels. This is a free value: it is not calibrated."));
    resolution_ = createDoubleSpinBox(this, 0.1, 10.0, 0.5, 0.25, tr(" m"));
    resolution_->setObjectName(QStringLiteral("spinSunlightResolution"));
    resolution_->setToolTip(tr("The size of a shadow cell. Fine cells take longer."));
    tone_ = new QSlider(Qt::Horizontal, this);
    tone_->setObjectName(QStringLiteral("sliderSunlightTone"));
    // A slider holds whole numbers, so the tone is kept in hundredths: the start value 30 is 0.3
    // from tone().
    tone_->setRange(0, 70);
    tone_->setValue(30);
    tone_->setToolTip(tr("The color of full shadow, from black on the left to gray on the right."));
    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("labelSunlightMessage"));
    message_->setWordWrap(true);

    auto *sun = new QGroupBox(tr("Sun"), this);
    auto *sun_layout = new QVBoxLayout(sun);
    sun_layout->addWidget(dial_);
    auto *sun_form = new QFormLayout;
    sun_form->addRow(tr("Azimuth"), azimuth_);
    sun_form->addRow(tr("Elevation"), elevation_);
    sun_layout->addLayout(sun_form);

    auto *shadows = new QGroupBox(tr("Shadows"), this);
    auto *shadows_form = new QFormLayout(shadows);
    shadows_form->addRow(tr("Model"), model_);
    shadows_form->addRow(tr("Extinction"), extinction_);
    shadows_form->addRow(tr("Resolution"), resolution_);
    shadows_form->addRow(tr("Black to gray"), tone_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(sun);
    layout->addWidget(shadows);
    layout->addWidget(message_);
    layout->addStretch();

    connect(azimuth_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetSunlight::apply);
    connect(elevation_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetSunlight::apply);
    connect(dial_, &WidgetSkyDial::directionPicked, this, &WidgetSunlight::onDirectionPicked);
    connect(model_, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &WidgetSunlight::onModelChanged);
    // Extinction and resolution share one signal, since the receiver reads all options together
    // anyway.
    connect(extinction_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetSunlight::optionsChanged);
    connect(resolution_, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetSunlight::optionsChanged);
    connect(tone_, &QSlider::valueChanged, this, &WidgetSunlight::toneChanged);
    // The connection above sees later changes only, so the first state is set here. The first
    // item, with data 0, is current, so the box starts disabled.
    extinction_->setEnabled(model_->currentData().toInt() == 1);
}

// A snapshot: later edits do not reach a record already returned, so it has to be fetched again
// after a change.
tq::CanopyShadow::Options WidgetSunlight::options() const {
    tq::CanopyShadow::Options options;
    options.azimuth = azimuth_->value();
    options.elevation = elevation_->value();
    options.resolution = resolution_->value();
    options.model = model_->currentData().toInt();
    options.extinction = extinction_->value();
    return options;
}

// Kept out of options() and given its own signal, so a receiver can tell a new grey from a change
// to the shadow inputs.
float WidgetSunlight::tone() const {
    return static_cast<float>(tone_->value()) / 100.0f;
}

void WidgetSunlight::setStatus(const QString &text) {
    message_->setText(text);
}

// Changes the labels only and converts no number: 0.5 m becomes 0.5 ft after a call with " ft".
void WidgetSunlight::setLengthUnit(const QString &suffix) {
    resolution_->setSuffix(suffix);
    // trimmed() drops the suffix's leading space, so " ft" gives " /ft" and not " / ft". An empty
    // unit clears the suffix, as a lone slash would otherwise remain.
    extinction_->setSuffix(suffix.isEmpty() ? QString() : QStringLiteral(" /") + suffix.trimmed());
}

void WidgetSunlight::setDirection(double azimuth, double elevation) {
    showDirectionQuietly(azimuth_, elevation_, dial_, azimuth, elevation);
}

// Runs after an edit in a box. The dial emits nothing from setDirection, so this update cannot
// come back through onDirectionPicked.
void WidgetSunlight::apply() {
    dial_->setDirection(azimuth_->value(), elevation_->value());
    emit directionChanged(azimuth_->value(), elevation_->value());
}

void WidgetSunlight::onDirectionPicked(double azimuth, double elevation) {
    // The quiet update keeps the boxes from calling apply(), so each pick is announced once.
    // Without it, a pick at 123.456 would also go out as 123.5.
    setDirection(azimuth, elevation);
    // The picked direction as it came; the boxes show it rounded to one decimal.
    emit directionChanged(azimuth, elevation);
}

// The extinction counts for model 1 only. Disabling the box keeps its number, which is there again
// when that model is chosen.
void WidgetSunlight::onModelChanged() {
    extinction_->setEnabled(model_->currentData().toInt() == 1);
    emit optionsChanged();
}

void WidgetSunlight::readSettings(QSettings &settings) {
    const int model = settings.value(QStringLiteral("sunlightModel"), model_->currentIndex()).toInt();
    // With two items only 0 and 1 pass; a stored -1 or 2 leaves the current model in place. Text
    // that is not a number reads as 0 and selects the first model.
    if (model >= 0 && model < model_->count())
        model_->setCurrentIndex(model);
    readSetting(settings, "sunlightExtinction", extinction_);
    readSetting(settings, "sunlightResolution", resolution_);
    // The slider clamps to its range, so a stored 90 becomes 70.
    tone_->setValue(settings.value(QStringLiteral("sunlightTone"), tone_->value()).toInt());
}

// The keys must match those in readSettings. The sun direction is not among them, so a new panel
// starts at 135 and 45 degrees until setDirection is called or the user changes it.
void WidgetSunlight::writeSettings(QSettings &settings) const {
    settings.setValue(QStringLiteral("sunlightModel"), model_->currentIndex());
    settings.setValue(QStringLiteral("sunlightExtinction"), extinction_->value());
    settings.setValue(QStringLiteral("sunlightResolution"), resolution_->value());
    settings.setValue(QStringLiteral("sunlightTone"), tone_->value());
}
