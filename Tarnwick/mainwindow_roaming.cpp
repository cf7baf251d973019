// The Roaming dock: its panel wired to the viewer's roamer, and the roaming values kept in the settings.

#include "mainwindow.h"

#include <QAction>
#include <QColor>
#include <QDockWidget>
#include <QMenu>
#include <QSettings>
#include <QToolBar>

#include "mainwindow_form.h"
#include "roaming/roamer.h"
#include "viewer/glviewer.h"
#include "widget_roaming.h"

namespace tq {

// Connects panel and roamer in both directions: the panel's signals carry requests and values to
// the roamer, and the roamer's signals report back what really happened. The panel's buttons and
// texts therefore follow the roamer's state, also when it changes without a click.
void MainWindow::createDockWidgetRoaming() {
    widget_roaming_ = new WidgetRoaming(this);
    dock_roaming_ = addForestDock(widget_roaming_, tr("Roaming"), "dockWidgetRoaming", QColor(170, 225, 175),
                                  ":/images/left-footprint-xxl.png", tr("Roam the scene"));
    // One action serves the tool bar, the menu and the dock, so its check mark agrees in all three
    // places. insertAction puts it in front of Background Color.
    QAction *toggle = dock_roaming_->toggleViewAction();
    ui_->toolbarView->insertAction(ui_->actionBackgroundColor, toggle);
    ui_->menuOptions->insertAction(ui_->actionBackgroundColor, toggle);

    // Each reaction lives as long as the object it calls (the viewer, and with it the roamer, goes first when
    // the window is torn down).
    Roamer *roamer = viewer_->roamer();
    WidgetRoaming *panel = widget_roaming_;
    connect(panel, &WidgetRoaming::startRequested, roamer, [panel, roamer](int mode) {
        // The status is cleared before start(), so a message that the failed signal delivers while
        // start() runs is not wiped out. The result of start() then sets the panel's roaming
        // state.
        panel->setStatus(QString());
        panel->setRoaming(roamer->start(static_cast<Roamer::Mode>(mode)));
    });
    connect(panel, &WidgetRoaming::stopRequested, roamer, &Roamer::stop);
    // The panel leaves its roaming state on the roamer's signal, not on the stop request, so a
    // stop with another cause, such as closing the dock, is reported the same way.
    connect(roamer, &Roamer::stopped, panel, [panel] { panel->setRoaming(false); });
    connect(roamer, &Roamer::failed, panel, &WidgetRoaming::setStatus);
    connect(dock_roaming_, &QDockWidget::visibilityChanged, roamer, [this, roamer] {
        // A dock tabbed behind another is not hidden in this sense, so roaming and a drawn path
        // survive a change of tab; only closing the dock ends them.
        if (!dock_roaming_->isHidden())
            return;
        roamer->stop();
        roamer->setDrawing(false);
        roamer->clearPath();
    });
    // The panel works in double and the roamer in float, hence the small converting lambdas here
    // and below; the bool options connect directly.
    connect(panel, &WidgetRoaming::eyeHeightChanged, roamer,
            [roamer](double meters) { roamer->setEyeHeight(static_cast<float>(meters)); });
    connect(panel, &WidgetRoaming::walkSpeedChanged, roamer,
            [roamer](double speed) { roamer->setWalkSpeed(static_cast<float>(speed)); });
    connect(panel, &WidgetRoaming::flySpeedChanged, roamer,
            [roamer](double speed) { roamer->setFlySpeed(static_cast<float>(speed)); });
    connect(panel, &WidgetRoaming::fastFactorChanged, roamer,
            [roamer](double factor) { roamer->setFastFactor(static_cast<float>(factor)); });
    connect(panel, &WidgetRoaming::fieldOfViewChanged, roamer,
            [roamer](double degrees) { roamer->setFieldOfView(static_cast<float>(degrees)); });
    connect(panel, &WidgetRoaming::followGroundChanged, roamer, &Roamer::setFollowGround);
    connect(panel, &WidgetRoaming::avoidVoxelsChanged, roamer, &Roamer::setAvoidVoxels);
    connect(panel, &WidgetRoaming::clearanceChanged, roamer,
            [roamer](double meters) { roamer->setClearance(static_cast<float>(meters)); });
    connect(roamer, &Roamer::routeChanged, panel, &WidgetRoaming::setRouteText);
    // Drawing is requested here and confirmed by drawingChanged below, which also lets the panel
    // follow when closing the dock switches drawing off.
    connect(panel, &WidgetRoaming::drawingRequested, roamer, &Roamer::setDrawing);
    connect(panel, &WidgetRoaming::undoRequested, roamer, &Roamer::undoPathPoint);
    connect(panel, &WidgetRoaming::clearRequested, roamer, &Roamer::clearPath);
    connect(roamer, &Roamer::drawingChanged, panel, &WidgetRoaming::setDrawing);
    connect(roamer, &Roamer::pathChanged, panel, &WidgetRoaming::setPathPoints);
    // Speeds travel both ways, so a change made in the roamer shows in the panel. The circle ends
    // only if one of the setters stays silent for an unchanged value. Float rounding matters in
    // that comparison: 1.4 sent to the roamer comes back as about 1.39999998.
    connect(roamer, &Roamer::walkSpeedChanged, panel, [panel](float speed) { panel->setWalkSpeed(speed); });
    connect(roamer, &Roamer::flySpeedChanged, panel, [panel](float speed) { panel->setFlySpeed(speed); });
}

// The panel must already exist. Its current value is the default for each key, so a missing key
// leaves that setting as it was. The roamer is not called here: it hears of a value only through
// the panel's change signals, so the connections of createDockWidgetRoaming have to be made first.
void MainWindow::readRoamingSettings(QSettings &settings) {
    WidgetRoaming *panel = widget_roaming_;
    panel->setEyeHeight(settings.value(QStringLiteral("roamEyeHeight"), panel->eyeHeight()).toDouble());
    panel->setWalkSpeed(settings.value(QStringLiteral("roamWalkSpeed"), panel->walkSpeed()).toDouble());
    panel->setFlySpeed(settings.value(QStringLiteral("roamFlySpeed"), panel->flySpeed()).toDouble());
    panel->setFastFactor(settings.value(QStringLiteral("roamFastFactor"), panel->fastFactor()).toDouble());
    panel->setFieldOfView(settings.value(QStringLiteral("roamFieldOfView"), panel->fieldOfView()).toDouble());
    // Some settings formats give the value back as text; toBool() then reads "false", "0" and an
    // empty text as false and other text as true.
    panel->setAvoidVoxels(settings.value(QStringLiteral("roamAvoidVoxels"), panel->isAvoidVoxels()).toBool());
    panel->setClearance(settings.value(QStringLiteral("roamClearance"), panel->clearance()).toDouble());
}

// The keys must match those in readRoamingSettings letter for letter, or a value falls back to its
// default at the next start. The values come from the panel, which also holds speeds changed in
// the roamer, since those are reported back to it.
void MainWindow::writeRoamingSettings(QSettings &settings) {
    const WidgetRoaming *panel = widget_roaming_;
    settings.setValue(QStringLiteral("roamEyeHeight"), panel->eyeHeight());
    settings.setValue(QStringLiteral("roamWalkSpeed"), panel->walkSpeed());
    settings.setValue(QStringLiteral("roamFlySpeed"), panel->flySpeed());
    settings.setValue(QStringLiteral("roamFastFactor"), panel->fastFactor());
    settings.setValue(QStringLiteral("roamFieldOfView"), panel->fieldOfView());
    settings.setValue(QStringLiteral("roamAvoidVoxels"), panel->isAvoidVoxels());
    settings.setValue(QStringLiteral("roamClearance"), panel->clearance());
}

} // namespace tq
