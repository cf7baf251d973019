/*
 * Links the Sun Direction panel to the viewer: the direction, the fixed sun and the two effects go
 * to it straight from the panel's signals, while surface shading passes through onSurfaceShading,
 * which shows a busy state around the call. Closing the dock works through the panel too, so its
 * switches and the viewer stay in step.
 */
#include "mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QToolBar>

#include "mainwindow_form.h"
#include "viewer/glviewer.h"
#include "widget_sun_direction.h"

namespace tq {

// The Sun Direction dock, the first forest dock: its toggle goes in front of Background Color in the view tool
// bar and the Options menu. Closing the dock turns the fixed sun, terrain shading and both effects off.
void MainWindow::createDockWidgetSunDirection() {
    widget_sun_direction_ = new WidgetSunDirection(this);
    dock_sun_direction_ = addForestDock(widget_sun_direction_, tr("Sun Direction"), "dockWidgetSun",
                                        QColor(255, 214, 138), ":/images/sun-2-xxl.png", tr("Set the sun direction"));
    QAction *toggle = dock_sun_direction_->toggleViewAction();
    ui_->toolbarView->insertAction(ui_->actionBackgroundColor, toggle);
    ui_->menuOptions->insertAction(ui_->actionBackgroundColor, toggle);

    connect(widget_sun_direction_, &WidgetSunDirection::directionChanged, this,
            [this](double azimuth, double elevation) {
                viewer_->setSunDirection(static_cast<float>(azimuth), static_cast<float>(elevation));
            });
    connect(widget_sun_direction_, &WidgetSunDirection::sunEnabledChanged, viewer_, &GLViewer::setSunFixed);
    connect(widget_sun_direction_, &WidgetSunDirection::surfaceShadingChanged, this, &MainWindow::onSurfaceShading);
    connect(widget_sun_direction_, &WidgetSunDirection::edlChanged, viewer_, &GLViewer::setEdlEnabled);
    connect(widget_sun_direction_, &WidgetSunDirection::ssaoChanged, viewer_, &GLViewer::setSsaoEnabled);
    // The signal also comes when the dock is only covered by another tab; isHidden() filters that
    // out, so the settings survive it.
    connect(dock_sun_direction_, &QDockWidget::visibilityChanged, this, [this] {
        if (!dock_sun_direction_->isHidden())
            return;
        // The viewer is not called here; each setter reaches it through the change signals
        // connected above.
        widget_sun_direction_->setSunEnabled(false);
        widget_sun_direction_->setSurfaceShadingEnabled(false);
        widget_sun_direction_->setEdlEnabled(false);
        widget_sun_direction_->setSsaoEnabled(false);
    });
}

void MainWindow::onSurfaceShading(bool enabled) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_label_->setText(QStringLiteral("Preparing terrain shading..."));
    // Lets the label and cursor be painted before the call below blocks the event loop; otherwise
    // the text would already be back to "Ready" at the next repaint.
    QApplication::processEvents();
    viewer_->setSurfaceShading(enabled);
    status_label_->setText(QStringLiteral("Ready"));
    QApplication::restoreOverrideCursor();
}

} // namespace tq
