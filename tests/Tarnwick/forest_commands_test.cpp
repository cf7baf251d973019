// The DTM commands of the main window on the real scans and on small terrains whose answer is known: DTM,
// slope, raster exports and their failures; the stored sun direction and the point colourings.

#include <tavmar/core/coordinate_system.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/renderer/camera.h>

#include <QRegularExpression>

#include "common/log_records.h"
#include "forest_test_support.h"

using namespace tav_test;

class ForestCommandsTest : public WindowTest {
    Q_OBJECT

private slots:

    // The road of a user on a hilly scan: a DTM by each method (each replacing the last), shown in the terrain
    // colours, exported in both formats and read back by GDAL.
    void topographyDtmShownAndExported() {
        auto [window, viewer, cloud] = scanWindow("Topography.las");
        QVERIFY(cloud != nullptr);
        tq::DtmGrid expected;
        for (int method : {2, 1, 0}) {
            part<QComboBox>(window.get(), "comboDtmMethod")->setCurrentIndex(method);
            tq::DtmGenerator::Report report;
            expected = expectedDtm(window.get(), cloud, report);
            QCOMPARE(report.ground_points, std::uint64_t{8159});

            createDtm(window.get());
            QCOMPARE(dtmMessage(window.get()), dtmReport(report, expected));
            QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
            QVERIFY(QApplication::overrideCursor() == nullptr);
            QCOMPARE(viewer->models().size(), std::size_t{2});
            auto *mesh = dynamic_cast<tq::SurfaceMesh *>(viewer->currentModel());
            QVERIFY(mesh != nullptr);
            QCOMPARE(mesh->name(), cloud->name() + "_dtm");
            const auto with_height = std::count_if(expected.heights.begin(), expected.heights.end(),
                                                   [](float h) { return !std::isnan(h); });
            QCOMPARE(static_cast<long>(mesh->n_vertices()), static_cast<long>(with_height));
            QCOMPARE(viewer->legendTitle(), std::string("Height (m)"));
            // Without "Non-ground points" the DTM is shown alone.
            QVERIFY(!cloud->renderer()->is_visible());
            QVERIFY(!part<QCheckBox>(window.get(), "checkDtmShowPointCloud")->isChecked());
            QVERIFY(part<QPushButton>(window.get(), "buttonDtmExportAscii")->isEnabled());
            QVERIFY(part<QPushButton>(window.get(), "buttonDtmExportGeoTiff")->isEnabled());
        }

        // The frame, each pixel matched to the nearest colour of the terrain map's middle row: the DTM reaches
        // over most of the map, low and high.
        viewer->viewTop();
        const QImage frame = viewer->grabFramebuffer();
        const QImage colormap(QString::fromStdString(tq::GLViewer::colormapFile("terrain")));
        QVERIFY(!colormap.isNull());
        std::vector<int> hits(10, 0);
        const int y_map = colormap.height() / 2;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4) {
                const QColor pixel = frame.pixelColor(x, y);
                int best = -1, best_distance = 24 * 24 * 3;
                for (int m = 0; m < colormap.width(); ++m) {
                    const QColor entry = colormap.pixelColor(m, y_map);
                    const int dr = pixel.red() - entry.red(), dg = pixel.green() - entry.green(),
                              db = pixel.blue() - entry.blue();
                    const int distance = dr * dr + dg * dg + db * db;
                    if (distance < best_distance) {
                        best_distance = distance;
                        best = m;
                    }
                }
                if (best >= 0)
                    ++hits[static_cast<std::size_t>(best * 10 / colormap.width())];
            }
        const auto reached = std::count_if(hits.begin(), hits.end(), [](int n) { return n >= 20; });
        if (reached < 5)
            frame.save(QDir::temp().filePath("forest_dtm_frame.png"));
        QVERIFY2(reached >= 5, qPrintable(QStringLiteral("colour-map tenths reached: %1").arg(reached)));

        // The exports name the scan's own CRS, and are written in it.
        const QString crs_name = QStringLiteral("NAD83(CSRS) / MTM zone 7");
        QCOMPARE(part<QLabel>(window.get(), "labelDtmExportCrs")->text(), crs_name + QStringLiteral(", EPSG:2949"));
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("survey.old"));
        // The extension is forced: dtm.txt gives dtm.asc and its projection file; in a folder with a dot the
        // bare name gets its extension too.
        {
            FileDialogAnswer answer(choose(dir.filePath("dtm.txt")));
            part<QPushButton>(window.get(), "buttonDtmExportAscii")->click();
            QVERIFY(answer.seen());
        }
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Exported."));
        QVERIFY(QFile::exists(dir.filePath("dtm.prj")));
        QVERIFY(!QFile::exists(dir.filePath("dtm.txt")));
        checkRaster(dir.filePath("dtm.asc"), expected, crs_name, 2949);
        {
            FileDialogAnswer answer(choose(dir.filePath("survey.old/dtm")));
            part<QPushButton>(window.get(), "buttonDtmExportGeoTiff")->click();
            QVERIFY(answer.seen());
        }
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Exported."));
        checkRaster(dir.filePath("survey.old/dtm.tif"), expected, crs_name, 2949);

        // A cancelled dialog writes nothing and keeps the message.
        window->findChild<WidgetDtm *>()->setStatus(QStringLiteral("before"));
        {
            FileDialogAnswer answer([](QFileDialog *dialog) { dialog->reject(); });
            part<QPushButton>(window.get(), "buttonDtmExportGeoTiff")->click();
            QVERIFY(answer.seen());
        }
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("before"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // Over the DTM mesh the status bar shows absolute coordinates, as over the cloud: those of the terrain.
    void statusShowsAbsoluteCoordinatesOverTheDtm() {
        auto [window, viewer, cloud] = scanWindow("Topography.las");
        QVERIFY(cloud != nullptr);
        tq::DtmGenerator::Report report;
        const tq::DtmGrid dtm = expectedDtm(window.get(), cloud, report);
        createDtm(window.get());
        QVERIFY(dynamic_cast<tq::SurfaceMesh *>(viewer->currentModel()) != nullptr);
        viewer->viewTop();
        // the depth under the mouse is that of the frame last painted
        viewer->grabFramebuffer();
        moveMouse(viewer, QPoint(viewer->width() / 2, viewer->height() / 2));

        const QString text = part<QLabel>(window.get(), "coordinateLabel")->text();
        const QStringList parts = text.mid(5, text.size() - 6).split(", ");
        QCOMPARE(parts.size(), 3);
        const double x = parts[0].toDouble(), y = parts[1].toDouble(), z = parts[2].toDouble();
        QVERIFY2(x > dtm.origin_x && x < dtm.origin_x + dtm.cols * dtm.cell_size, qPrintable(text));
        QVERIFY2(y > dtm.origin_y && y < dtm.origin_y + dtm.rows * dtm.cell_size, qPrintable(text));
        const double terrain =
            dtm.height_at(static_cast<float>(x - dtm.translation.x), static_cast<float>(y - dtm.translation.y)) +
            dtm.translation.z;
        QVERIFY2(std::abs(z - terrain) < 0.5, qPrintable(text + QStringLiteral(", terrain %1").arg(terrain)));
    }

    // The name typed was dtm.txt; the file written is dtm.asc. An existing dtm.asc is replaced only when the
    // user says so.
    void exportAsksBeforeReplacingAnotherFile() {
        auto window = startWindow(true);
        show(window.get(), slopedCloud("plane", 12, 2));
        createDtm(window.get());
        QTemporaryDir dir;
        const QString target = dir.filePath("dtm.asc");
        writeText(target, "keep");
        window->findChild<WidgetDtm *>()->setStatus(QStringLiteral("before"));
        {
            MessageBoxAnswer no(QMessageBox::No);
            FileDialogAnswer answer(choose(dir.filePath("dtm.txt")));
            part<QPushButton>(window.get(), "buttonDtmExportAscii")->click();
            QVERIFY(no.text().contains("dtm.asc"));
        }
        QCOMPARE(readText(target), QByteArray("keep"));
        QVERIFY(!QFile::exists(dir.filePath("dtm.prj")));
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("before"));
        {
            MessageBoxAnswer yes(QMessageBox::Yes);
            FileDialogAnswer answer(choose(dir.filePath("dtm.txt")));
            part<QPushButton>(window.get(), "buttonDtmExportAscii")->click();
            QVERIFY(!yes.text().isEmpty());
        }
        QVERIFY(readText(target).startsWith("ncols"));
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Exported."));

        // A name that cannot be written (a folder stands there) is reported.
        QVERIFY(QDir(dir.path()).mkdir("blocked.asc"));
        {
            MessageBoxAnswer yes(QMessageBox::Yes);
            FileDialogAnswer answer(choose(dir.filePath("blocked.txt")));
            part<QPushButton>(window.get(), "buttonDtmExportAscii")->click();
        }
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Could not write the file."));
    }

    // A CRS that a format cannot state: the export says so, in the panel and in a warning naming the CRS, and
    // never logs it as written. Here PROJ knows no EPSG:30000: the GeoTIFF keys hold it, no sidecar does.
    void exportsSayWhenTheCrsIsNotWritten() {
        auto window = startWindow(true);
        auto cloud = slopedCloud("plane", 20, 2, 3);
        tq::CoordinateSystem crs;
        crs.geo_keys = {1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 30000};
        QVERIFY(tq::set_crs(*cloud, crs));
        show(window.get(), std::move(cloud));
        createDtm(window.get());
        chmToggle(window.get())->trigger();
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QCOMPARE(part<QLabel>(window.get(), "labelDtmExportCrs")->text(), QStringLiteral("EPSG:30000"));
        QTemporaryDir dir;
        struct Export {
            const char *button, *file;
            QString (*message)(const QWidget *);
            bool crs_written;
        };
        const Export exports[] = {
            {"buttonDtmExportAscii", "dtm.asc", dtmMessage, false},
            {"buttonDtmExportGeoTiff", "dtm.tif", dtmMessage, true},
            {"buttonChmExportAscii", "chm.asc", chmMessage, false},
        };
        for (const Export &e : exports) {
            const QString path = dir.filePath(e.file);
            LogRecords log;
            {
                FileDialogAnswer answer(choose(path));
                part<QPushButton>(window.get(), e.button)->click();
            }
            QVERIFY2(QFile::exists(path), e.file);
            const std::string written = path.toStdString() + " is written in EPSG:30000";
            QCOMPARE(log.contains(el::Level::Info, written), e.crs_written);
            QCOMPARE(log.contains(el::Level::Warning, "EPSG:30000"), !e.crs_written);
            QCOMPARE(e.message(window.get()), e.crs_written
                                                  ? QStringLiteral("Exported.")
                                                  : QStringLiteral("Exported without a coordinate reference system."));
        }
        QVERIFY(!QFile::exists(dir.filePath("dtm.prj")));
        QVERIFY(!QFile::exists(dir.filePath("chm.prj")));
    }

    // The panels name the CRS that the source's keys define and show distances in its unit: a user-defined
    // Transverse Mercator in metres (not the geographic CRS its keys also name), a Lambert projection in feet,
    // and keys that define no CRS, exported without one with the message and a warning that says so. Heights
    // (the CHM's minimum height, the DTM and CHM legends, the CHM and tree-height reports) are in the vertical
    // unit the CRS states, else in its horizontal unit where that is a length; crown areas in the square of the
    // horizontal unit: WGS 84 gives degrees and square degrees, and metres for heights by its vertical key.
    // The voxel size, the shadow cells and the scale bar are in the horizontal unit too.
    void panelsFollowTheCrsOfTheKeys_data() {
        QTest::addColumn<QString>("source"); // reproducer whose CRS the cloud gets
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("height");
        QTest::newRow("user-defined") << "bad-input/dtm_crs_user_tm.las"
                                      << "WGS 84 / Transverse Mercator"
                                      << " m"
                                      << " m";
        QTest::newRow("feet") << "data/autzen_trim.laz"
                              << "NAD_1983_HARN_Lambert_Conformal_Conic"
                              << " ft"
                              << " ft";
        QTest::newRow("geographic, vertical metres") << "data/simple1_4.las"
                                                     << "WGS 84, EPSG:4326"
                                                     << " deg"
                                                     << " m";
        QTest::newRow("no CRS") << "bad-input/dtm_crs_modeltype_34736.las"
                                << "no coordinate reference system" << QString() << QString();
    }

    void panelsFollowTheCrsOfTheKeys() {
        QFETCH(QString, source);
        QFETCH(QString, label);
        QFETCH(QString, unit);
        QFETCH(QString, height);
        const std::string folder = source.startsWith("data/") ? TAV_TEST_DATA_DIR : TAV_BAD_INPUT_DIR;
        const std::unique_ptr<tq::PointCloud> loaded(
            tq::PointCloudIO::load(folder + "/" + source.section('/', 1).toStdString()));
        QVERIFY(loaded != nullptr);
        tq::CoordinateSystem crs;
        QVERIFY(tq::crs_of(*loaded, crs));

        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        auto cloud = slopedCloud("plane", 20, 2, 3);
        QVERIFY(tq::set_crs(*cloud, crs));
        show(window.get(), std::move(cloud));
        for (const char *spin : {"spinDtmResolution", "spinDtmFilterCell", "spinDtmMaxDistance", "spinChmResolution",
                                 "spinOctreeVoxelSize", "spinSunlightResolution"})
            QCOMPARE(part<QDoubleSpinBox>(window.get(), spin)->suffix(), unit);
        const QString per_unit = unit.isEmpty() ? QString() : QStringLiteral(" /") + unit.trimmed();
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinSunlightExtinction")->suffix(), per_unit);
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinChmMinHeight")->suffix(), height);
        viewer->camera()->setType(tq::Camera::ORTHOGRAPHIC);
        const QString bar = QString::fromStdString(viewer->scaleBarText());
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9.]+") + QRegularExpression::escape(unit) + "$")
                     .match(bar)
                     .hasMatch(),
                 qPrintable(bar));
        part<QPushButton>(window.get(), "buttonCreateVoxels")->click();
        const QString voxels = part<QLabel>(window.get(), "labelOctreeMessage")->text();
        QVERIFY2(
            QRegularExpression(QStringLiteral("voxels of [0-9.]+") + QRegularExpression::escape(unit) + " \\(level")
                .match(voxels)
                .hasMatch(),
            qPrintable(voxels));
        createDtm(window.get());
        QCOMPARE(part<QLabel>(window.get(), "labelDtmExportCrs")->text(), label);
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinChmResolution")->suffix(), unit);
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinSunlightResolution")->suffix(), unit);
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinChmMinHeight")->suffix(), height);
        QCOMPARE(part<QComboBox>(window.get(), "comboChmEmptyCells")->itemText(0),
                 QStringLiteral("Ground (0%1)").arg(height));
        const QString in_unit = height.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(height.trimmed());
        QCOMPARE(QString::fromStdString(viewer->legendTitle()), QStringLiteral("Height") + in_unit);

        // A number, then the unit, at the end of a text.
        const auto endsInUnit = [](const QString &text, const QString &suffix) {
            return QRegularExpression(QStringLiteral("\\d") + QRegularExpression::escape(suffix) + "$")
                .match(text)
                .hasMatch();
        };
        chmToggle(window.get())->trigger();
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QCOMPARE(QString::fromStdString(viewer->legendTitle()), QStringLiteral("CHM") + in_unit);
        QVERIFY2(endsInUnit(chmMessage(window.get()), height + "."), qPrintable(chmMessage(window.get())));
        part<QAction>(window.get(), "actionTreeHeight")->setChecked(true);
        QVERIFY2(endsInUnit(statusText(window.get()), height), qPrintable(statusText(window.get())));
        part<QAction>(window.get(), "actionCanopyProjection")->setChecked(true);
        const QString area = unit.isEmpty() ? QString() : unit + QStringLiteral("2");
        QVERIFY2(endsInUnit(statusText(window.get()), area), qPrintable(statusText(window.get())));
        QVERIFY(!viewer->canopyLabels().empty());
        const QString square = unit.isEmpty() ? QString() : unit + QStringLiteral("\u00b2");
        for (const tq::GLViewer::Label &crown : viewer->canopyLabels())
            QVERIFY2(endsInUnit(QString::fromStdString(crown.text), square), crown.text.c_str());
        // Hiding the CHM takes its legend off: the height legend shows again.
        chmToggle(window.get())->trigger();
        QCOMPARE(QString::fromStdString(viewer->legendTitle()), QStringLiteral("Height") + in_unit);

        // A cloud without a CRS made current again: metres, the unit of EPSG:28992 in which it is exported.
        show(window.get(), slopedCloud("plain", 10, 2));
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinDtmResolution")->suffix(), QStringLiteral(" m"));
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinOctreeVoxelSize")->suffix(), QStringLiteral(" m"));
        QVERIFY(QString::fromStdString(viewer->scaleBarText()).endsWith(QStringLiteral(" m")));
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinChmResolution")->suffix(), unit);
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinSunlightResolution")->suffix(), unit);
        QCOMPARE(part<QDoubleSpinBox>(window.get(), "spinChmMinHeight")->suffix(), height);

        QTemporaryDir dir;
        LogRecords log;
        {
            FileDialogAnswer answer(choose(dir.filePath("dtm.tif")));
            part<QPushButton>(window.get(), "buttonDtmExportGeoTiff")->click();
        }
        const bool none = unit.isEmpty();
        QCOMPARE(dtmMessage(window.get()), none ? QStringLiteral("Exported without a coordinate reference system.")
                                                : QStringLiteral("Exported."));
        QCOMPARE(log.contains(el::Level::Warning, "define none"), none);
    }

    void failedDtmKeepsThePreviousOne_data() {
        QTest::addColumn<int>("ground");     // ground points of the failing cloud: a row of them, 5 m apart
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("fillHoles");
        QTest::addColumn<QString>("message");
        QTest::newRow("no ground points") << 0 << 0 << true << "The point cloud has no ground points (class 2).";
        QTest::newRow("TIN of two points") << 2 << 2 << true << "A TIN needs at least three points.";
        QTest::newRow("no cell with a height")
            << 3 << 0 << false << "No cell of the DTM received a height.";
    }

    void failedDtmKeepsThePreviousOne() {
        QFETCH(int, ground);
        QFETCH(int, method);
        QFETCH(bool, fillHoles);
        QFETCH(QString, message);
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        show(window.get(), slopedCloud("plane", 12, 2));
        createDtm(window.get());
        tq::Model *mesh = viewer->currentModel();
        part<QAction>(window.get(), "actionSlope")->setChecked(true);
        QVERIFY(hasLegend(viewer, "Slope (deg)"));

        // Ground points 5 m apart with cells of 1 m and a maximum distance of 0.1 m: no cell centre is near one.
        auto failing = std::make_unique<tq::PointCloud>();
        failing->set_name("failing");
        auto classes = failing->add_vertex_property<unsigned short>("v:classification", 1);
        for (int i = 0; i < 6; ++i) {
            const auto v = failing->add_vertex(tq::Vec<3, float>(5.0f * (i % 3), 5.0f * (i / 3), 1.0f));
            classes[v] = i < ground ? 2 : 1;
        }
        show(window.get(), std::move(failing));
        part<QComboBox>(window.get(), "comboDtmMethod")->setCurrentIndex(method);
        part<QDoubleSpinBox>(window.get(), "spinDtmMaxDistance")->setValue(0.1);
        part<QCheckBox>(window.get(), "checkDtmFillHoles")->setChecked(fillHoles);
        createDtm(window.get());

        QCOMPARE(dtmMessage(window.get()), message);
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QCOMPARE(viewer->models().size(), std::size_t{3});
        QVERIFY(std::find(viewer->models().begin(), viewer->models().end(), mesh) != viewer->models().end());
        QVERIFY(part<QAction>(window.get(), "actionSlope")->isChecked());
        QCOMPARE(viewer->legendTitle(), std::string("Slope (deg)"));
        QVERIFY(part<QPushButton>(window.get(), "buttonDtmExportAscii")->isEnabled());
    }

    void dtmNeedsAPointCloud() {
        auto window = startWindow(true);
        createDtm(window.get());
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Open a point cloud first."));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // A cloud that leaves the viewer while the command shows its status text is not analysed.
        tq::PointCloud *cloud = show(window.get(), slopedCloud("plane", 12, 2));
        window->findChild<WidgetDtm *>()->setStatus(QString());
        QTimer::singleShot(0, window.get(), [&] { window->viewer()->deleteModel(cloud); });
        createDtm(window.get());
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Open a point cloud first."));
        QVERIFY(window->viewer()->models().empty());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
        QVERIFY(!part<QPushButton>(window.get(), "buttonDtmExportAscii")->isEnabled());
    }

    // Two tiles: the DTM of the second replaces that of the first, whose cloud is shown again; "Show point
    // cloud" reaches only the second. The same DTM made again changes nothing.
    void aNewDtmShowsTheCloudOfTheOneItReplaces() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        tq::PointCloud *first = show(window.get(), slopedCloud("first", 12, 2));
        createDtm(window.get());
        QVERIFY(!first->renderer()->is_visible());
        tq::PointCloud *second = show(window.get(), slopedCloud("second", 12, 2));
        createDtm(window.get());
        QVERIFY(first->renderer()->is_visible());
        QVERIFY(!second->renderer()->is_visible());
        QCOMPARE(viewer->models().size(), std::size_t{3});
        auto *show_cloud = part<QCheckBox>(window.get(), "checkDtmShowPointCloud");
        show_cloud->setChecked(true);
        QVERIFY(second->renderer()->is_visible());
        show_cloud->setChecked(false);
        QVERIFY(!second->renderer()->is_visible());
        QVERIFY(first->renderer()->is_visible());

        // The second's DTM made again (its mesh current): its cloud stays hidden.
        createDtm(window.get());
        QVERIFY(!second->renderer()->is_visible());
        QVERIFY(first->renderer()->is_visible());
    }

    // A plane rising 0.5 m per metre eastwards has a slope of atan(0.5) = 26.6 degrees everywhere.
    void slopeFollowsTheDtm() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        show(window.get(), slopedCloud("plane", 12, 2));
        createDtm(window.get());
        QAction *slope = part<QAction>(window.get(), "actionSlope");
        slope->setChecked(true);
        QCOMPARE(statusText(window.get()), QStringLiteral("Slope of the DTM: mean 26.6 deg, range 26.6 to 26.6 deg"));
        QCOMPARE(viewer->legendTitle(), std::string("Slope (deg)"));
        QVERIFY(logLines(window.get()).last().contains("Slope of the DTM: mean 26.6 deg"));

        // A new DTM comes coloured by slope again.
        createDtm(window.get());
        auto *mesh = dynamic_cast<tq::SurfaceMesh *>(viewer->currentModel());
        QVERIFY(mesh != nullptr && mesh->get_vertex_property<float>("v:slope"));
        QVERIFY(slope->isChecked());
        QCOMPARE(viewer->legendTitle(), std::string("Slope (deg)"));
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));

        slope->setChecked(false);
        QCOMPARE(viewer->legendTitle(), std::string("Height (m)"));
        QVERIFY(mesh->get_vertex_property<float>("v:slope"));

        // "Non-ground points" shows the source cloud; off again, the DTM is shown alone.
        QAction *non_ground = part<QAction>(window.get(), "actionNonGroundPoints");
        non_ground->setChecked(true);
        QVERIFY(viewer->isGroundPointsHidden());
        QVERIFY(part<QCheckBox>(window.get(), "checkDtmShowPointCloud")->isChecked());
        QVERIFY(viewer->models().front()->renderer()->is_visible());
        non_ground->setChecked(false);
        QVERIFY(!part<QCheckBox>(window.get(), "checkDtmShowPointCloud")->isChecked());
        QVERIFY(!viewer->models().front()->renderer()->is_visible());

        // Without the DTM mesh the slope cannot be shown; the DTM still exports.
        slope->setChecked(true);
        viewer->deleteModel(mesh);
        QVERIFY(!slope->isChecked());
        QVERIFY(!hasLegend(viewer, "Height (m)"));
        QVERIFY(!hasLegend(viewer, "Slope (deg)"));
        slope->setChecked(true);
        QVERIFY(!slope->isChecked());
        QCOMPARE(statusText(window.get()), QStringLiteral("The slope needs a DTM: create it in the DTM panel first"));
        QVERIFY(part<QPushButton>(window.get(), "buttonDtmExportGeoTiff")->isEnabled());
    }

    void storedSunAnglesAreClampedForTheViewer_data() {
        QTest::addColumn<QVariant>("azimuth");
        QTest::addColumn<QVariant>("elevation");
        QTest::addColumn<double>("expectedAzimuth");
        QTest::addColumn<double>("expectedElevation");
        QTest::newRow("in range") << QVariant(90.0) << QVariant(30.0) << 90.0 << 30.0;
        QTest::newRow("beyond the boxes") << QVariant(400.0) << QVariant(-5.0) << 360.0 << 0.0;
        QTest::newRow("rounded to the boxes") << QVariant(12.34) << QVariant(89.96) << 12.3 << 90.0;
        QTest::newRow("not numbers") << QVariant("nan") << QVariant("east") << 135.0 << 0.0;
    }

    void storedSunAnglesAreClampedForTheViewer() {
        QFETCH(QVariant, azimuth);
        QFETCH(QVariant, elevation);
        QFETCH(double, expectedAzimuth);
        QFETCH(double, expectedElevation);
        {
            QSettings settings(QStringLiteral("tavmar"), QStringLiteral("Viewer"));
            settings.setValue("sunAzimuth", azimuth);
            settings.setValue("sunElevation", elevation);
        }
        auto window = startWindow();
        const float a = static_cast<float>(expectedAzimuth) * 3.1415927f / 180.0f;
        const float e = static_cast<float>(expectedElevation) * 3.1415927f / 180.0f;
        const tq::Vec<3, float> &sun = window->viewer()->sunDirection();
        QVERIFY(std::abs(sun.x - std::sin(a) * std::cos(e)) < 1e-5f);
        QVERIFY(std::abs(sun.y - std::cos(a) * std::cos(e)) < 1e-5f);
        QVERIFY(std::abs(sun.z - std::sin(e)) < 1e-5f);
    }

    void pointColouringsEndReady() {
        auto window = windowWith("simple.las");
        QVERIFY(window->viewer()->currentModel() != nullptr);
        auto *bar = part<QProgressBar>(window.get(), "progressBar");
        for (const char *name : {"actionColoringHeight", "actionColoringIntensity", "actionColoringGPSTime",
                                 "actionColoringReturnNumber", "actionColoringClassification", "actionColoringRGB",
                                 "actionColoringNumberOfReturns"}) {
            QSignalSpy progress(bar, &QProgressBar::valueChanged);
            part<QAction>(window.get(), name)->trigger();
            QVERIFY2(!progress.isEmpty(), name);
            QVERIFY2(bar->isHidden(), name);
            QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        }
    }

    void uniqueColourDialogStartsOnTheCurrentColour() {
        auto window = startWindow(true);
        const tq::Vec<4, float> half(0.5f, 1.0f, 0.0f, 1.0f);
        window->viewer()->setUniformColor(half);
        QColor initial;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            poll.stop();
            initial = dialog->currentColor();
            dialog->reject();
        });
        poll.start(10);
        part<QAction>(window.get(), "actionColoringUnique")->trigger();
        QCOMPARE(initial, QColor(127, 255, 0, 255));
        QCOMPARE(window->viewer()->uniformColor(), half);
    }
};

TAV_REGISTER_QTEST(ForestCommandsTest);
#include "forest_commands_test.moc"
