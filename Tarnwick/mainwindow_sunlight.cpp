/*
 * Casts the shadow of the canopy on the terrain and keeps it in step with its inputs. A change of
 * the toggle, the options, a sun direction or the current model runs the whole computation, which
 * leaves its result in light_grid_; a change of tone only redraws that stored grid. light_grid_
 * stays null when there is no valid shadow, and the early exits clear the display as well, so that
 * the two agree.
 */
#include "mainwindow.h"

#include <cmath>
#include <memory>
#include <string>

#include <QAction>
#include <QColor>
#include <QDockWidget>
#include <QToolBar>

#include <pcd_algorithm/canopy_shadow.h>

#include "canopy/shadow_display.h"
#include "viewer/glviewer.h"
#include "widget_sun_direction.h"
#include "widget_sunlight.h"

namespace tq {

// The Sunlight dock, the last forest dock: the canopy shadow, the shadow display, the panel, and its toggle
// last on the forest tool bar. The shadows follow the toggle, the panel's options and tone, both sun panels'
// directions and the viewer's models.
void MainWindow::createDockWidgetSunlight() {
    canopy_shadow_ = std::make_unique<CanopyShadow>();
    shadow_display_ = std::make_unique<ShadowDisplay>(viewer_);
    widget_sunlight_ = new WidgetSunlight(this);
    dock_sunlight_ = addForestDock(widget_sunlight_, tr("Sunlight"), "dockWidgetSunlight", QColor(250, 232, 150),
                                   ":/images/sunlight_shadow.png",
                                   tr("Cast the shadows of the voxels of the trees on the terrain. Click again to "
                                      "hide them."));
    action_sunlight_ = dock_sunlight_->toggleViewAction();
    forest_tool_bar_->addAction(action_sunlight_);

    connect(action_sunlight_, &QAction::toggled, this, &MainWindow::updateSunlight);
    connect(widget_sunlight_, &WidgetSunlight::optionsChanged, this, &MainWindow::updateSunlight);
    connect(widget_sunlight_, &WidgetSunlight::toneChanged, this, &MainWindow::updateSunlightDisplay);
    connect(widget_sunlight_, &WidgetSunlight::directionChanged, this, [this](double azimuth, double elevation) {
        widget_sun_direction_->setDirection(azimuth, elevation);
        viewer_->setSunDirection(static_cast<float>(azimuth), static_cast<float>(elevation));
        updateSunlight();
    });
    // The shadow is computed from the options of the Sunlight panel, so a direction chosen in the
    // other panel is copied there before the update runs.
    connect(widget_sun_direction_, &WidgetSunDirection::directionChanged, this,
            [this](double azimuth, double elevation) {
                widget_sunlight_->setDirection(azimuth, elevation);
                updateSunlight();
            });
    connect(viewer_, &GLViewer::currentModelChanged, this, &MainWindow::updateSunlight);
}

void MainWindow::updateSunlight() {
    // Dropped before any check, so that every early exit leaves a null grid and a later change of
    // tone finds no stale shadow to redraw.
    light_grid_.reset();
    if (!action_sunlight_->isChecked()) {
        shadow_display_->clear();
        return;
    }
    if (!isShown(dtm_mesh_) || dtm_ == nullptr || !canopy_shadow_->has_voxels()) {
        shadow_display_->clear();
        widget_sunlight_->setStatus(tr("The shadows need a DTM (DTM panel) and voxels (Octree panel)."));
        return;
    }
    // Voxels and DTM are each stored relative to a translation, so their coordinates fit together
    // only when the two translations agree on every axis. The tolerance admits rounding but no
    // real offset: 500000.0 against 500000.5 on one axis ends here.
    for (int i = 0; i < 3; ++i) {
        if (std::abs(voxel_translation_[i] - dtm_->translation[i]) > 1e-6) {
            shadow_display_->clear();
            widget_sunlight_->setStatus(tr("The voxels and the DTM are of point clouds in different coordinates. "
                                           "Create them from the same point cloud."));
            return;
        }
    }

    // Filled as a local grid that becomes the member only on success; after a failure light_grid_
    // stays null and the error text goes to the panel.
    auto grid = std::make_unique<DtmGrid>();
    CanopyShadow::Report report;
    std::string error;
    if (!canopy_shadow_->compute(*dtm_, widget_sunlight_->options(), *grid, report, error)) {
        shadow_display_->clear();
        widget_sunlight_->setStatus(QString::fromStdString(error));
        return;
    }
    light_grid_ = std::move(grid);
    shadow_display_->show(*light_grid_, *dtm_, widget_sunlight_->tone());
    // The counts become double before the division: 250 shaded cells of 1000 give 25.0.
    const double shaded = static_cast<double>(report.shaded_cells) * 100.0 / static_cast<double>(report.cells);
    widget_sunlight_->setStatus(tr("%1% of the terrain is in shadow.\n%2% of the direct sunlight reaches the terrain.")
                                    .arg(shaded, 0, 'f', 1)
                                    .arg(static_cast<double>(report.mean_light) * 100.0, 0, 'f', 1));
}

void MainWindow::updateSunlightDisplay() {
    // The grid of the last successful update is drawn again in the new tone, without casting the
    // shadows a second time.
    if (light_grid_ != nullptr && dtm_ != nullptr)
        shadow_display_->show(*light_grid_, *dtm_, widget_sunlight_->tone());
}

} // namespace tq
