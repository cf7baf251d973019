/*
 * Shows and hides two measurements of the trees in dtm_cloud_: their heights and the areas of
 * their crowns. Both slots take the same path: they check that cloud and DTM are there, compute
 * into local results, hand these to a display, and write a summary to the status label and the
 * log. When a check or the computation fails, the slot unchecks its own action and shows the
 * reason.
 */
#include "mainwindow.h"

#include <vector>

#include <QAction>
#include <QLabel>

#include <pcd_algorithm/canopy_projection.h>
#include <pcd_algorithm/tree_height.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/util/logging.h>

#include "canopy/canopy_projection_display.h"
#include "canopy/tree_height_display.h"
#include "crs_units.h"
#include "viewer/glviewer.h"

namespace tq {

void MainWindow::onShowTreeHeight(bool shown) {
    if (!shown) {
        tree_height_display_->clear();
        status_label_->setText(QStringLiteral("Ready"));
        return;
    }
    // The cast is tried only once isShown has accepted the model; a refusal and a model of another
    // kind both end as null, which the next check turns away.
    auto *cloud = isShown(dtm_cloud_) ? dynamic_cast<PointCloud *>(dtm_cloud_) : nullptr;
    if (!isShown(dtm_mesh_) || cloud == nullptr || dtm_ == nullptr) {
        // Unchecked before the reason is written: should this call the slot again with false, that
        // call sets "Ready", which would otherwise replace the reason.
        action_tree_height_->setChecked(false);
        status_label_->setText(QStringLiteral("The tree height needs a DTM: create it in the DTM panel first"));
        return;
    }
    std::vector<TreeHeight::Tree> trees;
    TreeHeight::Report report;
    std::string error;
    if (!TreeHeight::compute(cloud, *dtm_, trees, report, error)) {
        action_tree_height_->setChecked(false);
        status_label_->setText(QString::fromStdString(error));
        return;
    }
    tree_height_display_->show(trees);
    const QString unit = heightUnitSuffix(dtm_->crs);
    // One arg fills both places of %5, so the unit follows the mean and the range. With 12 trees,
    // heights 18.4, 9.2 and 25.0 and the unit " m" the text is "12 trees: mean height 18.4 m,
    // range 9.2 to 25.0 m".
    QString text = QStringLiteral("%1 trees: mean height %2%5, range %3 to %4%5")
                       .arg(static_cast<qulonglong>(trees.size()))
                       .arg(static_cast<double>(report.mean_height), 0, 'f', 1)
                       .arg(static_cast<double>(report.min_height), 0, 'f', 1)
                       .arg(static_cast<double>(report.max_height), 0, 'f', 1)
                       .arg(unit);
    if (report.above_holes != 0)
        text += QStringLiteral(", %1 above holes of the DTM left out").arg(static_cast<qulonglong>(report.above_holes));
    status_label_->setText(text);
    LOG(INFO) << text.toStdString();
}

void MainWindow::onShowCanopyProjection(bool shown) {
    if (!shown) {
        canopy_projection_display_->clear();
        status_label_->setText(QStringLiteral("Ready"));
        return;
    }
    auto *cloud = isShown(dtm_cloud_) ? dynamic_cast<PointCloud *>(dtm_cloud_) : nullptr;
    if (!isShown(dtm_mesh_) || cloud == nullptr || dtm_ == nullptr) {
        // The same order as for the tree height: first the action, then the reason, so that the
        // reason is the last text set.
        action_canopy_projection_->setChecked(false);
        status_label_->setText(
            QStringLiteral("The canopy projected area needs a DTM: create it in the DTM panel first"));
        return;
    }
    std::vector<CanopyProjection::Crown> crowns;
    CanopyProjection::Report report;
    std::string error;
    // The crowns come from the cloud alone; the DTM is needed afterwards, for the display and for
    // the unit of the areas.
    if (!CanopyProjection::compute(cloud, crowns, report, error)) {
        action_canopy_projection_->setChecked(false);
        status_label_->setText(QString::fromStdString(error));
        return;
    }
    canopy_projection_display_->show(crowns, *dtm_);
    // A zero extent (collinear tree points) gives a share of 0, not inf or nan.
    const QString unit = areaUnitSuffix(dtm_->crs, false);
    const QString text = QStringLiteral("%1 trees: canopy cover %2%5 (%3%), sum of the crowns %4%5")
                             .arg(static_cast<qulonglong>(crowns.size()))
                             .arg(report.cover_area, 0, 'f', 1)
                             .arg(CanopyProjection::cover_percentage(report), 0, 'f', 1)
                             .arg(report.crowns_area, 0, 'f', 1)
                             .arg(unit);
    status_label_->setText(text);
    LOG(INFO) << text.toStdString();
}

} // namespace tq
