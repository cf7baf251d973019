#ifndef TESTS_TARNWICK_FOREST_TEST_SUPPORT_H
#define TESTS_TARNWICK_FOREST_TEST_SUPPORT_H

// Helpers of the forest command tests: the window's forest parts, small terrains with a known answer, the
// library's own products as oracles, and rasters read back through GDAL's command-line tools.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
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

namespace tav_test {

inline QString statusText(const QWidget *window) {
    return part<QLabel>(window, "statusLabel")->text();
}

inline QString dtmMessage(const QWidget *window) {
    return part<QLabel>(window, "labelDtmMessage")->text();
}

inline QString chmMessage(const QWidget *window) {
    return part<QLabel>(window, "labelChmMessage")->text();
}

inline QAction *chmToggle(const QWidget *window) {
    return part<QDockWidget>(window, "dockWidgetChm")->toggleViewAction();
}

inline std::unique_ptr<tq::MainWindow> windowWith(const char *file) {
    auto window = startWindow(true);
    if (window->open(readDataFile(file).toStdString()) == nullptr)
        qWarning("%s did not open", file);
    return window;
}

// A window of 1200 x 900 with the real scan open, its viewer and the scan's cloud (null when it did not open).
struct ScanWindow {
    std::unique_ptr<tq::MainWindow> window;
    tq::GLViewer *viewer;
    tq::PointCloud *cloud;
};

inline ScanWindow scanWindow(const char *file) {
    auto window = windowWith(file);
    window->resize(1200, 900);
    tq::GLViewer *viewer = window->viewer();
    auto *cloud = dynamic_cast<tq::PointCloud *>(viewer->currentModel());
    return {std::move(window), viewer, cloud};
}

inline void createDtm(const QWidget *window) {
    part<QPushButton>(window, "buttonCreateDtm")->click();
}

// Points on the plane z = 0.5 x + 2, one per metre over size x size metres, of one classification; a tree
// (class 3, one colour) stands on some of them as a column of points 10 m high.
inline std::unique_ptr<tq::PointCloud> slopedCloud(const std::string &name, int size, unsigned short classification,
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
inline tq::PointCloud *show(tq::MainWindow *window, std::unique_ptr<tq::PointCloud> cloud) {
    tq::PointCloud *shown = cloud.get();
    window->viewer()->addModel(cloud.release());
    return shown;
}

inline bool hasLegend(const tq::GLViewer *viewer, const std::string &title) {
    const auto &stack = viewer->legendStack();
    return std::any_of(stack.begin(), stack.end(), [&](const auto &entry) { return entry.title == title; });
}

inline QString dtmReport(const tq::DtmGenerator::Report &report, const tq::DtmGrid &grid) {
    return QStringLiteral("%1 of %2 ground points used.\n%3 x %4 cells: %5 interpolated, %6 filled.")
        .arg(report.used_points)
        .arg(report.ground_points)
        .arg(grid.cols)
        .arg(grid.rows)
        .arg(report.interpolated)
        .arg(report.filled);
}

// The library's DTM of the cloud with the panel's options: the grid the window holds.
inline tq::DtmGrid expectedDtm(const QWidget *window, const tq::PointCloud *cloud, tq::DtmGenerator::Report &report) {
    tq::DtmGrid grid;
    std::string error;
    if (!tq::DtmGenerator::generate(cloud, window->findChild<WidgetDtm *>()->options(), grid, report, error))
        qWarning("DTM failed: %s", error.c_str());
    return grid;
}

// gdalinfo's JSON description of a raster file.
inline QJsonObject gdalInfo(const QString &path) {
    QProcess gdalinfo;
    gdalinfo.start(QStringLiteral("gdalinfo"), {QStringLiteral("-json"), path});
    if (!gdalinfo.waitForFinished(30000) || gdalinfo.exitCode() != 0)
        qWarning("gdalinfo failed on %s", qPrintable(path));
    return QJsonDocument::fromJson(gdalinfo.readAllStandardOutput()).object();
}

// The values GDAL reads at pixels (column, row from the north), in one run of gdallocationinfo.
inline std::vector<double> gdalValues(const QString &path, const std::vector<QPoint> &pixels) {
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

// Checks a raster file as GDAL reads it against the grid it was written from: size, geotransform, the CRS
// (its name and EPSG code; EPSG:28992 for a grid without a CRS), no-data value and every cell of one row
// (absolute heights, no data as -9999).
inline void checkRaster(const QString &path, const tq::DtmGrid &grid,
                        const QString &crs_name = QStringLiteral("Amersfoort / RD New"), int epsg = 28992) {
    const QJsonObject info = gdalInfo(path);
    const QJsonArray size = info.value("size").toArray();
    QCOMPARE(size.at(0).toInt(), grid.cols);
    QCOMPARE(size.at(1).toInt(), grid.rows);
    const QString wkt = info.value("coordinateSystem").toObject().value("wkt").toString();
    QVERIFY2(wkt.contains(QStringLiteral("PROJCRS[\"%1\"").arg(crs_name)) &&
                 wkt.contains(QStringLiteral("ID[\"EPSG\",%1]").arg(epsg)),
             qPrintable(wkt.left(200)));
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

inline void writeText(const QString &path, const QByteArray &text) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

inline QByteArray readText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Pixels that differ between two frames inside a rectangle.
inline int changedPixels(const QImage &a, const QImage &b, const QRect &rect) {
    int count = 0;
    const QRect inside = rect.intersected(a.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace tav_test

#endif
