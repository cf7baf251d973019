/*
 * Builds a panel whose widgets are their own storage: the getters read the boxes directly, and no
 * second copy of a value is kept. User input leaves as signals, either forwarded straight from a
 * control or, for the start button, through onStartClicked, which adds the mode number.
 * setRoaming, setDrawing and setPathPoints work the other way and bring buttons and labels in line
 * with what the caller reports. updateMode ties the radio buttons to the path group and the key
 * help, and runs after each change of mode.
 */
#include "widget_roaming.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Range, then one decimal, step 0.1, the suffix, then the value.
QDoubleSpinBox *makeSpinBox(QWidget *parent, double min, double max, const QString &suffix, double value) {
    auto *box = new QDoubleSpinBox(parent);
    // The range comes before the value because setValue clamps to the range in force at that
    // moment. With the default maximum of 99.99, a larger start value would be cut.
    box->setRange(min, max);
    box->setDecimals(1);
    box->setSingleStep(0.1);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

// Wrapping lets a long text grow downwards instead of forcing the panel wider.
QLabel *makeWrappedLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Creates the controls, arranges them and connects them last, so the start values set on the way
// emit none of this class's signals.
WidgetRoaming::WidgetRoaming(QWidget *parent) : QWidget(parent) {
    radioFreeFly = new QRadioButton(tr("Free fly"), this);
    radioFreeFly->setToolTip(tr("Move freely in any direction."));
    radioFreeFly->setChecked(true);
    radioWalk = new QRadioButton(tr("Walk on the ground"), this);
    radioWalk->setToolTip(tr("Move at eye height above the ground points (class 2)."));
    radioFollowPath = new QRadioButton(tr("Follow a path"), this);
    radioFollowPath->setToolTip(tr("Follow a path you draw in the scene."));
    // The group keeps exactly one mode checked, whichever widget the radio buttons have as parent.
    // They get no ids here, so onStartClicked works out the mode number from the checked button.
    modeGroup = new QButtonGroup(this);
    modeGroup->setExclusive(true);
    for (QRadioButton *radio : {radioFreeFly, radioWalk, radioFollowPath})
        modeGroup->addButton(radio);

    spinEyeHeight = makeSpinBox(this, 0.1, 100.0, " m", 1.7);
    spinWalkSpeed = makeSpinBox(this, 0.1, 100.0, " m/s", 1.5);
    spinFlySpeed = makeSpinBox(this, 0.1, 1000.0, " m/s", 5.0);
    spinFastFactor = makeSpinBox(this, 1.0, 50.0, QString(), 5.0);
    // The factor has no unit, so a multiplication sign goes in front of the number instead of a
    // suffix behind it.
    spinFastFactor->setPrefix(QString(QChar(0x00D7)));
    spinFieldOfView = makeSpinBox(this, 20.0, 120.0, QString(QChar(0x00B0)), 60.0);
    // Whole degrees in steps of 5 replace the helper's one decimal and 0.1 step, so
    // setFieldOfView(62.4) leaves 62 in the box.
    spinFieldOfView->setDecimals(0);
    spinFieldOfView->setSingleStep(5.0);
    spinFieldOfView->setToolTip(tr("The vertical angle of the view. Wider shows more, but stretches the edges."));

    // The path controls are children of this group, so hiding or disabling the group covers them
    // all in one call.
    groupPath = new QGroupBox(tr("Path"), this);
    buttonDrawPath = new QPushButton(tr("Draw path"), groupPath);
    buttonDrawPath->setCheckable(true);
    buttonDrawPath->setToolTip(tr("Click points in order in the viewer. Press Enter when done."));
    buttonUndo = new QPushButton(tr("Undo"), groupPath);
    buttonUndo->setToolTip(tr("Remove the last point."));
    buttonUndo->setEnabled(false);
    buttonClear = new QPushButton(tr("Clear"), groupPath);
    buttonClear->setEnabled(false);
    checkFollowGround = new QCheckBox(tr("Follow the ground (class 2)"), groupPath);
    checkFollowGround->setChecked(true);
    checkFollowGround->setToolTip(tr("When off, the path stays level at the eye height above the mean ground."));
    checkAvoidVoxels = new QCheckBox(tr("Avoid voxels"), groupPath);
    checkAvoidVoxels->setChecked(true);
    checkAvoidVoxels->setToolTip(tr("Detour around the voxels of the Octree panel. The route is shown in cyan."));
    spinClearance = makeSpinBox(groupPath, 0.0, 10.0, " m", 0.5);
    spinClearance->setToolTip(tr("The distance to keep from the voxels."));
    labelRoute = makeWrappedLabel(groupPath);
    labelPoints = new QLabel(groupPath);
    // Writes to labelPoints, buttonUndo and buttonClear, so it has to come after all three are
    // created.
    setPathPoints(0);

    buttonStart = new QPushButton(tr("Start roaming"), this);
    buttonStart->setCheckable(true);
    labelKeys = makeWrappedLabel(this);
    labelStatus = makeWrappedLabel(this);

    auto *groupMode = new QGroupBox(tr("Mode"), this);
    // Adding the radio buttons to this layout makes them children of groupMode instead of the
    // panel.
    auto *modeLayout = new QVBoxLayout(groupMode);
    for (QRadioButton *radio : {radioFreeFly, radioWalk, radioFollowPath})
        modeLayout->addWidget(radio);

    auto *pathLayout = new QVBoxLayout(groupPath);
    // Created without a parent: addLayout below hands it to pathLayout, which then owns it.
    auto *pathButtons = new QHBoxLayout;
    pathButtons->addWidget(buttonDrawPath);
    pathButtons->addWidget(buttonUndo);
    pathButtons->addWidget(buttonClear);
    pathLayout->addLayout(pathButtons);
    pathLayout->addWidget(checkFollowGround);
    auto *routeForm = new QFormLayout;
    routeForm->addRow(checkAvoidVoxels);
    routeForm->addRow(tr("Clearance"), spinClearance);
    pathLayout->addLayout(routeForm);
    pathLayout->addWidget(labelPoints);
    pathLayout->addWidget(labelRoute);

    auto *groupOptions = new QGroupBox(tr("Options"), this);
    auto *optionsForm = new QFormLayout(groupOptions);
    optionsForm->addRow(tr("Eye height"), spinEyeHeight);
    optionsForm->addRow(tr("Walk speed"), spinWalkSpeed);
    optionsForm->addRow(tr("Fly speed"), spinFlySpeed);
    optionsForm->addRow(tr("Shift speed"), spinFastFactor);
    optionsForm->addRow(tr("Field of view"), spinFieldOfView);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(groupMode);
    layout->addWidget(groupPath);
    layout->addWidget(groupOptions);
    layout->addWidget(buttonStart);
    layout->addWidget(labelKeys);
    layout->addWidget(labelStatus);
    // The stretch takes the spare height, so the groups stay together at the top.
    layout->addStretch();

    // Names the overload that passes a double, since the bare member pointer is ambiguous where
    // the signal also has a text form.
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    // Uses clicked, not toggled: setChecked in setRoaming emits only toggled, so reporting a state
    // does not come back as a new request. The draw button below follows the same rule.
    connect(buttonStart, &QPushButton::clicked, this, &WidgetRoaming::onStartClicked);
    connect(spinEyeHeight, valueChanged, this, &WidgetRoaming::eyeHeightChanged);
    connect(spinWalkSpeed, valueChanged, this, &WidgetRoaming::walkSpeedChanged);
    connect(spinFlySpeed, valueChanged, this, &WidgetRoaming::flySpeedChanged);
    connect(spinFastFactor, valueChanged, this, &WidgetRoaming::fastFactorChanged);
    connect(spinFieldOfView, valueChanged, this, &WidgetRoaming::fieldOfViewChanged);
    connect(spinClearance, valueChanged, this, &WidgetRoaming::clearanceChanged);
    connect(checkFollowGround, &QCheckBox::toggled, this, &WidgetRoaming::followGroundChanged);
    connect(checkAvoidVoxels, &QCheckBox::toggled, this, &WidgetRoaming::avoidVoxelsChanged);
    connect(buttonDrawPath, &QPushButton::clicked, this, &WidgetRoaming::drawingRequested);
    connect(buttonUndo, &QPushButton::clicked, this, &WidgetRoaming::undoRequested);
    connect(buttonClear, &QPushButton::clicked, this, &WidgetRoaming::clearRequested);
    // A change of mode toggles two buttons, so updateMode runs twice. It rereads the checked
    // states each time, so the last run leaves the right result.
    for (QRadioButton *radio : {radioFreeFly, radioWalk, radioFollowPath})
        connect(radio, &QRadioButton::toggled, this, &WidgetRoaming::updateMode);
    // The first mode was checked before the connections existed, so the visibility of the path
    // group and the key help are set by hand.
    updateMode();
}

// Comes from the box, so it is already within 0.1 to 100.0 and rounded to one decimal.
double WidgetRoaming::eyeHeight() const {
    return spinEyeHeight->value();
}
double WidgetRoaming::walkSpeed() const {
    return spinWalkSpeed->value();
}
double WidgetRoaming::flySpeed() const {
    return spinFlySpeed->value();
}
double WidgetRoaming::fastFactor() const {
    return spinFastFactor->value();
}
double WidgetRoaming::fieldOfView() const {
    return spinFieldOfView->value();
}
// Does not depend on checkAvoidVoxels: the value can be read, and 0.0 is allowed, whether or not
// avoidance is on.
double WidgetRoaming::clearance() const {
    return spinClearance->value();
}
bool WidgetRoaming::isAvoidVoxels() const {
    return checkAvoidVoxels->isChecked();
}

// The signal carries what the box holds, not the argument: 250 ends as 100.0, and
// eyeHeightChanged(100.0) is sent if the box held another value.
void WidgetRoaming::setEyeHeight(double meters) {
    spinEyeHeight->setValue(meters);
}
void WidgetRoaming::setWalkSpeed(double metersPerSecond) {
    spinWalkSpeed->setValue(metersPerSecond);
}
// Setting the value already shown emits nothing, so a receiver of flySpeedChanged may pass the
// same value back without a loop.
void WidgetRoaming::setFlySpeed(double metersPerSecond) {
    spinFlySpeed->setValue(metersPerSecond);
}
void WidgetRoaming::setFastFactor(double factor) {
    spinFastFactor->setValue(factor);
}
void WidgetRoaming::setFieldOfView(double degrees) {
    spinFieldOfView->setValue(degrees);
}
void WidgetRoaming::setClearance(double meters) {
    spinClearance->setValue(meters);
}
void WidgetRoaming::setAvoidVoxels(bool avoid) {
    checkAvoidVoxels->setChecked(avoid);
}

// Depends on the radio buttons alone, so repeated calls give the same result. Outside path mode
// the group is hidden, not reset, so its settings survive a change of mode.
void WidgetRoaming::updateMode() {
    groupPath->setVisible(radioFollowPath->isChecked());
    if (radioFollowPath->isChecked())
        labelKeys->setText(tr("Left-drag: look up/down\nSpace: pause\nShift: faster\nEsc: stop"));
    else if (radioWalk->isChecked())
        labelKeys->setText(tr("WASD or arrows: move\nLeft-drag: look\nRight-drag: move\nShift: faster\n"
                              "Wheel: change speed\nEsc: stop"));
    else
        labelKeys->setText(tr("WASD or arrows: move\nQ/E: down/up\nLeft-drag: look\nRight-drag: move\n"
                              "Shift: faster\nWheel: change speed\nEsc: stop"));
}

// A checkable button flips before it emits clicked, so checked is the new state: true asks for a
// start, false for a stop. The text stays as it is until setRoaming is called.
void WidgetRoaming::onStartClicked(bool checked) {
    if (!checked) {
        emit stopRequested();
        return;
    }
    // Walk gives 1, follow path gives 2, and free fly, the remaining case, gives 0. Receivers of
    // startRequested must use the same numbers.
    emit startRequested(radioWalk->isChecked() ? 1 : radioFollowPath->isChecked() ? 2 : 0);
}

void WidgetRoaming::setRoaming(bool roaming) {
    buttonStart->setChecked(roaming);
    buttonStart->setText(roaming ? tr("Stop roaming") : tr("Start roaming"));
    // The mode and the path are locked during a run, while the boxes under Options stay editable.
    for (QRadioButton *radio : {radioFreeFly, radioWalk, radioFollowPath})
        radio->setEnabled(!roaming);
    groupPath->setEnabled(!roaming);
    // Cleared at a start only, so a message that is present when roaming stops stays readable.
    if (roaming)
        labelStatus->clear();
}

void WidgetRoaming::setStatus(const QString &text) {
    labelStatus->setText(text);
}

// Shares labelStatus with setStatus, and the last call wins. Ending the drawing empties the label,
// so a closing message must be set after setDrawing(false).
void WidgetRoaming::setDrawing(bool drawing) {
    buttonDrawPath->setChecked(drawing);
    labelStatus->setText(drawing ? tr("Click points in order in the viewer. Dragging still moves the view. "
                                      "Backspace: undo. Enter: finish.")
                                 : QString());
}

void WidgetRoaming::setPathPoints(int n) {
    // Qt puts n in place of %n and lets a translation choose the plural form by it.
    labelPoints->setText(tr("%n point(s)", nullptr, n));
    buttonUndo->setEnabled(n > 0);
    buttonClear->setEnabled(n > 0);
}

// Has its own label, so the route text survives the clearing of labelStatus in setDrawing and
// setRoaming.
void WidgetRoaming::setRouteText(const QString &text) {
    labelRoute->setText(text);
}
