#include "mainwindow.h"

#include <algorithm>

#include <QAbstractSpinBox>
#include <QAction>
#include <QColor>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QIcon>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>

#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>

#include "canopy/canopy_projection_display.h"
#include "canopy/chm_display.h"
#include "canopy/tree_height_display.h"
#include "crs_units.h"
#include "mainwindow_form.h"
#include "viewer/glviewer.h"
#include "widget_chm.h"
#include "widget_dtm.h"
#include "widget_octree.h"
#include "widget_sunlight.h"

namespace tq {

namespace {

// A checkable, unchecked action of the forest tool bar.
QAction *addForestAction(QToolBar *tool_bar, const char *icon, const QString &text, const QString &tool_tip,
                         const char *object_name) {
    QAction *action = tool_bar->addAction(QIcon(QString::fromLatin1(icon)), text);
    action->setObjectName(QString::fromLatin1(object_name));
    action->setToolTip(tool_tip);
    action->setCheckable(true);
    return action;
}

// In a scrolling dock the wheel scrolls the dock; a box or list takes it only once it has the focus, so
// scrolling past a box never changes its value.
class WheelToScroll : public QObject {
public:
    explicit WheelToScroll(QScrollArea *scroll) : QObject(scroll), scroll_(scroll) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() != QEvent::Wheel || widget == nullptr || widget->hasFocus())
            return false;
        QCoreApplication::sendEvent(scroll_->verticalScrollBar(), event);
        return true;
    }

private:
    QScrollArea *scroll_;
};

} // namespace

// The forest docks, in the order of their builders: Sun Direction (built here, first), Roaming, DTM (which
// makes the forest tool bar and builds the CHM dock from inside), Octree, Wind, Sunlight. A builder makes
// its panel and dock with addForestDock, places the toggle (Sun Direction and Roaming: the view tool bar
// and the Options menu, in front of Background Color; the others: the forest tool bar, in builder order)
// and then makes its connections. Reactions to one signal run in the order they were connected.
void MainWindow::createDockWidgets() {
    createDockWidgetSunDirection();
    createDockWidgetRoaming();
    createDockWidgetDtm();
    createDockWidgetOctree();
    createDockWidgetWind();
    createDockWidgetSunlight();
}

QDockWidget *MainWindow::addForestDock(QWidget *panel, const QString &title, const char *object_name,
                                       const QColor &color, const char *icon, const QString &tool_tip) {
    auto *dock = new QDockWidget(title, this);
    dock->setObjectName(QString::fromLatin1(object_name));
    // Scrolls when docks stacked in one column are taller than the screen, so no control is out of reach.
    auto *scroll = new QScrollArea(dock);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(panel);
    auto *wheel = new WheelToScroll(scroll);
    const QList<QWidget *> boxes = panel->findChildren<QWidget *>();
    for (QWidget *box : boxes)
        if (qobject_cast<QAbstractSpinBox *>(box) != nullptr || qobject_cast<QComboBox *>(box) != nullptr) {
            box->setFocusPolicy(Qt::StrongFocus);
            box->installEventFilter(wheel);
        }
    // Never narrower than the panel: only the height scrolls.
    scroll->setMinimumWidth(panel->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    dock->setWidget(scroll);
    addDockWidget(Qt::RightDockWidgetArea, dock);
    styleDockWidget(dock, color);
    dock->hide();
    QAction *toggle = dock->toggleViewAction();
    toggle->setIcon(QIcon(QString::fromLatin1(icon)));
    toggle->setToolTip(tool_tip);
    return dock;
}

CoordinateSystem MainWindow::sourceCrs() const {
    CoordinateSystem crs;
    if (const PointCloud *cloud = sourcePointCloud())
        crs_of(*cloud, crs);
    return crs;
}

PointCloud *MainWindow::sourcePointCloud() const {
    if (auto *cloud = dynamic_cast<PointCloud *>(viewer_->currentModel()))
        return cloud;
    const std::vector<Model *> &models = viewer_->models();
    for (auto it = models.rbegin(); it != models.rend(); ++it)
        if (auto *cloud = dynamic_cast<PointCloud *>(*it))
            return cloud;
    return nullptr;
}

bool MainWindow::isShown(const Model *model) const {
    const std::vector<Model *> &models = viewer_->models();
    return model != nullptr && std::find(models.begin(), models.end(), model) != models.end();
}

void MainWindow::onModelAboutToBeDeleted(Model *model) {
    if (dtm_mesh_ == model)
        dtm_mesh_ = nullptr;
    if (dtm_cloud_ == model)
        dtm_cloud_ = nullptr;
    if (voxel_cloud_ == model)
        voxel_cloud_ = nullptr;
}

void MainWindow::createDockWidgetDtm() {
    widget_dtm_ = new WidgetDtm(this);
    dock_dtm_ = addForestDock(widget_dtm_, tr("DTM"), "dockWidgetDtm", QColor(170, 208, 245), ":/images/grid.png",
                              tr("Create a DTM from the ground points (class 2)"));

    forest_tool_bar_ = addToolBar(tr("DT_Quellmoor"));
    forest_tool_bar_->setObjectName(QStringLiteral("toolbarDTQuellmoor"));
    forest_tool_bar_->setIconSize(ui_->toolbarView->iconSize());
    forest_tool_bar_->addAction(dock_dtm_->toggleViewAction());

    action_slope_ = addForestAction(forest_tool_bar_, ":/images/slope.png", tr("Slope"),
                                    tr("Compute the slope of the terrain and color the DTM by it"), "actionSlope");
    connect(action_slope_, &QAction::toggled, this, &MainWindow::onShowSlope);
    connect(viewer_, &GLViewer::currentModelChanged, this, [this] {
        if (isShown(dtm_mesh_))
            return;
        action_slope_->setChecked(false);
        viewer_->hideHeightLegend();
    });

    canopy_projection_display_ = std::make_unique<CanopyProjectionDisplay>(viewer_);
    action_canopy_projection_ = addForestAction(
        forest_tool_bar_, ":/images/canopy_projection.png", tr("Canopy projected area"),
        tr("Show or hide the canopy projected area of each tree on the DTM"), "actionCanopyProjection");
    connect(action_canopy_projection_, &QAction::toggled, this, &MainWindow::onShowCanopyProjection);
    connect(viewer_, &GLViewer::currentModelChanged, this, [this] {
        if (!isShown(dtm_mesh_) || !isShown(dtm_cloud_))
            action_canopy_projection_->setChecked(false);
    });

    tree_height_display_ = std::make_unique<TreeHeightDisplay>(viewer_);
    action_tree_height_ =
        addForestAction(forest_tool_bar_, ":/images/tree_height.png", tr("Tree height"),
                        tr("Show or hide the height of each tree above the DTM"), "actionTreeHeight");
    connect(action_tree_height_, &QAction::toggled, this, &MainWindow::onShowTreeHeight);
    connect(viewer_, &GLViewer::currentModelChanged, this, [this] {
        if (!isShown(dtm_mesh_) || !isShown(dtm_cloud_))
            action_tree_height_->setChecked(false);
    });

    createDockWidgetChm();

    action_non_ground_points_ = addForestAction(
        forest_tool_bar_, ":/images/non_ground_points.png", tr("Non-ground points"),
        tr("Switch between all the points except the ground points (class 2), and only the DTM"),
        "actionNonGroundPoints");
    connect(action_non_ground_points_, &QAction::toggled, this, [this](bool on) {
        viewer_->setGroundPointsHidden(on);
        widget_dtm_->setPointCloudShown(on || !isShown(dtm_mesh_));
    });

    // The panels' distances and heights are in the units of the coordinates they apply to: the source cloud's,
    // and for the CHM and the shadow cells those of the DTM once there is one. The scale bar measures the scene
    // in the source's. The panels of later docks exist before any model does.
    connect(viewer_, &GLViewer::currentModelChanged, this, [this] {
        const CoordinateSystem crs = sourceCrs();
        const QString suffix = lengthUnitSuffix(crs);
        widget_dtm_->setLengthUnit(suffix);
        widget_octree_->setLengthUnit(suffix);
        viewer_->setLengthUnit(suffix.trimmed().toStdString());
        if (dtm_ == nullptr) {
            widget_chm_->setLengthUnit(suffix);
            widget_chm_->setHeightUnit(heightUnitSuffix(crs));
            widget_sunlight_->setLengthUnit(suffix);
        }
    });

    connect(widget_dtm_, &WidgetDtm::createRequested, this, &MainWindow::onCreateDtm);
    connect(widget_dtm_, &WidgetDtm::pointCloudShown, this, &MainWindow::onShowDtmPointCloud);
    connect(widget_dtm_, &WidgetDtm::exportAsciiRequested, this, &MainWindow::onExportDtmAscii);
    connect(widget_dtm_, &WidgetDtm::exportGeoTiffRequested, this, &MainWindow::onExportDtmGeoTiff);
}

void MainWindow::createDockWidgetChm() {
    widget_chm_ = new WidgetChm(this);
    dock_chm_ = addForestDock(widget_chm_, tr("CHM"), "dockWidgetChm", QColor(186, 228, 170),
                              ":/images/canopy_height_model.png",
                              tr("Create a Canopy Height Model: a raster of the height of the canopy above the DTM. "
                                 "Click again to hide it."));
    action_chm_ = dock_chm_->toggleViewAction();
    forest_tool_bar_->addAction(action_chm_);
    chm_display_ = std::make_unique<ChmDisplay>(viewer_);

    connect(widget_chm_, &WidgetChm::createRequested, this, &MainWindow::onCreateChm);
    connect(action_chm_, &QAction::toggled, this, &MainWindow::updateChmDisplay);
    connect(widget_chm_, &WidgetChm::rasterShown, this, &MainWindow::updateChmDisplay);
    connect(widget_chm_, &WidgetChm::colormapChanged, this, &MainWindow::updateChmDisplay);
    connect(widget_chm_, &WidgetChm::exportAsciiRequested, this, &MainWindow::onExportChmAscii);
    connect(widget_chm_, &WidgetChm::exportGeoTiffRequested, this, &MainWindow::onExportChmGeoTiff);
    connect(viewer_, &GLViewer::currentModelChanged, this, [this] {
        if (chm_ != nullptr && (!isShown(dtm_mesh_) || !isShown(dtm_cloud_)))
            discardChm();
    });
}

} // namespace tq
