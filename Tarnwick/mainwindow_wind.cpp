/*
 * Blows wind through the trees: a timer steps tree_wind_, and the resulting leans go to the voxel
 * display and to the flow particles. The switch and the gust both start the timer through
 * startWind, which needs voxels. Each tick takes over the air that the particles read back, steps
 * the trees and passes the leans on. The timer ends by itself once tree_wind_ is no longer active,
 * or at once through stopWind.
 */
#include "mainwindow.h"

#include <algorithm>

#include <QAction>
#include <QColor>
#include <QDockWidget>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QTimer>
#include <QToolBar>

#include <tavmar/util/logging.h>

#include <pcd_algorithm/tree_wind.h>

#include "viewer/glviewer.h"
#include "voxels/voxel_display.h"
#include "widget_wind.h"
#include "wind/wind_particles.h"

namespace tq {

namespace {

// About 60 ticks a second (1000 / 16 = 62.5). The interval sets how often the trees are stepped,
// not how far: the step comes from the measured time.
constexpr int kWindTickMilliseconds = 16;
// The longest wind step of one tick, seconds: a late tick does not jump the trees.
constexpr double kMaxWindStepSeconds = 0.1;
// One more step of the particles when the wind stops, so that they settle in the calm air.
constexpr double kCalmStepSeconds = 0.05;
// The flow model whose input is an imported field.
constexpr int kImportedFlowModel = 4;

} // namespace

// Holds the step to 0..0.1 seconds: 16 ms give 0.016, 250 ms give 0.1, and a negative time gives
// 0, so that the motion does not run backwards.
double MainWindow::windStepSeconds(qint64 elapsed_milliseconds) {
    return std::min(kMaxWindStepSeconds, static_cast<double>(std::max<qint64>(elapsed_milliseconds, 0)) / 1000.0);
}

// The sixth forest builder: the tree wind, the wind timer, the Wind dock and the "Air flow" switch, then
// their connections in the order their reactions must run.
void MainWindow::createDockWidgetWind() {
    tree_wind_ = std::make_unique<TreeWind>();
    wind_timer_ = new QTimer(this);
    wind_timer_->setInterval(kWindTickMilliseconds);

    widget_wind_ = new WidgetWind(this);
    dock_wind_ = addForestDock(widget_wind_, tr("Wind"), "dockWidgetWind", QColor(160, 226, 222), ":/images/wind.png",
                               tr("Blow wind through the voxels of the trees"));
    forest_tool_bar_->addAction(dock_wind_->toggleViewAction());
    action_air_flow_ = forest_tool_bar_->addAction(QIcon(QStringLiteral(":/images/wind_flow.png")), tr("Air flow"));
    action_air_flow_->setObjectName(QStringLiteral("actionAirFlow"));
    action_air_flow_->setToolTip(tr("Show or hide the air flow of the wind"));
    action_air_flow_->setCheckable(true);

    // The particles find a missing compute program inside a paint; the panel says so after it.
    if (WindParticles *particles = viewer_->windParticles())
        particles->setFailureHandler([this] {
            // The queued call runs from the event loop, so no widget is changed in the middle of a
            // paint. With the window as its context object, Qt drops the call if the window is
            // gone by then.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Set before the message, because setWindMessage reads it; the empty text then
                    // shows the failure alone.
                    wind_flow_failed_ = true;
                    setWindMessage(QString());
                },
                Qt::QueuedConnection);
        });

    connect(wind_timer_, &QTimer::timeout, this, &MainWindow::onWindTick);
    connect(action_air_flow_, &QAction::toggled, this, &MainWindow::onShowWindFlow);
    connect(widget_wind_, &WidgetWind::particleCountChanged, this, [this](int count) {
        if (WindParticles *particles = viewer_->windParticles())
            particles->setParticleCount(count);
    });
    connect(widget_wind_, &WidgetWind::streakLengthChanged, this, [this](double seconds) {
        if (WindParticles *particles = viewer_->windParticles())
            particles->setStreakLength(static_cast<float>(seconds));
    });
    connect(widget_wind_, &WidgetWind::flowModelChanged, this, [this](int model) {
        if (WindParticles *particles = viewer_->windParticles())
            particles->field.setFlowModel(model);
        // Back to the uniform wind at once.
        if (model == 0)
            tree_wind_->flow.clear();
    });
    connect(widget_wind_, &WidgetWind::movingCanopyChanged, this, [this](bool moving) {
        if (WindParticles *particles = viewer_->windParticles())
            particles->field.setMovingCanopy(moving);
    });
    connect(widget_wind_, &WidgetWind::importRequested, this, &MainWindow::onImportWindField);
    connect(widget_wind_, &WidgetWind::optionsChanged, this, &MainWindow::onWindOptionsChanged);
    connect(widget_wind_, &WidgetWind::windToggled, this, &MainWindow::onWindToggled);
    connect(widget_wind_, &WidgetWind::gustRequested, this, &MainWindow::onGust);
    // The signal also comes when the dock merely goes behind another tab, while isHidden is true
    // only for a dock that has been closed. The wind therefore blows on behind a tab and stops
    // with the closing.
    connect(dock_wind_, &QDockWidget::visibilityChanged, this, [this] {
        if (dock_wind_->isHidden())
            stopWind();
    });
}

// Keeps a failure of the air flow in sight: once the flag is set, later messages carry the failure
// on a line of their own below the text.
void MainWindow::setWindMessage(const QString &text) {
    if (!wind_flow_failed_) {
        widget_wind_->setStatus(text);
        return;
    }
    const QString failure = tr("The air flow is off: a compute shader of the wind could not be loaded (see the "
                               "log). The trees sway in the uniform wind.");
    widget_wind_->setStatus(text.isEmpty() ? failure : text + QLatin1Char('\n') + failure);
}

// Called by the switch and by the gust. Without voxels it gives the reason in the panel and
// returns false, with options and timer untouched.
bool MainWindow::startWind() {
    if (!has_voxels_) {
        setWindMessage(tr("Create voxels in the Octree panel first."));
        return false;
    }
    tree_wind_->set_options(widget_wind_->options());
    // The clock starts only together with an idle timer. Restarting it while the wind blows would
    // lose the time since the last tick, and not starting it would make the pause count as the
    // first step.
    if (!wind_timer_->isActive()) {
        wind_clock_.start();
        wind_timer_->start();
    }
    return true;
}

// Ends the wind at once instead of letting the trees swing out. The reset comes before the leans
// are handed on, so the display and the particles get those of the reset state. Without voxels
// only the timer, the wind and the panel are reset.
void MainWindow::stopWind() {
    wind_timer_->stop();
    tree_wind_->reset();
    widget_wind_->setWindOn(false);
    setWindMessage(QString());
    if (!has_voxels_)
        return;
    if (VoxelDisplay *display = viewer_->voxelDisplay())
        display->setLeans(tree_wind_->leans);
    // Drops the air read back at the last tick before the particles take their final step.
    tree_wind_->flow.clear();
    if (WindParticles *particles = viewer_->windParticles()) {
        particles->field.setLeans(tree_wind_->leans);
        particles->advance(*tree_wind_, kCalmStepSeconds);
    }
}

void MainWindow::onWindToggled(bool on) {
    // A start that fails puts the switch back to off; startWind has already told the reason.
    if (on && !startWind()) {
        widget_wind_->setWindOn(false);
        return;
    }
    // Off lets the trees swing out; the tick stops the timer once they are still.
    tree_wind_->set_continuous(on);
}

// The gust does not make the wind continuous, so after a gust alone onWindTick stops the timer as
// soon as the trees are no longer active.
void MainWindow::onGust() {
    if (startWind())
        tree_wind_->start_gust();
}

// Reaches a wind that is already blowing; the timer is left alone, so a change of options does not
// start one.
void MainWindow::onWindOptionsChanged() {
    tree_wind_->set_options(widget_wind_->options());
}

void MainWindow::onWindTick() {
    // restart returns the time since the last tick and begins the next interval in one call, so no
    // time is lost between ticks.
    const double seconds = windStepSeconds(wind_clock_.restart());
    WindParticles *particles = viewer_->windParticles();
    // The air at each tree as the last paint read it back; empty with the flow model "Simple".
    if (particles != nullptr)
        tree_wind_->flow = particles->field.treeFlow;
    // Stepped after the flow is set and before the leans are read, so that the display and the
    // particles both get the trees of this tick.
    tree_wind_->step(seconds);
    VoxelDisplay *display = viewer_->voxelDisplay();
    if (display != nullptr)
        display->setLeans(tree_wind_->leans);
    if (particles != nullptr) {
        particles->field.setLeans(tree_wind_->leans);
        particles->advance(*tree_wind_, seconds);
    }
    setWindMessage(tr("Largest lean of a tree top: %1 m").arg(tree_wind_->max_lean(), 0, 'f', 2));
    if (tree_wind_->is_active())
        return;
    // The wind has died down: the leans after the reset replace those of the last step in the
    // display, and the empty text removes the lean from the panel.
    wind_timer_->stop();
    tree_wind_->reset();
    if (display != nullptr)
        display->setLeans(tree_wind_->leans);
    setWindMessage(QString());
}

// Only the hint depends on the voxels. The flag goes to the particles in each case, so the air
// flow can be switched on before there are voxels or wind.
void MainWindow::onShowWindFlow(bool shown) {
    if (!shown)
        status_label_->setText(QStringLiteral("Ready"));
    else if (!has_voxels_)
        status_label_->setText(tr("The air flow needs voxels: create them in the Octree panel first"));
    else
        status_label_->setText(tr("Press Wind on or Gust in the Wind panel to set the air moving"));
    if (WindParticles *particles = viewer_->windParticles())
        particles->setFlowShown(shown);
}

void MainWindow::onImportWindField() {
    if (!has_voxels_) {
        setWindMessage(tr("Create voxels in the Octree panel first."));
        return;
    }
    const QString file_name = QFileDialog::getOpenFileName(this, tr("Import a wind field"), current_directory_,
                                                           tr("Wind fields (*.txt *.csv *.xyz);;All files (*)"));
    WindParticles *particles = viewer_->windParticles();
    // A cancelled dialog gives an empty name; nothing is imported then, and the message in the
    // panel stays.
    if (file_name.isEmpty() || particles == nullptr)
        return;
    const int count = particles->field.importField(file_name.toStdString(), voxel_translation_);
    if (count > 0) {
        const QString message = tr("Imported %1 samples.").arg(count);
        LOG(INFO) << message.toStdString();
        setWindMessage(message);
    } else {
        setWindMessage(tr("No samples of this file are in the plot."));
    }
}

} // namespace tq
