/*
 * Turns the source point cloud into a DTM grid and a mesh of it, colours that mesh by height or
 * slope, and writes the DTM and CHM grids to raster files. A new DTM replaces the old one in a
 * fixed order: generate, switch the overlays off, exchange the mesh, store the new pointers, then
 * bring back overlays, CHM and shadows. The viewer owns mesh and cloud while the window owns the
 * grid, so the model pointers are checked with isShown() before the models are used.
 */
#include "mainwindow.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>

#include <pcd_algorithm/dtm_export.h>
#include <pcd_algorithm/dtm_generator.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

#include "crs_units.h"
#include "viewer/glviewer.h"
#include "widget_chm.h"
#include "widget_dtm.h"
#include "widget_octree.h"
#include "widget_sunlight.h"

namespace tq {

void MainWindow::onCreateDtm() {
    // Tested before the cursor and the status text change, so a click without a cloud has nothing
    // to undo.
    if (sourcePointCloud() == nullptr) {
        widget_dtm_->setStatus(tr("Open a point cloud first."));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_label_->setText(QStringLiteral("Creating the DTM..."));
    // The cloud is taken after the events have run, so a model deleted meanwhile is never analysed; clicks
    // and keys wait until the command has ended, so it cannot start twice.
    processOperationEvents(QEventLoop::ExcludeUserInputEvents);
    if (PointCloud *cloud = sourcePointCloud())
        createDtm(cloud);
    else
        widget_dtm_->setStatus(tr("Open a point cloud first."));
    status_label_->setText(QStringLiteral("Ready"));
    QApplication::restoreOverrideCursor();
}

// Grid and mesh are both complete before anything on screen is touched: if either cannot be made,
// the earlier DTM stays in place with its overlays.
bool MainWindow::createDtm(PointCloud *cloud) {
    auto grid = std::make_unique<DtmGrid>();
    DtmGenerator::Report report;
    std::string error;
    if (!DtmGenerator::generate(cloud, widget_dtm_->options(), *grid, report, error)) {
        widget_dtm_->setStatus(QString::fromStdString(error));
        return false;
    }
    std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(*grid));
    if (mesh == nullptr) {
        widget_dtm_->setStatus(tr("There is not enough memory for the mesh of the DTM."));
        return false;
    }
    mesh->set_name(cloud->name() + "_dtm");

    // The overlays belong to the old DTM, so their switches are remembered, turned off and set
    // again at the end. The off step matters: QAction::setChecked() signals only a change of
    // state, so setting an already checked action would announce nothing for the new DTM.
    const bool slope_shown = action_slope_->isChecked();
    const bool canopy_shown = action_canopy_projection_->isChecked();
    const bool trees_shown = action_tree_height_->isChecked();
    // Read before the old mesh is deleted, since the CHM may be dropped together with its DTM.
    const bool had_chm = chm_ != nullptr;
    action_slope_->setChecked(false);
    action_canopy_projection_->setChecked(false);
    action_tree_height_->setChecked(false);
    if (isShown(dtm_mesh_))
        viewer_->deleteModel(dtm_mesh_);

    // The move below empties the unique_ptr, so a plain pointer is kept for the colouring. It is
    // valid only if the hand-over succeeds, as a refused mesh has been freed.
    SurfaceMesh *shown = mesh.get();
    if (!handOver(std::move(mesh))) {
        widget_dtm_->setStatus(tr("The viewer refused the mesh of the DTM."));
        return false;
    }
    const QString height_unit = heightUnitSuffix(grid->crs);
    viewer_->setHeightUnit(height_unit.trimmed().toStdString());
    viewer_->colorizeMeshByHeight(shown, true);
    // The members get their new values before the old cloud is released: showReleasedCloud()
    // compares with dtm_cloud_ and would otherwise still count the old cloud as the DTM's.
    Model *previous_cloud = dtm_cloud_;
    dtm_mesh_ = shown;
    dtm_cloud_ = cloud;
    dtm_ = std::move(grid);
    if (previous_cloud != cloud)
        showReleasedCloud(previous_cloud);

    widget_dtm_->setPointCloudShown(action_non_ground_points_->isChecked());
    onShowDtmPointCloud(widget_dtm_->isPointCloudShown());
    // Restored only now because onShowSlope() reads dtm_mesh_ and dtm_, which have to be the new
    // ones.
    action_slope_->setChecked(slope_shown);
    action_canopy_projection_->setChecked(canopy_shown);
    action_tree_height_->setChecked(trees_shown);
    // The old CHM was measured against the replaced grid, so it is computed again. Override
    // cursors stack in Qt, so the inner command's restore uncovers this command's wait cursor and
    // does not end it.
    if (had_chm)
        onCreateChm();
    updateSunlight();
    widget_dtm_->setExportEnabled(true);
    widget_dtm_->setExportCrs(exportCrsName(*dtm_));
    widget_chm_->setLengthUnit(lengthUnitSuffix(dtm_->crs));
    widget_chm_->setHeightUnit(height_unit);
    widget_sunlight_->setLengthUnit(lengthUnitSuffix(dtm_->crs));
    widget_dtm_->setStatus(tr("%1 of %2 ground points used.\n%3 x %4 cells: %5 interpolated, %6 filled.")
                               .arg(static_cast<qulonglong>(report.used_points))
                               .arg(static_cast<qulonglong>(report.ground_points))
                               .arg(dtm_->cols)
                               .arg(dtm_->rows)
                               .arg(static_cast<qulonglong>(report.interpolated))
                               .arg(static_cast<qulonglong>(report.filled)));
    return true;
}

// Switching off returns the mesh to its height colours, if it is still shown, and removes the
// legend either way. Switching on needs both mesh and grid, and unchecks the action again when the
// slope cannot be computed.
void MainWindow::onShowSlope(bool shown) {
    auto *mesh = isShown(dtm_mesh_) ? dynamic_cast<SurfaceMesh *>(dtm_mesh_) : nullptr;
    if (!shown) {
        if (mesh != nullptr)
            viewer_->colorizeMeshByHeight(mesh, false);
        viewer_->hideSlopeLegend();
        status_label_->setText(QStringLiteral("Ready"));
        return;
    }
    if (mesh == nullptr || dtm_ == nullptr) {
        // Unchecked before the text is written: where the change of state calls this slot again,
        // that call sets "Ready", and the reason has to come after it to stay readable.
        action_slope_->setChecked(false);
        status_label_->setText(QStringLiteral("The slope needs a DTM: create it in the DTM panel first"));
        return;
    }
    DtmGenerator::SlopeReport report;
    if (!DtmGenerator::add_slope(*dtm_, mesh, report)) {
        action_slope_->setChecked(false);
        status_label_->setText(QStringLiteral("The DTM is too small to have a slope"));
        return;
    }
    viewer_->colorizeMeshBySlope(mesh, report.min, report.max);
    const QString text = QStringLiteral("Slope of the DTM: mean %1 deg, range %2 to %3 deg")
                             .arg(report.mean, 0, 'f', 1)
                             .arg(static_cast<double>(report.min), 0, 'f', 1)
                             .arg(static_cast<double>(report.max), 0, 'f', 1);
    status_label_->setText(text);
    LOG(INFO) << text.toStdString();
}

void MainWindow::showReleasedCloud(Model *cloud) {
    if (!isShown(cloud) || cloud->renderer() == nullptr || cloud->renderer()->is_visible())
        return;
    // One cloud can serve the DTM and the voxels at once. Either user with its point cloud
    // switched off is enough to keep it hidden: a cloud the DTM has left stays hidden while it is
    // the voxels' source and the voxel panel hides it.
    const bool kept_hidden = (cloud == dtm_cloud_ && !widget_dtm_->isPointCloudShown()) ||
                             (cloud == voxel_cloud_ && !widget_octree_->isPointCloudShown());
    if (kept_hidden)
        return;
    cloud->renderer()->set_visible(true);
    viewer_->update();
}

void MainWindow::onShowDtmPointCloud(bool shown) {
    if (!isShown(dtm_cloud_) || dtm_cloud_->renderer() == nullptr)
        return;
    dtm_cloud_->renderer()->set_visible(shown);
    viewer_->update();
}

// The result says whether there is a message to show, not whether the export worked: a failed
// write also returns true, with its text in message. On false the message is untouched.
bool MainWindow::exportRaster(const DtmGrid &grid, const QString &caption, RasterFormat format, QString &message) {
    const bool ascii = format == RasterFormat::esri_ascii;
    const QString chosen = QFileDialog::getSaveFileName(this, caption, current_directory_,
                                                        ascii ? tr("Esri ASCII grid (*.asc)") : tr("GeoTIFF (*.tif)"));
    if (chosen.isEmpty())
        return false;
    const std::string name = chosen.toUtf8().toStdString();
    const std::string path = file_system::replace_extension(name, ascii ? "asc" : "tif");
    // The dialog asked about the name typed; a different file that the extension leads to is asked about here.
    const QString final_name = QString::fromStdString(path);
    // Typing plot.txt for an ASCII grid leads to plot.asc, which the file dialog never asked
    // about. No is the default button, and any answer but Yes cancels the export.
    if (path != name && QFileInfo::exists(final_name) &&
        QMessageBox::question(
            this, caption, tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(final_name).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;
    // The CRS lookup is the slow part of an export: once for the file, the label and the log.
    const ExportCrs crs(grid.crs);
    if (!(ascii ? DtmExport::save_esri_ascii(grid, crs, path) : DtmExport::save_geotiff(grid, crs, path))) {
        message = tr("Could not write the file.");
        return true;
    }
    message = tr("Exported.");
    // A grid without a CRS is still a successful export to the panel; the system assumed for it is
    // named in the log alone.
    if (grid.crs.empty()) {
        LOG(WARNING) << "The source point cloud states no coordinate reference system: " << path
                     << " is written in EPSG:28992 (Amersfoort / RD New)";
        return true;
    }
    const std::string label = exportCrsName(grid, crs).toStdString();
    if (crs.writes(format)) {
        LOG(INFO) << path << " is written in " << label;
        return true;
    }
    message = tr("Exported without a coordinate reference system.");
    // This format cannot state the CRS, so the other one is tested too. If neither can and the CRS
    // has no name, the source records are the cause; otherwise the limit lies with the chosen
    // format, and the warning names what is lost.
    if (!crs.writes(ascii ? RasterFormat::geotiff : RasterFormat::esri_ascii) && crs.name().empty())
        LOG(WARNING) << path << " is written without a coordinate reference system: the coordinate system "
                     << "records of the source point cloud define none";
    else if (ascii)
        LOG(WARNING) << path << " is written without a projection file: there is no well-known text of " << label;
    else
        LOG(WARNING) << path << " is written without GeoTIFF keys: none that a GeoTIFF holds state " << label;
    return true;
}

// Without a DTM no dialog opens, and after a cancelled one the panel keeps its previous status.
void MainWindow::onExportDtmAscii() {
    QString message;
    if (dtm_ != nullptr && exportRaster(*dtm_, tr("Export the DTM"), RasterFormat::esri_ascii, message))
        widget_dtm_->setStatus(message);
}

void MainWindow::onExportDtmGeoTiff() {
    QString message;
    if (dtm_ != nullptr && exportRaster(*dtm_, tr("Export the DTM"), RasterFormat::geotiff, message))
        widget_dtm_->setStatus(message);
}

// The CHM goes through the same export as the DTM, with its own grid and CRS; the outcome is
// reported in the CHM panel.
void MainWindow::onExportChmAscii() {
    QString message;
    if (chm_ != nullptr && exportRaster(*chm_, tr("Export the CHM"), RasterFormat::esri_ascii, message))
        widget_chm_->setStatus(message);
}

void MainWindow::onExportChmGeoTiff() {
    QString message;
    if (chm_ != nullptr && exportRaster(*chm_, tr("Export the CHM"), RasterFormat::geotiff, message))
        widget_chm_->setStatus(message);
}

} // namespace tq
