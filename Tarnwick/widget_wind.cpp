/*
 * Builds the controls of the wind panel, gives them their start values and turns user input into
 * signals. The constructor connects the controls last, so the start values emit nothing. The
 * direction box holds the bearing: a pick on the dial goes into the box, and the box then turns
 * the dial and reports the change. Restored settings go through the same controls, so they meet
 * the same ranges and signals as typed values.
 */
#include "widget_wind.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include "widget_sky_dial.h"

namespace {

// The streak colours of the particles, 0 to kLegendTopSpeed m/s.
constexpr double kLegendTopSpeed = 40.0;

// Filled by position, so the order of the fields matters: {"leanBox", 0.1, 40, 1, 1, 10} is a
// range of 0.1 to 40 in steps of 1 with one decimal, starting at 10.
struct DecimalBox {
    const char *object_name;
    double minimum;
    double maximum;
    double step;
    int decimals;
    double value;
};

QDoubleSpinBox *makeDecimalBox(QWidget *parent, const DecimalBox &spec, const QString &suffix,
                               const QString &tool_tip) {
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(spec.object_name));
    // Range and decimals come before the value, because setValue clamps and rounds to what is in
    // force: under Qt's default top of 99.99 a start of 270 would become 99.99. setRange itself
    // still rounds to the default two decimals here.
    box->setRange(spec.minimum, spec.maximum);
    box->setSingleStep(spec.step);
    box->setDecimals(spec.decimals);
    box->setSuffix(suffix);
    box->setValue(spec.value);
    box->setToolTip(tool_tip);
    return box;
}

} // namespace

WidgetWind::WidgetWind(QWidget *parent) : QWidget(parent) {
    dial = new WidgetSkyDial(this);
    dial->setObjectName(QStringLiteral("dial"));
    dial->setArrowMode(true);
    // Must equal the start value of directionBox: the two are not connected yet, so the box cannot
    // turn the dial during construction.
    dial->setDirection(270.0, 0.0);
    dial->setToolTip(tr("Click or drag to set where the wind comes from."));

    const QString degrees = QString::fromUtf8("\xc2\xb0");
    directionBox = makeDecimalBox(this, {"directionBox", 0, 360, 5, 1, 270}, degrees,
                                  tr("The compass bearing the wind comes from: 0 north (+Y), 90 east (+X)."));
    directionBox->setWrapping(true);
    speedBox =
        makeDecimalBox(this, {"speedBox", 0, 60, 0.5, 1, 10}, tr(" m/s"), tr("The mean speed of the continuous wind."));
    gustSpeedBox = makeDecimalBox(this, {"gustSpeedBox", 0, 60, 0.5, 1, 20}, tr(" m/s"),
                                  tr("The peak of a gust, above the mean wind."));
    gustWidthBox =
        makeDecimalBox(this, {"gustWidthBox", 1, 500, 5, 1, 20}, tr(" m"), tr("The length of a gust along the wind."));
    leanBox = makeDecimalBox(this, {"leanBox", 0.1, 40, 1, 1, 10}, tr(" %"),
                             tr("How far a tree top leans at 20 m/s, relative to its height. Not calibrated: fit "
                                "this value to measurements."));
    shelterCheck = new QCheckBox(tr("Shelter"), this);
    shelterCheck->setObjectName(QStringLiteral("shelterCheck"));
    shelterCheck->setChecked(true);
    shelterCheck->setToolTip(tr("Trees behind other trees get less wind."));

    flowModelCombo = new QComboBox(this);
    flowModelCombo->setObjectName(QStringLiteral("flowModelCombo"));
    // The order is the numbering of the flow models, 0 to 4, which WindField tests and the
    // settings store. QT_TR_NOOP only marks the names for translation; tr looks them up in the
    // loop, whose bound must match the array.
    const char *const models[] = {QT_TR_NOOP("Simple"), QT_TR_NOOP("Tree wakes"), QT_TR_NOOP("Deflection"),
                                  QT_TR_NOOP("Fluid solver"), QT_TR_NOOP("Imported")};
    for (int model = 0; model < 5; ++model)
        flowModelCombo->addItem(tr(models[model]), model);
    flowModelCombo->setToolTip(tr("How the air moves around the trees. Voxels are solid in all of them."));
    movingCanopyCheck = new QCheckBox(tr("Moving canopy"), this);
    movingCanopyCheck->setObjectName(QStringLiteral("movingCanopyCheck"));
    movingCanopyCheck->setToolTip(tr("The solid voxels in the air follow the trees as they sway."));
    importButton = new QPushButton(tr("Import wind field..."), this);
    importButton->setObjectName(QStringLiteral("importButton"));
    // The first item added became the current one, so the panel starts with model 0 and no import.
    // onFlowModelIndexChanged is connected later and runs only on a change.
    importButton->setEnabled(false);
    importButton->setToolTip(tr("A text file with \"x y z u v w\" in each line, in real coordinates and m/s."));
    particlesBox = new QSpinBox(this);
    particlesBox->setObjectName(QStringLiteral("particlesBox"));
    particlesBox->setRange(1000, 5000000);
    particlesBox->setSingleStep(50000);
    particlesBox->setValue(100000);
    streakBox = makeDecimalBox(this, {"streakBox", 0.05, 2, 0.05, 2, 0.25}, tr(" s"),
                               tr("The length of a streak, as the time the air takes to travel it."));

    windOnButton = new QPushButton(tr("Wind on"), this);
    windOnButton->setObjectName(QStringLiteral("windOnButton"));
    windOnButton->setCheckable(true);
    windOnButton->setToolTip(tr("Keep the wind blowing, with gusts at random times."));
    gustButton = new QPushButton(tr("Gust"), this);
    gustButton->setObjectName(QStringLiteral("gustButton"));
    gustButton->setToolTip(tr("Send one gust across the trees."));
    messageLabel = new QLabel(this);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setWordWrap(true);

    auto *wind_group = new QGroupBox(tr("Wind"), this);
    auto *wind_form = new QFormLayout(wind_group);
    // Adding a widget to a layout moves it to the widget that owns the layout, so controls created
    // with the panel as parent end up as children of the group box.
    wind_form->addRow(dial);
    wind_form->addRow(tr("From"), directionBox);
    wind_form->addRow(tr("Wind speed"), speedBox);
    wind_form->addRow(tr("Gust speed"), gustSpeedBox);
    wind_form->addRow(tr("Gust width"), gustWidthBox);
    wind_form->addRow(tr("Lean at 20 m/s"), leanBox);
    wind_form->addRow(shelterCheck);

    auto *flow_group = new QGroupBox(tr("Air flow"), this);
    auto *flow_form = new QFormLayout(flow_group);
    flow_form->addRow(tr("Flow model"), flowModelCombo);
    flow_form->addRow(movingCanopyCheck);
    flow_form->addRow(importButton);
    flow_form->addRow(tr("Particles"), particlesBox);
    flow_form->addRow(tr("Streak length"), streakBox);
    auto *colour_bar = new QLabel(flow_group);
    colour_bar->setObjectName(QStringLiteral("colorBar"));
    colour_bar->setFixedHeight(12);
    // On the legend the stops sit at 0, 13.2, 26.8 and 40 m/s (0.33 * 40 = 13.2). The gradient is
    // fixed; kLegendTopSpeed sets only the label at the right end.
    colour_bar->setStyleSheet(QStringLiteral(
        "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(38,89,255), stop:0.33 rgb(26,230,255), "
        "stop:0.67 rgb(255,230,26), stop:1 rgb(255,38,26));"));
    flow_form->addRow(colour_bar);
    auto *legend = new QHBoxLayout;
    legend->addWidget(new QLabel(QStringLiteral("0"), flow_group));
    legend->addStretch();
    legend->addWidget(new QLabel(tr("%1 m/s").arg(kLegendTopSpeed), flow_group));
    flow_form->addRow(legend);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(windOnButton);
    buttons->addWidget(gustButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wind_group);
    layout->addWidget(flow_group);
    layout->addLayout(buttons);
    layout->addWidget(messageLabel);
    layout->addStretch();

    // The box emits only when its rounded value changes. A pick of 123.46 on the dial sets the box
    // to 123.5, which turns the dial to 123.5 and emits optionsChanged once.
    connect(directionBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, [this](double value) {
        dial->setDirection(value, 0.0);
        emit optionsChanged();
    });
    connect(dial, &WidgetSkyDial::directionPicked, this,
            [this](double azimuth, double) { directionBox->setValue(azimuth); });
    for (QDoubleSpinBox *box : {speedBox, gustSpeedBox, gustWidthBox, leanBox})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetWind::optionsChanged);
    connect(shelterCheck, &QCheckBox::toggled, this, &WidgetWind::optionsChanged);
    connect(flowModelCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &WidgetWind::onFlowModelIndexChanged);
    connect(movingCanopyCheck, &QCheckBox::toggled, this, &WidgetWind::movingCanopyChanged);
    connect(importButton, &QPushButton::clicked, this, &WidgetWind::importRequested);
    connect(particlesBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &WidgetWind::particleCountChanged);
    connect(streakBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &WidgetWind::streakLengthChanged);
    // clicked, unlike toggled, is not emitted by setChecked, so a call of setWindOn does not come
    // back as windToggled.
    connect(windOnButton, &QPushButton::clicked, this, &WidgetWind::windToggled);
    connect(gustButton, &QPushButton::clicked, this, &WidgetWind::gustRequested);
}

void WidgetWind::onFlowModelIndexChanged() {
    const int model = flowModelCombo->currentData().toInt();
    // Done before the signal goes out, so a listener already finds the button in its new state.
    // Only model 4 uses an imported field.
    importButton->setEnabled(model == 4);
    emit flowModelChanged(model);
}

tq::TreeWind::Options WidgetWind::options() const {
    tq::TreeWind::Options options;
    // The bearing the wind comes from, not the way it blows: 270 is air that moves toward +X.
    options.direction = directionBox->value();
    options.speed = speedBox->value();
    options.gust_speed = gustSpeedBox->value();
    options.gust_width = gustWidthBox->value();
    options.lean = leanBox->value() / 100.0;
    options.shelter = shelterCheck->isChecked();
    return options;
}

// Each change emits at once, while the controls further down still hold their old values. A
// listener that calls options may therefore see a mix of old and restored values until the last
// one is set.
void WidgetWind::readSettings(QSettings &settings) {
    const struct {
        const char *key;
        QDoubleSpinBox *box;
    } decimals[] = {{"windDirection", directionBox},
                    {"windSpeed", speedBox},
                    {"windGustSpeed", gustSpeedBox},
                    {"windGustWidth", gustWidthBox},
                    {"windLean", leanBox}};
    for (const auto &entry : decimals) {
        // Text that is not a number reads as 0 and is clamped by the box, so a gust width becomes
        // 1. A stored "nan" does convert, and the test below keeps it out.
        const double value = settings.value(QString::fromLatin1(entry.key), entry.box->value()).toDouble();
        if (std::isfinite(value))
            entry.box->setValue(value);
    }
    shelterCheck->setChecked(settings.value(QStringLiteral("windShelter"), shelterCheck->isChecked()).toBool());
    const int model = settings.value(QStringLiteral("windFlowModel"), flowModelCombo->currentIndex()).toInt();
    // The index equals the model number, because the items were added in that order. An index
    // outside the list would clear the selection, so it is ignored.
    if (model >= 0 && model < flowModelCombo->count())
        flowModelCombo->setCurrentIndex(model);
    movingCanopyCheck->setChecked(
        settings.value(QStringLiteral("windMovingCanopy"), movingCanopyCheck->isChecked()).toBool());
    particlesBox->setValue(settings.value(QStringLiteral("windParticles"), particlesBox->value()).toInt());
    const double streak = settings.value(QStringLiteral("windStreak"), streakBox->value()).toDouble();
    if (std::isfinite(streak))
        streakBox->setValue(streak);
}

// Stores what the controls show, not what options returns: a lean of 10 % is saved as 10, not 0.1,
// and readSettings puts it back unchanged. Both methods must use the same keys.
void WidgetWind::writeSettings(QSettings &settings) const {
    settings.setValue(QStringLiteral("windDirection"), directionBox->value());
    settings.setValue(QStringLiteral("windSpeed"), speedBox->value());
    settings.setValue(QStringLiteral("windGustSpeed"), gustSpeedBox->value());
    settings.setValue(QStringLiteral("windGustWidth"), gustWidthBox->value());
    settings.setValue(QStringLiteral("windLean"), leanBox->value());
    settings.setValue(QStringLiteral("windShelter"), shelterCheck->isChecked());
    settings.setValue(QStringLiteral("windFlowModel"), flowModelCombo->currentIndex());
    settings.setValue(QStringLiteral("windMovingCanopy"), movingCanopyCheck->isChecked());
    settings.setValue(QStringLiteral("windParticles"), particlesBox->value());
    settings.setValue(QStringLiteral("windStreak"), streakBox->value());
}

void WidgetWind::setWindOn(bool on) {
    // Silences toggled as well, until the function returns.
    const QSignalBlocker blocker(windOnButton);
    windOnButton->setChecked(on);
}

void WidgetWind::setStatus(const QString &text) {
    messageLabel->setText(text);
}
