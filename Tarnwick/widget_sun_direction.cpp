/*
 * Keeps a dial and two angle boxes on one direction and sends it out, together with four on/off
 * choices, as signals. An edit in a box goes straight to apply(), which updates the dial,
 * announces the direction and fixes the sun. A pick on the dial passes through showQuietly()
 * first, so the boxes are filled before apply() runs once. setDirection() stops after the quiet
 * step. The boxes are the reference that the getters read, and the dial only mirrors them.
 */
#include "widget_sun_direction.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QToolButton>
#include <QVBoxLayout>

#include "sun_angle_boxes.h"
#include "widget_sky_dial.h"

namespace {

// The object name and the icon path are plain Latin-1 identifiers; the text and the tool tip
// arrive already translated.
QToolButton *makeEffectButton(QWidget *parent, const char *object_name, const QString &text, const char *icon,
                              const QString &tool_tip) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    button->setText(text);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCheckable(true);
    button->setToolTip(tool_tip);
    return button;
}

} // namespace

WidgetSunDirection::WidgetSunDirection(QWidget *parent) : QWidget(parent) {
    dial = new WidgetSkyDial(this);
    dial->setObjectName(QStringLiteral("dial"));
    // Must equal the start values of the two boxes below, since nothing copies one to the other
    // before the first change.
    dial->setDirection(135.0, 45.0);
    dial->setToolTip(tr("Click or drag to move the sun. Center: overhead. Rim: horizon."));
    azimuthBox = createAngleBox(this, "azimuthBox", 360.0, true, 135.0,
                              tr("Compass bearing of the sun: 0 north (+Y), 90 east (+X), clockwise."));
    elevationBox = createAngleBox(this, "elevationBox", 90.0, false, 45.0,
                                tr("Height of the sun above the horizon: 0 horizon, 90 overhead."));
    // This box, terrainCheck and the two effect buttons start unchecked and send no first signal,
    // so a receiver has to begin with all four off or call the setters.
    fixSunCheck = new QCheckBox(tr("Fix the sun in the scene"), this);
    fixSunCheck->setObjectName(QStringLiteral("fixSunCheck"));
    fixSunCheck->setToolTip(tr("When off, the light follows the camera."));
    terrainCheck = new QCheckBox(tr("Terrain shading"), this);
    terrainCheck->setObjectName(QStringLiteral("terrainCheck"));
    terrainCheck->setToolTip(tr("Shade point clouds by their surface so the sun reveals relief. Normals are "
                                "estimated once per cloud, which can take a while on large clouds."));
    // The effect buttons share no exclusive group, so both can be on together.
    edlButton = makeEffectButton(this, "edlButton", tr("EDL"), ":/images/effect_edl.png",
                                 tr("Eye-Dome Lighting: outlines depth changes. Needs no normals, and is "
                                    "independent of the sun."));
    ssaoButton = makeEffectButton(this, "ssaoButton", tr("SSAO"), ":/images/effect_ssao.png",
                                  tr("Screen Space Ambient Occlusion: darkens creases and contacts. Independent "
                                     "of the sun."));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(fixSunCheck);
    layout->addWidget(dial);
    auto *form = new QFormLayout;
    form->addRow(tr("Azimuth"), azimuthBox);
    form->addRow(tr("Elevation"), elevationBox);
    layout->addLayout(form);
    layout->addWidget(terrainCheck);
    auto *effects = new QHBoxLayout;
    effects->addWidget(edlButton);
    effects->addWidget(ssaoButton);
    effects->addStretch();
    layout->addLayout(effects);
    layout->addStretch();

    // valueChanged also fires for values set by code, which is why a dial pick has to fill the
    // boxes through showQuietly().
    connect(azimuthBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetSunDirection::apply);
    connect(elevationBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetSunDirection::apply);
    connect(dial, &WidgetSkyDial::directionPicked, this, &WidgetSunDirection::onDirectionPicked);
    // Uses toggled, not clicked, so changes made by the setters and by apply() are announced too.
    connect(fixSunCheck, &QCheckBox::toggled, this, &WidgetSunDirection::sunEnabledChanged);
    connect(terrainCheck, &QCheckBox::toggled, this, &WidgetSunDirection::surfaceShadingChanged);
    connect(edlButton, &QToolButton::toggled, this, &WidgetSunDirection::edlChanged);
    connect(ssaoButton, &QToolButton::toggled, this, &WidgetSunDirection::ssaoChanged);
}

double WidgetSunDirection::azimuth() const {
    return azimuthBox->value();
}

double WidgetSunDirection::elevation() const {
    return elevationBox->value();
}

// Leaves fixSunCheck alone: showing a direction from outside does not fix the sun, unlike a change
// made in the panel.
void WidgetSunDirection::setDirection(double azimuth, double elevation) {
    showQuietly(azimuth, elevation);
}

// Setting the state already shown emits nothing, so a receiver can pass sunEnabledChanged back
// here without a loop.
void WidgetSunDirection::setSunEnabled(bool enabled) {
    fixSunCheck->setChecked(enabled);
}

void WidgetSunDirection::setSurfaceShadingEnabled(bool enabled) {
    terrainCheck->setChecked(enabled);
}

void WidgetSunDirection::setEdlEnabled(bool enabled) {
    edlButton->setChecked(enabled);
}

void WidgetSunDirection::setSsaoEnabled(bool enabled) {
    ssaoButton->setChecked(enabled);
}

// The direction goes out before the check box changes, so a receiver of sunEnabledChanged(true)
// has already been sent the direction to use. If the sun is already fixed, setChecked does nothing
// and only directionChanged is sent.
void WidgetSunDirection::apply() {
    dial->setDirection(azimuthBox->value(), elevationBox->value());
    emit directionChanged(azimuthBox->value(), elevationBox->value());
    fixSunCheck->setChecked(true);
}

void WidgetSunDirection::onDirectionPicked(double azimuth, double elevation) {
    // Filling the boxes with ordinary setValue calls would run apply() for each, and the first run
    // would announce the new azimuth with the old elevation.
    showQuietly(azimuth, elevation);
    // Announces the boxes' rounded values: a pick at 123.456 goes out as 123.5, and the dial is
    // set to that value too.
    apply();
}

void WidgetSunDirection::showQuietly(double azimuth, double elevation) {
    // WidgetSunlight::setDirection uses the same helper, so a change to it affects both panels.
    showDirectionQuietly(azimuthBox, elevationBox, dial, azimuth, elevation);
}
