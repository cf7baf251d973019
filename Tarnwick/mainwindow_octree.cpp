/*
 * Turns the open point cloud into voxels when the Octree panel asks, and hands the same voxel list
 * to the voxel display, the wind particles, the roamer and the canopy shadow. onCreateVoxels
 * prepares the busy state and createVoxels does the work; onClearVoxels takes the voxels back from
 * those four. voxel_cloud_ remembers which cloud the voxels came from, so that its own points can
 * be hidden and shown again.
 */
#include "mainwindow.h"

#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDockWidget>
#include <QLabel>
#include <QToolBar>

#include <pcd_algorithm/canopy_shadow.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <pcd_algorithm/tree_wind.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/util/logging.h>

#include "crs_units.h"
#include "roaming/roamer.h"
#include "viewer/glviewer.h"
#include "voxels/voxel_display.h"
#include "widget_dtm.h"
#include "widget_octree.h"
#include "widget_wind.h"
#include "wind/wind_particles.h"

namespace tq {

// The fifth forest builder: the Octree dock, its toggle after "Non-ground points", then its connections.
void MainWindow::createDockWidgetOctree() {
    widget_octree_ = new WidgetOctree(this);
    dock_octree_ = addForestDock(widget_octree_, tr("Octree"), "dockWidgetOctree", QColor(214, 190, 240),
                                 ":/images/octree.png", tr("Show the point cloud as the voxels of an octree"));
    forest_tool_bar_->addAction(dock_octree_->toggleViewAction());

    connect(widget_octree_, &WidgetOctree::createRequested, this, &MainWindow::onCreateVoxels);
    connect(widget_octree_, &WidgetOctree::clearRequested, this, &MainWindow::onClearVoxels);
    connect(widget_octree_, &WidgetOctree::displayChanged, this, &MainWindow::onVoxelDisplayChanged);
    connect(widget_octree_, &WidgetOctree::pointCloudShown, this, &MainWindow::onShowVoxelPointCloud);
    // visibilityChanged also fires when the dock is merely tabbed behind another one. isHidden()
    // is true only for a dock that was really closed, so switching tabs keeps the voxels.
    connect(dock_octree_, &QDockWidget::visibilityChanged, this, [this] {
        if (dock_octree_->isHidden())
            onClearVoxels();
    });
}

void MainWindow::onCreateVoxels() {
    if (sourcePointCloud() == nullptr) {
        widget_octree_->setStatus(tr("Open a point cloud first."));
        return;
    }
    // Override cursors stack, so each one set here needs the restore at the end; createVoxels
    // reports failure by returning, which keeps the pair matched.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_label_->setText(QStringLiteral("Creating the voxels..."));
    // The cloud is taken after the events have run, so a model deleted meanwhile is never analysed.
    processOperationEvents(QEventLoop::ExcludeUserInputEvents);
    if (PointCloud *cloud = sourcePointCloud())
        createVoxels(cloud);
    else
        widget_octree_->setStatus(tr("Open a point cloud first."));
    status_label_->setText(QStringLiteral("Ready"));
    QApplication::restoreOverrideCursor();
}

void MainWindow::createVoxels(PointCloud *cloud) {
    std::vector<PointCloudVoxelizer::Voxel> voxels;
    PointCloudVoxelizer::Report report;
    std::string error;
    // A failure returns before anything is handed out, so voxels from an earlier run stay in place
    // and only the status text changes.
    if (!PointCloudVoxelizer::voxelize(cloud, widget_octree_->options(), voxels, report, error)) {
        widget_octree_->setStatus(QString::fromStdString(error));
        return;
    }
    const auto voxel_size = static_cast<float>(report.voxel_size);
    onVoxelDisplayChanged();
    stopWind();
    if (VoxelDisplay *display = viewer_->voxelDisplay())
        display->setVoxels(voxels, report.tree_info, voxel_size);
    // tree_wind_ needs the new trees and the panel's options before the particles are advanced
    // with it below.
    tree_wind_->set_trees(report.tree_info);
    tree_wind_->set_options(widget_wind_->options());
    if (WindParticles *particles = viewer_->windParticles()) {
        particles->setVoxels(voxels, report.tree_info, voxel_size);
        particles->advance(*tree_wind_, 0.0);
    }
    has_voxels_ = true;
    viewer_->roamer()->setVoxels(voxels, voxel_size);
    canopy_shadow_->set_voxels(voxels, voxel_size);
    // Must be set before onShowVoxelPointCloud below, which acts on this pointer and would
    // otherwise address the previous cloud.
    voxel_cloud_ = cloud;
    translation_of(*cloud, voxel_translation_);
    updateSunlight();
    onShowVoxelPointCloud(widget_octree_->isPointCloudShown());
    CoordinateSystem crs;
    crs_of(*cloud, crs);
    // arg() fills the lowest-numbered marker left, so the level goes to %5 and the unit suffix to
    // %6 although the suffix stands earlier in the text. A size of 0.25 at level 7 reads "0.250",
    // the suffix, then "(level 7)".
    const QString message = tr("%1 trees (%2 points).\n%3 voxels of %4%6 (level %5).")
                                .arg(static_cast<qulonglong>(report.trees))
                                .arg(static_cast<qulonglong>(report.points))
                                .arg(static_cast<qulonglong>(voxels.size()))
                                .arg(report.voxel_size, 0, 'f', 3)
                                .arg(report.level)
                                .arg(lengthUnitSuffix(crs));
    LOG(INFO) << message.toStdString();
    widget_octree_->setStatus(message);
}

// Also runs when the dock closes, possibly with no voxels present; voxel_cloud_ is then null and
// no cloud's visibility is touched.
void MainWindow::onClearVoxels() {
    stopWind();
    has_voxels_ = false;
    if (WindParticles *particles = viewer_->windParticles())
        particles->clear();
    if (VoxelDisplay *display = viewer_->voxelDisplay())
        display->clear();
    viewer_->roamer()->setVoxels({}, 1.0f);
    canopy_shadow_->clear();
    updateSunlight();
    widget_octree_->setStatus(QString());
    // The DTM panel has its own switch for its cloud. If both panels used the same cloud, that
    // switch decides; any other cloud is simply shown again.
    if (voxel_cloud_ != nullptr)
        onShowVoxelPointCloud(voxel_cloud_ != dtm_cloud_ || widget_dtm_->isPointCloudShown());
    voxel_cloud_ = nullptr;
}

// Called again by createVoxels, so a display that did not exist when the panel changed still gets
// the current size and mode.
void MainWindow::onVoxelDisplayChanged() {
    VoxelDisplay *display = viewer_->voxelDisplay();
    if (display == nullptr)
        return;
    display->setCubeSize(static_cast<float>(widget_octree_->cubeSize()));
    display->setMode(widget_octree_->displayMode());
}

// The switch can be flipped before any voxels exist; createVoxels applies its state once there is
// a cloud.
void MainWindow::onShowVoxelPointCloud(bool shown) {
    if (!isShown(voxel_cloud_) || voxel_cloud_->renderer() == nullptr)
        return;
    voxel_cloud_->renderer()->set_visible(shown);
    viewer_->update();
}

} // namespace tq
