/*
 * Computes the canopy height model (CHM) from the DTM and its source cloud, and draws it with a
 * legend whose colours run up to the highest canopy value. Creation stores the grid and that
 * height, then calls the display update, which shows raster and legend together or removes both.
 * Nothing can be made before a DTM exists, and discarding the CHM leaves the DTM alone.
 */
#include "mainwindow.h"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QLabel>

#include <pcd_algorithm/chm_generator.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

#include "canopy/chm_display.h"
#include "crs_units.h"
#include "viewer/glviewer.h"
#include "widget_chm.h"
#include "widget_dtm.h"

namespace tq {

bool MainWindow::hasDtmModels() const {
    return isShown(dtm_mesh_) && isShown(dtm_cloud_) && dtm_ != nullptr;
}

void MainWindow::onCreateChm() {
    const QString no_dtm = tr("The CHM needs a DTM: create it in the DTM panel first.");
    if (!hasDtmModels()) {
        widget_chm_->setStatus(no_dtm);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_label_->setText(QStringLiteral("Creating the CHM..."));
    // Clicks and keys wait until the command has ended: none can start it again. The DTM's models are looked
    // at again afterwards, as the events may have removed one.
    processOperationEvents(QEventLoop::ExcludeUserInputEvents);

    // Filled apart from chm_, so a failed run leaves the previous CHM, its display and its export
    // as they were.
    auto grid = std::make_unique<DtmGrid>();
    ChmGenerator::Report report;
    // Preset because generate() is not called when the cloud is null, and the panel would then
    // show an empty message.
    std::string error = no_dtm.toStdString();
    auto *cloud = hasDtmModels() ? dynamic_cast<PointCloud *>(dtm_cloud_) : nullptr;
    if (cloud != nullptr && ChmGenerator::generate(cloud, *dtm_, widget_chm_->options(), *grid, report, error)) {
        chm_ = std::move(grid);
        // Set before the display update, which scales colours and legend by it.
        chm_max_height_ = report.max_height;
        updateChmDisplay();
        widget_chm_->setExportEnabled(true);
        widget_chm_->setExportCrs(exportCrsName(*chm_));
        // Share of all cells that hold canopy: 300 of 1200 give 25.0. A grid without cells gives 0
        // instead of a division by zero.
        const double cover = report.cells > 0 ? static_cast<double>(report.canopy_cells) * 100.0 /
                                                    static_cast<double>(report.cells)
                                              : 0.0;
        const QString unit = heightUnitSuffix(chm_->crs);
        QString text = tr("%1 x %2 cells from %3 points.\nCanopy cover %4%, mean height %5%7, highest %6%7.")
                           .arg(chm_->cols)
                           .arg(chm_->rows)
                           .arg(static_cast<qulonglong>(report.points))
                           .arg(cover, 0, 'f', 1)
                           .arg(static_cast<double>(report.mean_height), 0, 'f', 1)
                           .arg(static_cast<double>(report.max_height), 0, 'f', 1)
                           .arg(unit);
        if (report.points_above_holes != 0)
            text += tr("\n%1 points above holes of the DTM left out.")
                        .arg(static_cast<qulonglong>(report.points_above_holes));
        widget_chm_->setStatus(text);
        LOG(INFO) << text.toStdString();
    } else {
        widget_chm_->setStatus(QString::fromStdString(error));
    }
    status_label_->setText(QStringLiteral("Ready"));
    QApplication::restoreOverrideCursor();
}

void MainWindow::updateChmDisplay() {
    if (chm_ == nullptr || dtm_ == nullptr)
        return;
    const bool wanted = action_chm_->isChecked() && widget_chm_->isRasterShown();
    const std::string colormap = widget_chm_->colormap().toStdString();
    // A raster that is wanted but cannot be shown takes the same way out as an unwanted one, so no
    // legend stays without its raster.
    if (wanted && chm_display_->show(*chm_, *dtm_, GLViewer::colormapFile(colormap), chm_max_height_)) {
        viewer_->showChmLegend(colormap, chm_max_height_);
        return;
    }
    chm_display_->clear();
    viewer_->hideChmLegend();
}

void MainWindow::discardChm() {
    chm_display_->clear();
    viewer_->hideChmLegend();
    // With no grid, updateChmDisplay() returns at once, so the old maximum height is not used
    // again.
    chm_.reset();
    widget_chm_->setExportEnabled(false);
    widget_chm_->setStatus(tr("The DTM of the CHM is gone."));
}

} // namespace tq
