// The Sunlight panel and the shadows of the main window: the options, the direction kept in step with the Sun
// Direction panel and the viewer, the shadows cast for the DTM and the voxels and what stops them, casting at
// every sun direction, and shadows asked for before the view has an OpenGL context.

#include <cmath>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QToolBar>
#include <QtTest>

#include <pcd_algorithm/canopy_shadow.h>
#include <tavmar/renderer/drawable.h>

#include "forest_test_support.h"
#include "test_support.h"
#include "viewer/glviewer.h"
#include "widget_sky_dial.h"
#include "widget_sun_direction.h"
#include "widget_sunlight.h"

using namespace tav_test;

namespace {

using Voxel = tq::PointCloudVoxelizer::Voxel;

// A column of unit voxels 6 m high standing on the sloped test terrain (z = 0.5 x + 2) at (x, y).
std::vector<Voxel> column(float x, float y) {
    std::vector<Voxel> voxels;
    for (int k = 0; k < 6; ++k) {
        Voxel voxel;
        voxel.center = tq::Vec3f(x, y, 0.5f * x + 2.5f + static_cast<float>(k));
        voxels.push_back(voxel);
    }
    return voxels;
}

// A left press, or a move with the left button held, on a 200 x 200 dial (centre (100, 100), radius 82) at
// the direction's place.
void pickOn(WidgetSkyDial *dial, double azimuth, double elevation, bool move = false) {
    dial->resize(200, 200);
    const double a = azimuth * 0.017453292519943295;
    const double r = (90.0 - elevation) * 82.0 / 90.0;
    const QPointF at(100.0 + r * std::sin(a), 100.0 - r * std::cos(a));
    QMouseEvent event(move ? QEvent::MouseMove : QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(dial, &event);
}

tq::Vec3f sunVector(double azimuth, double elevation) {
    const double a = azimuth * 0.017453292519943295, e = elevation * 0.017453292519943295;
    return tq::Vec3f(static_cast<float>(std::sin(a) * std::cos(e)), static_cast<float>(std::cos(a) * std::cos(e)),
                     static_cast<float>(std::sin(e)));
}

bool near(const tq::Vec3f &a, const tq::Vec3f &b) {
    return (a - b).length() < 1e-5f;
}

bool sameGrid(const tq::DtmGrid &a, const tq::DtmGrid &b) {
    if (a.cols != b.cols || a.rows != b.rows || a.heights.size() != b.heights.size())
        return false;
    for (std::size_t i = 0; i < a.heights.size(); ++i)
        if (!(a.heights[i] == b.heights[i] || (std::isnan(a.heights[i]) && std::isnan(b.heights[i]))))
            return false;
    return true;
}

QString sunlightMessage(const QWidget *window) {
    return part<QLabel>(window, "labelSunlightMessage")->text();
}

const tq::Drawable *shadowDrawable(const tq::GLViewer *viewer) {
    for (const tq::Drawable *drawable : viewer->drawables())
        if (drawable->name() == "canopy shadows")
            return drawable;
    return nullptr;
}

const QString kNeedBoth = QStringLiteral("The shadows need a DTM (DTM panel) and voxels (Octree panel).");

} // namespace

class SunlightTest : public WindowTest {
    Q_OBJECT

    // What the voxel command hands to the shadows.
    static void handVoxels(tq::MainWindow &window, const std::vector<Voxel> &voxels,
                           const tq::Vec3d &translation = tq::Vec3d(0.0, 0.0, 0.0)) {
        window.canopy_shadow_->set_voxels(voxels, 1.0f);
        window.voxel_translation_ = translation;
        window.has_voxels_ = true;
        window.updateSunlight();
    }

    // A terrain of 24 x 24 m with its DTM made through the panel.
    static void makeDtm(tq::MainWindow &window) {
        show(&window, slopedCloud("plot", 24, 2));
        createDtm(&window);
        QVERIFY(window.dtm_ != nullptr);
    }

    // The light grid and report the canopy shadow gives for the panel's options.
    static tq::DtmGrid expectedLight(tq::MainWindow &window, tq::CanopyShadow::Report &report) {
        tq::DtmGrid light;
        std::string error;
        if (!window.canopy_shadow_->compute(*window.dtm_, window.widget_sunlight_->options(), light, report, error))
            qWarning("shadow failed: %s", error.c_str());
        return light;
    }

    static QString reportText(const tq::CanopyShadow::Report &report) {
        return QStringLiteral("%1% of the terrain is in shadow.\n%2% of the direct sunlight reaches the terrain.")
            .arg(static_cast<double>(report.shaded_cells) * 100.0 / static_cast<double>(report.cells), 0, 'f', 1)
            .arg(static_cast<double>(report.mean_light) * 100.0, 0, 'f', 1);
    }

private slots:
    void panelOptionsAndModel() {
        WidgetSunlight panel;
        const tq::CanopyShadow::Options options = panel.options();
        QCOMPARE(options.azimuth, 135.0);
        QCOMPARE(options.elevation, 45.0);
        QCOMPARE(options.resolution, 0.5);
        QCOMPARE(options.model, 0);
        QCOMPARE(options.extinction, 0.5);
        QCOMPARE(panel.tone(), 0.3f);
        auto *extinction = part<QDoubleSpinBox>(&panel, "spinSunlightExtinction");
        QVERIFY(!extinction->isEnabled());

        QSignalSpy changed(&panel, &WidgetSunlight::optionsChanged);
        auto *model = part<QComboBox>(&panel, "comboSunlightModel");
        model->setCurrentIndex(1);
        QVERIFY(extinction->isEnabled());
        QCOMPARE(panel.options().model, 1);
        model->setCurrentIndex(0);
        QVERIFY(!extinction->isEnabled());
        extinction->setValue(2.0);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(panel.options().extinction, 2.0); // kept while disabled

        QSignalSpy tone(&panel, &WidgetSunlight::toneChanged);
        part<QSlider>(&panel, "sliderSunlightTone")->setValue(70);
        QCOMPARE(tone.count(), 1);
        QCOMPARE(panel.tone(), 0.7f);
    }

    // The dial's pick announces the picked direction as it came; the boxes, the dial and the options hold it
    // rounded to one decimal. setDirection announces nothing.
    void pickAnnouncesThePickedDirection() {
        WidgetSunlight panel;
        auto *dial = part<WidgetSkyDial>(&panel, "sunlightDial");
        QSignalSpy picked(dial, &WidgetSkyDial::directionPicked);
        QSignalSpy direction(&panel, &WidgetSunlight::directionChanged);
        pickOn(dial, 100.04, 30.0);
        QCOMPARE(picked.count(), 1);
        QVERIFY(std::abs(picked[0][0].toDouble() - 100.04) < 0.005);
        QCOMPARE(direction.count(), 1);
        QCOMPARE(direction[0][0].toDouble(), picked[0][0].toDouble());
        QCOMPARE(direction[0][1].toDouble(), picked[0][1].toDouble());
        QCOMPARE(panel.options().azimuth, 100.0);
        QCOMPARE(dial->azimuth(), 100.0);

        panel.setDirection(400.0, -5.0);
        QCOMPARE(direction.count(), 1);
        QCOMPARE(panel.options().azimuth, 360.0);
        QCOMPARE(panel.options().elevation, 0.0);
        part<QDoubleSpinBox>(&panel, "sunlightElevationBox")->setValue(12.0);
        QCOMPARE(direction.count(), 2);
        QCOMPARE(direction[1][0].toDouble(), 360.0);
    }

    void settingsAtStartAndClose() {
        {
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            settings.setValue(QStringLiteral("sunAzimuth"), 200.0);
            settings.setValue(QStringLiteral("sunElevation"), 20.0);
            settings.setValue(QStringLiteral("sunlightModel"), 1);
            settings.setValue(QStringLiteral("sunlightExtinction"), 1.25);
            settings.setValue(QStringLiteral("sunlightResolution"), 50.0);
            settings.setValue(QStringLiteral("sunlightTone"), 0);
        }
        {
            auto window = startWindow();
            auto *panel = window->findChild<WidgetSunlight *>();
            const tq::CanopyShadow::Options options = panel->options();
            QCOMPARE(options.azimuth, 200.0);
            QCOMPARE(options.elevation, 20.0);
            QCOMPARE(options.model, 1);
            QCOMPARE(options.extinction, 1.25);
            QCOMPARE(options.resolution, 10.0); // clamped to the box
            QCOMPARE(panel->tone(), 0.0f);
            QVERIFY(part<QDoubleSpinBox>(window.get(), "spinSunlightExtinction")->isEnabled());
            QCOMPARE(window->findChild<WidgetSunDirection *>()->azimuth(), 200.0);
            QVERIFY(near(window->viewer()->sunDirection(), sunVector(200.0, 20.0)));
            QVERIFY(window->light_grid_ == nullptr);
            QVERIFY(sunlightMessage(window.get()).isEmpty());
            part<QSlider>(window.get(), "sliderSunlightTone")->setValue(45);
            window->close();
        }
        QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
        QCOMPARE(settings.value(QStringLiteral("sunlightModel")).toInt(), 1);
        QCOMPARE(settings.value(QStringLiteral("sunlightResolution")).toDouble(), 10.0);
        QCOMPARE(settings.value(QStringLiteral("sunlightTone")).toInt(), 45);
    }

    // The dock's toggle, the DTM, the voxels and their coordinates decide whether shadows are cast; the tone
    // redraws them without casting.
    void shadowsFollowTheDockTheDtmAndTheVoxels() {
        auto window = startWindow(true);
        QAction *toggle = window->action_sunlight_;
        QCOMPARE(toggle->toolTip(), QStringLiteral("Cast the shadows of the voxels of the trees on the terrain. "
                                                   "Click again to hide them."));
        QCOMPARE(window->forest_tool_bar_->actions().last(), toggle);
        QVERIFY(part<QDockWidget>(window.get(), "dockWidgetSunlight")->isHidden());

        toggle->trigger();
        QCOMPARE(sunlightMessage(window.get()), kNeedBoth);
        makeDtm(*window);
        QCOMPARE(sunlightMessage(window.get()), kNeedBoth); // a DTM, no voxels
        handVoxels(*window, column(12.5f, 12.5f));
        QVERIFY(window->light_grid_ != nullptr);
        tq::CanopyShadow::Report report;
        QVERIFY(sameGrid(*window->light_grid_, expectedLight(*window, report)));
        QVERIFY(report.shaded_cells > 0);
        QCOMPARE(sunlightMessage(window.get()), reportText(report));
        const tq::Drawable *drawable = shadowDrawable(window->viewer());
        QVERIFY(drawable != nullptr && drawable->is_visible());

        // The tone redraws the same grid.
        const tq::DtmGrid *grid = window->light_grid_.get();
        part<QLabel>(window.get(), "labelSunlightMessage")->setText(QStringLiteral("kept"));
        part<QSlider>(window.get(), "sliderSunlightTone")->setValue(60);
        QCOMPARE(window->light_grid_.get(), grid);
        QCOMPARE(sunlightMessage(window.get()), QStringLiteral("kept"));

        // The options recompute.
        part<QDoubleSpinBox>(window.get(), "spinSunlightResolution")->setValue(0.1);
        QVERIFY(window->light_grid_ != nullptr);
        QVERIFY(sameGrid(*window->light_grid_, expectedLight(*window, report)));

        // Voxels of a cloud in other coordinates.
        handVoxels(*window, column(12.5f, 12.5f), tq::Vec3d(0.0, 0.0, 0.5));
        QVERIFY(window->light_grid_ == nullptr);
        QVERIFY(!drawable->is_visible());
        QCOMPARE(sunlightMessage(window.get()),
                 QStringLiteral("The voxels and the DTM are of point clouds in different coordinates. Create them "
                                "from the same point cloud."));
        handVoxels(*window, column(12.5f, 12.5f));
        QVERIFY(drawable->is_visible());

        // Hiding the dock hides the shadows and keeps the message.
        const QString message = sunlightMessage(window.get());
        toggle->trigger();
        QVERIFY(window->light_grid_ == nullptr);
        QVERIFY(!drawable->is_visible());
        QCOMPARE(sunlightMessage(window.get()), message);
        toggle->trigger();
        QVERIFY(drawable->is_visible());

        // The DTM mesh deleted from the viewer.
        window->viewer()->deleteModel(window->dtm_mesh_);
        QVERIFY(window->light_grid_ == nullptr);
        QVERIFY(!drawable->is_visible());
        QCOMPARE(sunlightMessage(window.get()), kNeedBoth);
    }

    // Every sun direction casts the shadows at once, from either panel and at every step of a dial drag; the
    // viewer's sun takes the picked direction as it came.
    void everySunDirectionCastsAtOnce() {
        auto window = startWindow(true);
        window->action_sunlight_->trigger();
        makeDtm(*window);
        handVoxels(*window, column(12.5f, 12.5f));
        QVERIFY(window->light_grid_ != nullptr);
        tq::CanopyShadow::Report report;

        auto *sun = window->findChild<WidgetSunDirection *>();
        auto *azimuth = part<QDoubleSpinBox>(sun, "azimuthBox");
        for (double value : {150.0, 170.0, 190.0}) {
            azimuth->setValue(value);
            QCOMPARE(window->widget_sunlight_->options().azimuth, value);
            QVERIFY(window->light_grid_ != nullptr);
            QVERIFY(sameGrid(*window->light_grid_, expectedLight(*window, report)));
            QCOMPARE(sunlightMessage(window.get()), reportText(report));
        }

        auto *dial = part<WidgetSkyDial>(window.get(), "sunlightDial");
        struct Step {
            double azimuth, elevation;
            bool move;
        };
        for (const Step &step : {Step{240.0, 30.0, false}, Step{250.0, 35.0, true}, Step{260.04, 40.0, true}}) {
            QSignalSpy picked(dial, &WidgetSkyDial::directionPicked);
            pickOn(dial, step.azimuth, step.elevation, step.move);
            QCOMPARE(picked.count(), 1);
            const double a = picked[0][0].toDouble(), e = picked[0][1].toDouble();
            QCOMPARE(window->widget_sunlight_->options().azimuth, std::round(a * 10.0) / 10.0);
            QCOMPARE(sun->azimuth(), std::round(a * 10.0) / 10.0);
            QVERIFY(near(window->viewer()->sunDirection(), sunVector(a, e)));
            QVERIFY(sameGrid(*window->light_grid_, expectedLight(*window, report)));
        }
    }

    // Shadows cast before the view was ever shown wait for its OpenGL context: the drawable gets its arrays at
    // the first paint, and the full shadow shows in the tone's grey.
    void shadowsBeforeTheFirstPaintWaitForTheContext() {
        auto window = startWindow(false);
        window->resize(1000, 760);
        makeDtm(*window);
        window->action_sunlight_->trigger();
        part<QSlider>(window.get(), "sliderSunlightTone")->setValue(0);
        handVoxels(*window, column(12.5f, 12.5f));
        QVERIFY(window->light_grid_ != nullptr);
        const tq::Drawable *drawable = shadowDrawable(window->viewer());
        QVERIFY(drawable != nullptr);
        QCOMPARE(drawable->vertex_buffer(), 0u);

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->viewer()->viewTop();
        const QImage frame = window->viewer()->grabFramebuffer();
        QVERIFY(drawable->vertex_buffer() != 0);
        tq::CanopyShadow::Report report;
        expectedLight(*window, report);
        QCOMPARE(drawable->num_vertices(), report.shaded_cells * 4);
        int black = 0;
        for (int y = 0; y < frame.height(); ++y)
            for (int x = 0; x < frame.width(); ++x)
                black += qRed(frame.pixel(x, y)) < 8 && qGreen(frame.pixel(x, y)) < 8 && qBlue(frame.pixel(x, y)) < 8;
        QVERIFY2(black > 50, qPrintable(QString::number(black)));
    }
};

TAV_REGISTER_QTEST(SunlightTest);

#include "sunlight_test.moc"
