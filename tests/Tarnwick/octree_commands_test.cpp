// The Octree panel and the voxel commands: the voxels reach the display, the tree wind, the particles and the
// roamer, and a clear takes them away again; failures keep what was there.

// GLEW before any Qt OpenGL header.
#include "wind_test_support.h"

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QtTest>

#include <pcd_algorithm/canopy_shadow.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <pcd_algorithm/tree_wind.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/renderer.h>

#include "forest_test_support.h"
#include "roaming/roamer.h"
#include "voxels/voxel_display.h"
#include "widget_octree.h"
#include "wind/wind_particles.h"

using namespace tav_test;

namespace {

QString octreeMessage(const QWidget *window) {
    return part<QLabel>(window, "labelOctreeMessage")->text();
}

void createVoxels(const QWidget *window) {
    part<QPushButton>(window, "buttonCreateVoxels")->click();
}

void clearVoxels(const QWidget *window) {
    part<QPushButton>(window, "buttonClearVoxels")->click();
}

// A plot of 20 x 20 ground points with two trees, stored 1000, 2000, 50 m from its real place.
tq::PointCloud *showPlot(tq::MainWindow *window) {
    auto cloud = slopedCloud("plot", 20, 2, 2);
    tq::set_translation(*cloud, tq::Vec3d(1000.0, 2000.0, 50.0));
    return show(window, std::move(cloud));
}

} // namespace

class OctreeCommandsTest : public WindowTest {
    Q_OBJECT

    static std::size_t displayedVoxels(tq::MainWindow &window) {
        return window.viewer()->voxelDisplay()->voxels().size();
    }

private slots:
    // The Octree dock sits between the CHM and Wind docks; its toggle follows "Non-ground points".
    void theDockAndItsToggleTakeTheirPlaces() {
        auto window = startWindow();
        QStringList docks;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (window->dockWidgetArea(dock) == Qt::RightDockWidgetArea) {
                QVERIFY(dock->isHidden());
                docks << dock->objectName();
            }
        const int octree = docks.indexOf(QStringLiteral("dockWidgetOctree"));
        QVERIFY(octree > 0 && octree + 1 < docks.size());
        QCOMPARE(docks[octree - 1], QStringLiteral("dockWidgetChm"));
        QCOMPARE(docks[octree + 1], QStringLiteral("dockWidgetWind"));

        QStringList actions;
        for (QAction *action : part<QToolBar>(window.get(), "toolbarDTQuellmoor")->actions()) {
            QVERIFY(!action->isChecked());
            actions << action->text();
        }
        QCOMPARE(actions, QStringList({"DTM", "Slope", "Canopy projected area", "Tree height", "CHM",
                                       "Non-ground points", "Octree", "Wind", "Air flow", "Sunlight"}));
        QAction *toggle = part<QDockWidget>(window.get(), "dockWidgetOctree")->toggleViewAction();
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show the point cloud as the voxels of an octree"));
    }

    void createAndClearReachEveryReceiver() {
        auto window = startWindow();
        tq::PointCloud *cloud = showPlot(window.get());
        std::vector<tq::PointCloudVoxelizer::Voxel> voxels;
        tq::PointCloudVoxelizer::Report report;
        std::string error;
        QVERIFY(tq::PointCloudVoxelizer::voxelize(cloud, tq::PointCloudVoxelizer::Options(), voxels, report, error));

        createVoxels(window.get());
        QCOMPARE(octreeMessage(window.get()), QStringLiteral("2 trees (16 points).\n%1 voxels of %2 m (level 6).")
                                                  .arg(voxels.size())
                                                  .arg(report.voxel_size, 0, 'f', 3));
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        tq::VoxelDisplay *display = window->viewer()->voxelDisplay();
        tq::WindParticles *particles = window->viewer()->windParticles();
        QCOMPARE(displayedVoxels(*window), voxels.size());
        QCOMPARE(display->mode(), 1);
        QCOMPARE(display->cubeSize(), 1.0f);
        QCOMPARE(display->voxelSize(), static_cast<float>(report.voxel_size));
        QCOMPARE(window->tree_wind_->trees.size(), std::size_t(2));
        QCOMPARE(particles->field.voxels.size(), voxels.size());
        QCOMPARE(particles->trees.size(), std::size_t(2));
        QCOMPARE(window->viewer()->roamer()->voxels().size(), voxels.size());
        QVERIFY(window->canopy_shadow_->has_voxels());
        QVERIFY(window->has_voxels_);
        QVERIFY(window->voxel_cloud_ == cloud);
        QCOMPARE(window->voxel_translation_, tq::Vec3d(1000.0, 2000.0, 50.0));

        // "Show point cloud" unticked hides the source; ticking shows it without touching the voxels.
        QVERIFY(!cloud->renderer()->is_visible());
        auto *show_cloud = part<QCheckBox>(window.get(), "checkOctreeShowPointCloud");
        show_cloud->setChecked(true);
        QVERIFY(cloud->renderer()->is_visible());
        QCOMPARE(displayedVoxels(*window), voxels.size());
        show_cloud->setChecked(false);

        // A display change reaches the display at once.
        part<QComboBox>(window.get(), "comboOctreeMode")->setCurrentIndex(3);
        part<QDoubleSpinBox>(window.get(), "spinOctreeCubeSize")->setValue(50.0);
        QCOMPARE(display->mode(), 3);
        QCOMPARE(display->cubeSize(), 0.5f);

        clearVoxels(window.get());
        QCOMPARE(displayedVoxels(*window), std::size_t(0));
        QVERIFY(particles->field.voxels.empty());
        QVERIFY(particles->trees.empty());
        QVERIFY(window->viewer()->roamer()->voxels().empty());
        QVERIFY(!window->canopy_shadow_->has_voxels());
        QVERIFY(!window->has_voxels_);
        QVERIFY(window->voxel_cloud_ == nullptr);
        QVERIFY(cloud->renderer()->is_visible());
        QVERIFY(octreeMessage(window.get()).isEmpty());
        QCOMPARE(window->voxel_translation_, tq::Vec3d(1000.0, 2000.0, 50.0));

        // A second clear changes no visibility; hiding the dock clears too.
        cloud->renderer()->set_visible(false);
        clearVoxels(window.get());
        QVERIFY(!cloud->renderer()->is_visible());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *dock = part<QDockWidget>(window.get(), "dockWidgetOctree");
        dock->show();
        createVoxels(window.get());
        QVERIFY(window->has_voxels_);
        dock->hide();
        QVERIFY(!window->has_voxels_);
        QCOMPARE(displayedVoxels(*window), std::size_t(0));
    }

    void failuresKeepWhatWasThere() {
        auto window = startWindow();
        createVoxels(window.get());
        QCOMPARE(octreeMessage(window.get()), QStringLiteral("Open a point cloud first."));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // A cloud that leaves the viewer while the command shows its status text is not analysed.
        tq::PointCloud *leaving = showPlot(window.get());
        window->findChild<WidgetOctree *>()->setStatus(QString());
        QTimer::singleShot(0, window.get(), [&] { window->viewer()->deleteModel(leaving); });
        createVoxels(window.get());
        QCOMPARE(octreeMessage(window.get()), QStringLiteral("Open a point cloud first."));
        QVERIFY(!window->has_voxels_);
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));

        // A cloud without trees: the voxelizer's sentence; the voxels of the plot stay everywhere.
        tq::PointCloud *plot = showPlot(window.get());
        createVoxels(window.get());
        const std::size_t count = displayedVoxels(*window);
        QVERIFY(count > 0);
        show(window.get(), slopedCloud("ground", 8, 2));
        createVoxels(window.get());
        QCOMPARE(octreeMessage(window.get()), QStringLiteral("The point cloud has no tree points (class 3)."));
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(displayedVoxels(*window), count);
        QVERIFY(window->has_voxels_);
        QVERIFY(window->voxel_cloud_ == plot);

        // Deleting the source keeps the voxels; "Show point cloud" then does nothing.
        window->viewer()->deleteModel(plot);
        QVERIFY(window->voxel_cloud_ == nullptr);
        QCOMPARE(displayedVoxels(*window), count);
        part<QCheckBox>(window.get(), "checkOctreeShowPointCloud")->setChecked(true);
        QVERIFY(window->has_voxels_);
    }

    // Clearing leaves the source hidden when it is also the DTM's source and the DTM panel keeps it hidden.
    void clearingRespectsTheDtmPanel() {
        auto window = startWindow(true);
        tq::PointCloud *cloud = showPlot(window.get());
        createDtm(window.get());
        QVERIFY(!cloud->renderer()->is_visible());
        createVoxels(window.get());
        QVERIFY(window->voxel_cloud_ == window->dtm_cloud_);
        clearVoxels(window.get());
        QVERIFY(!cloud->renderer()->is_visible());
    }

    // Voxels of a second cloud leave the first cloud's visibility as it was; a new DTM of another cloud shows
    // its previous source again, unless the voxels keep that one hidden.
    void aNewDtmShowsItsPreviousSourceUnlessTheVoxelsHideIt() {
        auto window = startWindow(true);
        tq::PointCloud *first = showPlot(window.get());
        createVoxels(window.get());
        QVERIFY(!first->renderer()->is_visible());
        tq::PointCloud *second = showPlot(window.get());
        createVoxels(window.get());
        QVERIFY(window->voxel_cloud_ == second);
        QVERIFY(!first->renderer()->is_visible());
        QVERIFY(!second->renderer()->is_visible());

        // The first as the DTM's source: a DTM of the second, the voxels' source, shows the first again.
        tq::GLViewer *viewer = window->viewer();
        makeCurrent(viewer, first);
        createDtm(window.get());
        QVERIFY(window->dtm_cloud_ == first);
        QVERIFY(!first->renderer()->is_visible());
        makeCurrent(viewer, second);
        createDtm(window.get());
        QVERIFY(window->dtm_cloud_ == second);
        QVERIFY(first->renderer()->is_visible());

        // A DTM of the first then leaves the second hidden, for the voxels.
        makeCurrent(viewer, first);
        createDtm(window.get());
        QVERIFY(window->dtm_cloud_ == first);
        QVERIFY(!second->renderer()->is_visible());
        QVERIFY(!first->renderer()->is_visible());
    }

    // The wind's leans reach the display on each tick; stopping the wind stands the trees upright.
    void theWindLeansTheDisplayedTrees() {
        auto window = startWindow();
        showPlot(window.get());
        createVoxels(window.get());
        tq::VoxelDisplay *display = window->viewer()->voxelDisplay();
        part<QPushButton>(window.get(), "gustButton")->click();
        QVERIFY(window->wind_timer_->isActive());
        window->tree_wind_->trees[1].lean_x = 0.5;
        window->onWindTick();
        QCOMPARE(display->leans().size(), std::size_t(2));
        QVERIFY(display->leans()[1][0] > 0.1f);
        QCOMPARE(display->leans()[1][0], window->tree_wind_->leans[1][0]);

        clearVoxels(window.get());
        QVERIFY(!window->wind_timer_->isActive());
        for (const tq::Vec3f &lean : display->leans()) {
            QCOMPARE(lean[0], 0.0f);
            QCOMPARE(lean[1], 0.0f);
        }
    }

    void settingsRestoreThePanelAndTheDisplay_data() {
        QTest::addColumn<int>("storedMode");
        QTest::addColumn<double>("storedCubeSize");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("cubeSize");
        QTest::newRow("points at half size") << 3 << 50.0 << 3 << 0.5f;
        QTest::newRow("out of range") << 9 << 500.0 << 3 << 1.0f;
        QTest::newRow("below range") << -2 << 1.0 << 0 << 0.1f;
    }

    void settingsRestoreThePanelAndTheDisplay() {
        QFETCH(int, storedMode);
        QFETCH(double, storedCubeSize);
        QFETCH(int, mode);
        QFETCH(float, cubeSize);
        {
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            settings.setValue(QStringLiteral("octreeUseLevel"), false);
            settings.setValue(QStringLiteral("octreeLevel"), 4);
            settings.setValue(QStringLiteral("octreeVoxelSize"), 0.3);
            settings.setValue(QStringLiteral("octreeMode"), storedMode);
            settings.setValue(QStringLiteral("octreeCubeSize"), storedCubeSize);
        }
        auto window = startWindow();
        const tq::VoxelDisplay *display = window->viewer()->voxelDisplay();
        QCOMPARE(display->mode(), mode);
        QVERIFY(std::abs(display->cubeSize() - cubeSize) < 1e-6f);
        const auto *panel = window->findChild<WidgetOctree *>();
        const tq::PointCloudVoxelizer::Options options = panel->options();
        QVERIFY(!options.use_level);
        QCOMPARE(options.level, 4);
        QCOMPARE(options.voxel_size, 0.3);
        QVERIFY(!part<QSpinBox>(window.get(), "spinOctreeLevel")->isEnabled());
        QVERIFY(part<QDoubleSpinBox>(window.get(), "spinOctreeVoxelSize")->isEnabled());

        // Written at close, read back the same.
        window->close();
        QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
        QCOMPARE(settings.value(QStringLiteral("octreeUseLevel")).toBool(), false);
        QCOMPARE(settings.value(QStringLiteral("octreeMode")).toInt(), mode);
        QCOMPARE(qRound(settings.value(QStringLiteral("octreeCubeSize")).toDouble()), qRound(cubeSize * 100.0f));
    }
};

TAV_REGISTER_QTEST(OctreeCommandsTest);
#include "octree_commands_test.moc"
