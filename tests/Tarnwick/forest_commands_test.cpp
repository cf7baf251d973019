// The forest commands of the main window: DTM, slope, raster exports, CHM, tree heights and canopy areas,
// on the real scans and on small terrains whose answer is known.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <pcd_algorithm/canopy_projection.h>
#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/dtm_generator.h>
#include <pcd_algorithm/tree_height.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable.h>
#include <tavmar/renderer/renderer.h>

#include "test_support.h"
#include "viewer/glviewer.h"
#include "widget_chm.h"
#include "widget_dtm.h"

using namespace tav_test;

namespace {

QString statusText(const QWidget *window) {
    return part<QLabel>(window, "statusLabel")->text();
}

QString dtmMessage(const QWidget *window) {
    return part<QLabel>(window, "labelDtmMessage")->text();
}

QString chmMessage(const QWidget *window) {
    return part<QLabel>(window, "labelChmMessage")->text();
}

QAction *chmToggle(const QWidget *window) {
    return part<QDockWidget>(window, "dockWidgetChm")->toggleViewAction();
}

std::unique_ptr<tq::MainWindow> windowWith(const char *file) {
    auto window = startWindow(true);
    if (window->open(dataFile(file).toStdString()) == nullptr)
        qWarning("%s did not open", file);
    return window;
}

void createDtm(const QWidget *window) {
    part<QPushButton>(window, "buttonCreateDtm")->click();
}

// Points on the plane z = 0.5 x + 2, one per metre over size x size metres, of one classification; a tree
// (class 3, one colour) stands on some of them as a column of points 10 m high.
std::unique_ptr<tq::PointCloud> slopedCloud(const std::string &name, int size, unsigned short classification,
                                            int trees = 0) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->set_name(name);
    auto classes = cloud->add_vertex_property<unsigned short>("v:classification", classification);
    auto colors = cloud->add_vertex_property<tq::Vec<3, float>>("v:color", tq::Vec<3, float>(0.5f, 0.5f, 0.5f));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            cloud->add_vertex(tq::Vec<3, float>(static_cast<float>(x), static_cast<float>(y), 0.5f * x + 2.0f));
    for (int t = 0; t < trees; ++t) {
        const float x = 3.0f + 4.0f * static_cast<float>(t);
        const float y = 3.0f + 2.0f * static_cast<float>(t % 3);
        const tq::Vec<3, float> color(0.1f * static_cast<float>(t % 10), 0.8f, 0.3f);
        for (int k = 0; k < 8; ++k) {
            const float dx = (k % 2) * 1.5f, dy = (k / 2 % 2) * 1.5f;
            const auto v = cloud->add_vertex(tq::Vec<3, float>(x + dx, y + dy, 0.5f * (x + dx) + 4.0f + k));
            classes[v] = 3;
            colors[v] = color;
        }
    }
    return cloud;
}

// Hands a cloud to the viewer, which makes it current; the pointer stays valid while the viewer holds it.
tq::PointCloud *show(tq::MainWindow *window, std::unique_ptr<tq::PointCloud> cloud) {
    tq::PointCloud *shown = cloud.get();
    window->viewer()->addModel(cloud.release());
    return shown;
}

bool hasLegend(const tq::GLViewer *viewer, const std::string &title) {
    const auto &stack = viewer->legendStack();
    return std::any_of(stack.begin(), stack.end(), [&](const auto &entry) { return entry.title == title; });
}

QString dtmReport(const tq::DtmGenerator::Report &report, const tq::DtmGrid &grid) {
    return QStringLiteral("%1 of %2 ground points used.\n%3 x %4 cells: %5 interpolated, %6 filled.")
        .arg(report.used_points)
        .arg(report.ground_points)
        .arg(grid.cols)
        .arg(grid.rows)
        .arg(report.interpolated)
        .arg(report.filled);
}

// The library's DTM of the cloud with the panel's options: the grid the window holds.
tq::DtmGrid expectedDtm(const QWidget *window, const tq::PointCloud *cloud, tq::DtmGenerator::Report &report) {
    tq::DtmGrid grid;
    std::string error;
    if (!tq::DtmGenerator::generate(cloud, window->findChild<WidgetDtm *>()->options(), grid, report, error))
        qWarning("DTM failed: %s", error.c_str());
    return grid;
}

// gdalinfo's JSON description of a raster file.
QJsonObject gdalInfo(const QString &path) {
    QProcess gdalinfo;
    gdalinfo.start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), path});
    if (!gdalinfo.waitForFinished(30000) || gdalinfo.exitCode() != 0)
        qWarning("gdalinfo failed on %s", qPrintable(path));
    return QJsonDocument::fromJson(gdalinfo.readAllStandardOutput()).object();
}

// The values GDAL reads at pixels (column, row from the north), in one run of gdallocationinfo.
std::vector<double> gdalValues(const QString &path, const std::vector<QPoint> &pixels) {
    QProcess locate;
    locate.start(QStringLiteral("gdallocationinfo"), {QStringLiteral("-valonly"), path});
    for (const QPoint &pixel : pixels)
        locate.write(QStringLiteral("%1 %2\n").arg(pixel.x()).arg(pixel.y()).toLatin1());
    locate.closeWriteChannel();
    if (!locate.waitForFinished(30000) || locate.exitCode() != 0)
        qWarning("gdallocationinfo failed on %s", qPrintable(path));
    std::vector<double> values;
    for (const QByteArray &line : locate.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            values.push_back(line.trimmed().toDouble());
    return values;
}

// Checks a raster file as GDAL reads it against the grid it was written from: size, geotransform,
// EPSG:28992, no-data value and every cell of one row (absolute heights, no data as -9999).
void checkRaster(const QString &path, const tq::DtmGrid &grid) {
    const QJsonObject info = gdalInfo(path);
    const QJsonArray size = info.value("size").toArray();
    QCOMPARE(size.at(0).toInt(), grid.cols);
    QCOMPARE(size.at(1).toInt(), grid.rows);
    const QString wkt = info.value("coordinateSystem").toObject().value("wkt").toString();
    QVERIFY2(wkt.contains("Amersfoort / RD New") && wkt.contains("28992"), qPrintable(wkt.left(200)));
    const QJsonArray transform = info.value("geoTransform").toArray();
    QVERIFY(std::abs(transform.at(0).toDouble() - grid.origin_x) < 1e-3);
    QVERIFY(std::abs(transform.at(1).toDouble() - grid.cell_size) < 1e-9);
    QVERIFY(std::abs(transform.at(3).toDouble() - (grid.origin_y + grid.rows * grid.cell_size)) < 1e-3);
    QCOMPARE(info.value("bands").toArray().at(0).toObject().value("noDataValue").toDouble(), -9999.0);
    const int row = grid.rows / 2;
    std::vector<QPoint> pixels;
    std::vector<double> expected;
    for (int c = 0; c < grid.cols; c += std::max(1, grid.cols / 7)) {
        const float h = grid.heights[static_cast<std::size_t>(c) + static_cast<std::size_t>(row) * grid.cols];
        pixels.emplace_back(c, grid.rows - 1 - row);
        expected.push_back(std::isnan(h) ? -9999.0 : h + grid.translation.z);
    }
    const std::vector<double> read = gdalValues(path, pixels);
    QCOMPARE(read.size(), expected.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        QVERIFY2(std::abs(read[i] - expected[i]) < 1e-3,
                 qPrintable(QStringLiteral("column %1: %2, expected %3").arg(pixels[i].x()).arg(read[i]).arg(expected[i])));
}

// Answers the next message box with one of its buttons.
class MessageBoxAnswer : public QObject {
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton button) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible())
                return;
            timer_.stop();
            text_ = box->text();
            box->button(button)->click();
        });
        timer_.start();
    }
    const QString &text() const { return text_; }

private:
    QTimer timer_;
    QString text_;
};

void writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels that differ between two frames inside a rectangle.
int changedPixels(const QImage &a, const QImage &b, const QRect &rect) {
    int count = 0;
    const QRect inside = rect.intersected(a.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace

class ForestCommandsTest : public WindowTest {
    Q_OBJECT

private slots:

    // The road of a user on a hilly scan: a DTM by each method (each replacing the last), shown in the terrain
    // colours, exported in both formats and read back by GDAL.
    void topographyDtmShownAndExported() {
        auto window = windowWith("Topography.las");
        window->resize(1200, 900);
        tq::GLViewer *viewer = window->viewer();
        auto *cloud = dynamic_cast<tq::PointCloud *>(viewer->currentModel());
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
        checkRaster(dir.filePath("dtm.asc"), expected);
        {
            FileDialogAnswer answer(choose(dir.filePath("survey.old/dtm")));
            part<QPushButton>(window.get(), "buttonDtmExportGeoTiff")->click();
            QVERIFY(answer.seen());
        }
        QCOMPARE(dtmMessage(window.get()), QStringLiteral("Exported."));
        checkRaster(dir.filePath("survey.old/dtm.tif"), expected);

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

    // The DTM mesh leaves while the CHM command shows its status text: no CHM is made on a DTM that is gone.
    void chmOfADtmThatLeavesWhileItWaits() {
        auto window = startWindow(true);
        show(window.get(), slopedCloud("stand", 20, 2, 3));
        createDtm(window.get());
        tq::Model *mesh = window->viewer()->currentModel();
        QTimer::singleShot(0, window.get(), [&] { window->viewer()->deleteModel(mesh); });
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QCOMPARE(chmMessage(window.get()), QStringLiteral("The CHM needs a DTM: create it in the DTM panel first."));
        QVERIFY(!part<QPushButton>(window.get(), "buttonChmExportAscii")->isEnabled());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        QVERIFY(QApplication::overrideCursor() == nullptr);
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

    void chmAndTreeProductsOfMixedConifer() {
        auto window = windowWith("MixedConifer_trees.las");
        window->resize(1200, 900);
        tq::GLViewer *viewer = window->viewer();
        auto *cloud = dynamic_cast<tq::PointCloud *>(viewer->currentModel());
        QVERIFY(cloud != nullptr);

        // Without a DTM there is no CHM.
        chmToggle(window.get())->trigger();
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QCOMPARE(chmMessage(window.get()), QStringLiteral("The CHM needs a DTM: create it in the DTM panel first."));

        tq::DtmGenerator::Report dtm_report;
        const tq::DtmGrid dtm = expectedDtm(window.get(), cloud, dtm_report);
        createDtm(window.get());
        tq::Model *mesh = viewer->currentModel();
        tq::DtmGrid chm;
        tq::ChmGenerator::Report report;
        std::string error;
        QVERIFY(tq::ChmGenerator::generate(cloud, dtm, window->findChild<WidgetChm *>()->options(), chm,
                                           report, error));
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        QString expected = QStringLiteral("%1 x %2 cells from %3 points.\nCanopy cover %4%, mean height %5 m, highest %6 m.")
                               .arg(chm.cols)
                               .arg(chm.rows)
                               .arg(report.points)
                               .arg(static_cast<double>(report.canopy_cells) * 100.0 / report.cells, 0, 'f', 1)
                               .arg(static_cast<double>(report.mean_height), 0, 'f', 1)
                               .arg(static_cast<double>(report.max_height), 0, 'f', 1);
        if (report.points_above_holes != 0)
            expected += QStringLiteral("\n%1 points above holes of the DTM left out.").arg(report.points_above_holes);
        QCOMPARE(chmMessage(window.get()), expected);
        QCOMPARE(viewer->legendTitle(), std::string("CHM (m)"));
        QCOMPARE(viewer->legendMax(), report.max_height);
        const auto raster = std::count_if(viewer->drawables().begin(), viewer->drawables().end(),
                                          [](const tq::Drawable *d) { return d->name() == "canopy height model"; });
        QCOMPARE(raster, 1);

        QTemporaryDir dir;
        {
            FileDialogAnswer answer(choose(dir.filePath("chm.tif")));
            part<QPushButton>(window.get(), "buttonChmExportGeoTiff")->click();
        }
        QCOMPARE(chmMessage(window.get()), QStringLiteral("Exported."));
        checkRaster(dir.filePath("chm.tif"), chm);
        {
            FileDialogAnswer answer(choose(dir.filePath("chm")));
            part<QPushButton>(window.get(), "buttonChmExportAscii")->click();
        }
        checkRaster(dir.filePath("chm.asc"), chm);

        // Tree heights: 205 trees, a label on every top, the tallest first.
        std::vector<tq::TreeHeight::Tree> trees;
        tq::TreeHeight::Report heights;
        QVERIFY(tq::TreeHeight::compute(cloud, dtm, trees, heights, error));
        QCOMPARE(trees.size(), std::size_t{205});
        part<QAction>(window.get(), "actionTreeHeight")->setChecked(true);
        QString height_text = QStringLiteral("205 trees: mean height %1 m, range %2 to %3 m")
                                  .arg(static_cast<double>(heights.mean_height), 0, 'f', 1)
                                  .arg(static_cast<double>(heights.min_height), 0, 'f', 1)
                                  .arg(static_cast<double>(heights.max_height), 0, 'f', 1);
        if (heights.above_holes != 0)
            height_text += QStringLiteral(", %1 above holes of the DTM left out").arg(heights.above_holes);
        QCOMPARE(statusText(window.get()), height_text);
        const std::vector<tq::GLViewer::Label> &labels = viewer->treeHeightLabels();
        QCOMPARE(labels.size(), std::size_t{205});
        QVERIFY(std::is_sorted(labels.begin(), labels.end(),
                               [](const auto &a, const auto &b) { return a.priority > b.priority; }));
        QCOMPARE(labels.front().text,
                 QString::number(static_cast<double>(heights.max_height), 'f', 1).toStdString());

        // The tallest tree's label is written above its top: the frame changes there when the labels go.
        viewer->viewTop();
        const QImage with_labels = viewer->grabFramebuffer();
        const tq::Vec<3, float> top = viewer->camera()->projectedCoordinatesOf(labels.front().position);
        const std::vector<tq::GLViewer::Label> kept = labels;
        viewer->hideTreeHeightLabels();
        const QImage without_labels = viewer->grabFramebuffer();
        const QRect above(static_cast<int>(top.x) - 30, static_cast<int>(top.y) - 30, 60, 28);
        if (changedPixels(with_labels, without_labels, above) < 10)
            with_labels.save(QDir::temp().filePath("forest_tree_labels.png"));
        QVERIFY(changedPixels(with_labels, without_labels, above) >= 10);
        viewer->showTreeHeightLabels(kept);

        // Canopy areas: one label per crown with an outline, a report without inf or nan.
        std::vector<tq::CanopyProjection::Crown> crowns;
        tq::CanopyProjection::Report cover;
        QVERIFY(tq::CanopyProjection::compute(cloud, crowns, cover, error));
        part<QAction>(window.get(), "actionCanopyProjection")->setChecked(true);
        QCOMPARE(statusText(window.get()),
                 QStringLiteral("205 trees: canopy cover %1 m2 (%2%), sum of the crowns %3 m2")
                     .arg(cover.cover_area, 0, 'f', 1)
                     .arg(cover.cover_area * 100.0 / cover.extent_area, 0, 'f', 1)
                     .arg(cover.crowns_area, 0, 'f', 1));
        const auto outlined = std::count_if(crowns.begin(), crowns.end(),
                                            [](const auto &crown) { return crown.outline.size() >= 3; });
        QCOMPARE(static_cast<long>(viewer->canopyLabels().size()), static_cast<long>(outlined));
        QCOMPARE(viewer->treeHeightLabels().size(), std::size_t{205});

        // The DTM mesh leaves: the CHM and both products go with it.
        viewer->deleteModel(mesh);
        QCOMPARE(chmMessage(window.get()), QStringLiteral("The DTM of the CHM is gone."));
        QVERIFY(!part<QPushButton>(window.get(), "buttonChmExportAscii")->isEnabled());
        QVERIFY(!hasLegend(viewer, "CHM (m)"));
        QVERIFY(!part<QAction>(window.get(), "actionTreeHeight")->isChecked());
        QVERIFY(!part<QAction>(window.get(), "actionCanopyProjection")->isChecked());
        QVERIFY(viewer->treeHeightLabels().empty());
        QVERIFY(viewer->canopyLabels().empty());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        for (const tq::Drawable *drawable : viewer->drawables())
            QVERIFY2(!drawable->is_visible(), drawable->name().c_str());
    }

    // A new DTM recomputes the products that were shown on the old one; the window then closes with all
    // of them shown.
    void newDtmRecomputesTheProducts() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        show(window.get(), slopedCloud("stand", 30, 2, 5));
        createDtm(window.get());
        chmToggle(window.get())->trigger();
        part<QPushButton>(window.get(), "buttonCreateChm")->click();
        part<QAction>(window.get(), "actionTreeHeight")->setChecked(true);
        part<QAction>(window.get(), "actionCanopyProjection")->setChecked(true);
        part<QAction>(window.get(), "actionSlope")->setChecked(true);
        QCOMPARE(viewer->treeHeightLabels().size(), std::size_t{5});

        part<QDoubleSpinBox>(window.get(), "spinDtmResolution")->setValue(2.0);
        createDtm(window.get());
        QVERIFY(dtmMessage(window.get()).contains(" x 15 cells"));
        QVERIFY(chmMessage(window.get()).startsWith("30 x 30 cells"));
        QVERIFY(part<QAction>(window.get(), "actionTreeHeight")->isChecked());
        QVERIFY(part<QAction>(window.get(), "actionCanopyProjection")->isChecked());
        QVERIFY(part<QAction>(window.get(), "actionSlope")->isChecked());
        QCOMPARE(viewer->treeHeightLabels().size(), std::size_t{5});
        QCOMPARE(viewer->canopyLabels().size(), std::size_t{5});
        QCOMPARE(viewer->models().size(), std::size_t{2});
        QVERIFY(part<QPushButton>(window.get(), "buttonChmExportAscii")->isEnabled());
        QCOMPARE(statusText(window.get()), QStringLiteral("Ready"));
        // Docks are hidden and tool-bar actions unchecked while the window goes: nothing reaches its members.
        window->close();
        window.reset();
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
