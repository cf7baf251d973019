// Tiles opened together lie side by side: the two halves of a real plot, split at x = 481305, open as one
// extent with one ground; the coordinate readout, saves and the DTM and CHM of a placed tile keep their
// absolute coordinates; a mesh opened after a cloud lies on it; a tile too far away keeps its own frame.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/dtm_generator.h>
#include <pcd_algorithm/dtm_grid.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/renderer/camera.h>

#include "common/log_records.h"
#include "model_frame.h"
#include "roaming/roamer.h"
#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;
using tq::Vec3d;
using tq::Vec3f;

namespace {

const double kSplitX = 481305.0;
// The highest point of the plot, in the east half.
const Vec3d kTopPoint(481339.62, 3812922.93, 32.07);

Vec3d translationOf(const tq::Model *model) {
    Vec3d translation;
    tq::model_translation(model, translation);
    return translation;
}

// The live points of a cloud, absolute.
std::vector<Vec3d> absolutePoints(const tq::PointCloud &cloud) {
    const Vec3d translation = translationOf(&cloud);
    std::vector<Vec3d> points;
    for (const auto v : cloud.vertices())
        points.push_back(Vec3d(cloud.points()[v.idx()]) + translation);
    return points;
}

// One half of the plot, saved by the facade as LAS: the points west (or east) of the split.
bool writeHalf(const std::string &source, bool west, const std::string &target) {
    std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(source));
    if (!cloud)
        return false;
    const Vec3d translation = translationOf(cloud.get());
    for (const auto v : cloud->vertices())
        if ((static_cast<double>(cloud->points()[v.idx()].x) + translation.x < kSplitX) != west)
            cloud->delete_vertex(v);
    cloud->collect_garbage();
    return cloud->n_vertices() > 0 && tq::PointCloudIO::save(target, cloud.get());
}

// The mean z of the ground points (class 2) of a cloud within [x0, x1) of absolute x, in its stored frame.
double meanGroundZ(const tq::PointCloud &cloud, double x0, double x1) {
    const auto classes = tq::get_property(cloud, tq::prop::classification);
    const Vec3d translation = translationOf(&cloud);
    double sum = 0.0;
    int count = 0;
    for (const auto v : cloud.vertices()) {
        const Vec3f &p = cloud.points()[v.idx()];
        const double x = p.x + translation.x;
        if (classes[v] == 2 && x >= x0 && x < x1) {
            sum += p.z;
            ++count;
        }
    }
    return count > 0 ? sum / count : std::nan("");
}

struct Raster {
    tq::DtmGrid dtm;
    tq::DtmGrid chm;
};

// The DTM and the CHM (of every point not on the ground) of a cloud, as the forest commands make them.
bool makeRasters(const tq::PointCloud &cloud, Raster &raster) {
    tq::DtmGenerator::Report dtm_report;
    tq::ChmGenerator::Report chm_report;
    tq::ChmGenerator::Options chm_options;
    chm_options.source = 1;
    std::string error;
    return tq::DtmGenerator::generate(&cloud, tq::DtmGenerator::Options(), raster.dtm, dtm_report, error) &&
           tq::ChmGenerator::generate(&cloud, raster.dtm, chm_options, raster.chm, chm_report, error);
}

// Same georeference: origin, cell size and size.
void compareGeoreference(const tq::DtmGrid &placed, const tq::DtmGrid &alone) {
    QCOMPARE(placed.origin_x, alone.origin_x);
    QCOMPARE(placed.origin_y, alone.origin_y);
    QCOMPARE(placed.cell_size, alone.cell_size);
    QCOMPARE(placed.cols, alone.cols);
    QCOMPARE(placed.rows, alone.rows);
}

// The same absolute values (value + translation z) to within a millimetre.
void compareAbsoluteValues(const tq::DtmGrid &placed, const tq::DtmGrid &alone) {
    QCOMPARE(placed.heights.size(), alone.heights.size());
    for (std::size_t i = 0; i < placed.heights.size(); ++i) {
        QCOMPARE(std::isnan(placed.heights[i]), std::isnan(alone.heights[i]));
        if (!std::isnan(alone.heights[i])) {
            const double a = placed.heights[i] + placed.translation.z;
            const double b = alone.heights[i] + alone.translation.z;
            QVERIFY2(std::abs(a - b) < 1e-3, qPrintable(QString("cell %1: %2 and %3").arg(i).arg(a).arg(b)));
        }
    }
}

} // namespace

class OpenTilesTest : public WindowTest {
    Q_OBJECT

private:
    QTemporaryDir tiles_;
    std::string west_;
    std::string east_;

private slots:
    void initTestCase() {
        const std::string plot = readDataFile("MixedConifer.las").toStdString();
        west_ = tiles_.filePath("west.las").toStdString();
        east_ = tiles_.filePath("east.las").toStdString();
        QVERIFY(writeHalf(plot, true, west_));
        QVERIFY(writeHalf(plot, false, east_));
    }

    void halvesOpenAsOneExtentWithOneGround() {
        auto window = startWindow();
        tq::GLViewer *viewer = window->viewer();
        auto *west = dynamic_cast<tq::PointCloud *>(window->open(west_));
        auto *east = dynamic_cast<tq::PointCloud *>(window->open(east_));
        QVERIFY(west != nullptr && east != nullptr);
        QCOMPARE(translationOf(east), translationOf(west));

        // Side by side: 45 m each, 90 x 90 m together.
        const tq::Box3f &w = west->bounding_box();
        const tq::Box3f &e = east->bounding_box();
        QVERIFY2(w.max_coord(0) <= e.min_coord(0) + 0.01f,
                 qPrintable(QString::number(e.min_coord(0) - w.max_coord(0))));
        tq::Box3f both = w;
        both.grow(e);
        QVERIFY2(std::abs(both.range(0) - 90.0f) < 0.1f, qPrintable(QString::number(both.range(0))));
        QVERIFY2(std::abs(both.range(1) - 90.0f) < 0.1f, qPrintable(QString::number(both.range(1))));

        // One ground surface: either side of the split, the ground lies at the same height.
        const double west_ground = meanGroundZ(*west, kSplitX - 3.0, kSplitX);
        const double east_ground = meanGroundZ(*east, kSplitX, kSplitX + 3.0);
        QVERIFY2(std::abs(west_ground - east_ground) < 0.5,
                 qPrintable(QString("%1 and %2").arg(west_ground).arg(east_ground)));

        // The roamer walks on one grid over both: 90 m wide, without a step at the split.
        tq::Roamer *roamer = viewer->roamer();
        QVERIFY(roamer->start(tq::Roamer::WALK));
        const tq::Roamer::GroundGrid &ground = roamer->ground();
        QVERIFY2(static_cast<float>(ground.cols - 1) * ground.cellSize > 89.0f,
                 qPrintable(QString::number(ground.cols)));
        const float split = static_cast<float>(kSplitX - translationOf(west).x);
        const float y = ground.minY + static_cast<float>(ground.rows - 1) * ground.cellSize / 2.0f;
        double step = 0.0;
        for (float dy = -30.0f; dy <= 30.0f; dy += 5.0f)
            step += ground.height(split + 2.0f, y + dy) - ground.height(split - 2.0f, y + dy);
        QVERIFY2(std::abs(step / 13.0) < 0.5, qPrintable(QString::number(step / 13.0)));
        roamer->stop();
    }

    // The west half opened after the east: the readout under the highest point of the east half, made in the
    // frame of the model under the mouse, and each half saved, are absolute as before.
    void readoutAndSavesStayAbsolute() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        auto *east = dynamic_cast<tq::PointCloud *>(window->open(east_));
        auto *west = dynamic_cast<tq::PointCloud *>(window->open(west_));
        QVERIFY(east != nullptr && west != nullptr);
        QCOMPARE(viewer->currentModel(), static_cast<tq::Model *>(west));
        viewer->fitScreen();
        viewer->viewTop();
        viewer->colorizePtsByHeight();
        const Vec3f local(kTopPoint - translationOf(east));
        const Vec3f projected = viewer->camera()->projectedCoordinatesOf(local);
        const QPoint pixel(static_cast<int>(std::lround(projected.x)), static_cast<int>(std::lround(projected.y)));
        QVERIFY(viewer->grabFramebuffer().width() > 0);
        auto *label = part<QLabel>(window.get(), "coordinateLabel");
        moveMouse(viewer, pixel);
        const QStringList parts = label->text().mid(5, label->text().size() - 6).split(", ");
        QCOMPARE(parts.size(), 3);
        QVERIFY2(std::abs(parts[0].toDouble() - kTopPoint.x) < 0.25, qPrintable(label->text()));
        QVERIFY2(std::abs(parts[1].toDouble() - kTopPoint.y) < 0.25, qPrintable(label->text()));
        QVERIFY2(std::abs(parts[2].toDouble() - kTopPoint.z) < 0.5, qPrintable(label->text()));

        // Each half saved gives back the points of its own file.
        QTemporaryDir dir;
        for (const auto &tile : {std::make_pair(west, west_), std::make_pair(east, east_)}) {
            const std::string saved =
                dir.filePath(QFileInfo(QString::fromStdString(tile.second)).fileName()).toStdString();
            QVERIFY(tq::PointCloudIO::save(saved, tile.first));
            std::unique_ptr<tq::PointCloud> written(tq::PointCloudIO::load(saved));
            std::unique_ptr<tq::PointCloud> original(tq::PointCloudIO::load(tile.second));
            QVERIFY(written && original);
            const std::vector<Vec3d> a = absolutePoints(*written);
            const std::vector<Vec3d> b = absolutePoints(*original);
            QCOMPARE(a.size(), b.size());
            double largest = 0.0;
            for (std::size_t i = 0; i < a.size(); ++i)
                largest = std::max(largest, (a[i] - b[i]).length());
            QVERIFY2(largest < 1e-4, qPrintable(QString::number(largest)));
        }
    }

    // A tile 30 km east keeps its own frame and so overlaps the halves on screen: four corner points that span
    // them and a dense patch just above the west half. Whichever model is current, the readout over the top
    // of the east half reads its absolute coordinate, the readout over the patch that of the patch, and the
    // readout a few pixels beside the patch that of the west half there.
    void readoutOverEachTileIsInItsOwnFrame() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        auto *west = dynamic_cast<tq::PointCloud *>(window->open(west_));
        auto *east = dynamic_cast<tq::PointCloud *>(window->open(east_));
        QVERIFY(west != nullptr && east != nullptr);
        const Vec3d frame = translationOf(west);
        tq::Box3f halves = west->bounding_box();
        halves.grow(east->bounding_box());

        // The far tile's own frame is its first point; the rest is given in that frame.
        const Vec3d far_frame = frame + Vec3d(30000.0, 0.0, 0.0);
        const tq::Box3f &w = west->bounding_box();
        const Vec3d patch_centre((w.min_coord(0) + w.max_coord(0)) / 2.0, (w.min_coord(1) + w.max_coord(1)) / 2.0,
                                 w.max_coord(2) + 0.3);
        std::vector<Vec3d> far_points = {Vec3d(0.0, 0.0, 0.0)};
        for (int corner = 0; corner < 4; ++corner)
            far_points.push_back(Vec3d(corner % 2 == 0 ? halves.min_coord(0) - 5.0 : halves.max_coord(0) + 5.0,
                                       corner / 2 == 0 ? halves.min_coord(1) - 5.0 : halves.max_coord(1) + 5.0,
                                       corner % 2 == 0 ? halves.min_coord(2) - 10.0 : halves.max_coord(2) + 10.0));
        for (int i = -10; i <= 10; ++i)
            for (int j = -10; j <= 10; ++j)
                far_points.push_back(patch_centre + Vec3d(0.1 * i, 0.1 * j, 0.0));
        QTemporaryDir dir;
        const QString path = dir.filePath("far.xyz");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (const Vec3d &p : far_points) {
                const Vec3d a = p + far_frame;
                file.write(QString("%1 %2 %3\n").arg(a.x, 0, 'f', 6).arg(a.y, 0, 'f', 6).arg(a.z, 0, 'f', 6).toUtf8());
            }
        }
        auto *far = dynamic_cast<tq::PointCloud *>(window->open(path.toStdString()));
        QVERIFY(far != nullptr);
        QVERIFY((translationOf(far) - far_frame).length() < 1e-6);

        viewer->fitScreen();
        viewer->viewTop();
        viewer->colorizePtsByHeight();
        QVERIFY(viewer->grabFramebuffer().width() > 0);
        auto *label = part<QLabel>(window.get(), "coordinateLabel");
        // The highest point of the west half 2 to 4 m beside the patch: a few pixels from it, on the same block
        // of the pick pass, and over the west half.
        Vec3f beside(0.0f, 0.0f, -1e30f);
        for (const Vec3f &p : west->points()) {
            const double distance = std::hypot(p.x - patch_centre.x, p.y - patch_centre.y);
            if (distance > 2.0 && distance < 4.0 && p.z > beside.z)
                beside = p;
        }
        QVERIFY(beside.z > -1e30f);
        struct Target {
            const char *name;
            Vec3f local;    // in the stored coordinates of its tile
            Vec3d absolute; // what the readout shows
        };
        const Target targets[] = {
            {"top of the east half", Vec3f(kTopPoint - frame), kTopPoint},
            {"patch of the far tile", Vec3f(patch_centre), patch_centre + far_frame},
            {"west half beside the patch", beside, Vec3d(beside) + frame},
        };
        for (tq::Model *current :
             {static_cast<tq::Model *>(west), static_cast<tq::Model *>(east), static_cast<tq::Model *>(far)}) {
            makeCurrent(viewer, current);
            for (const Target &target : targets) {
                const Vec3f projected = viewer->camera()->projectedCoordinatesOf(target.local);
                moveMouse(viewer, QPoint(static_cast<int>(std::lround(projected.x)),
                                         static_cast<int>(std::lround(projected.y))));
                const QString text = label->text();
                const QStringList parts = text.mid(5, text.size() - 6).split(", ");
                const QString where =
                    QString("%1, current %2: %3").arg(target.name, QString::fromStdString(current->name()), text);
                QCOMPARE(parts.size(), 3);
                QVERIFY2(std::abs(parts[0].toDouble() - target.absolute.x) < 0.25, qPrintable(where));
                QVERIFY2(std::abs(parts[1].toDouble() - target.absolute.y) < 0.25, qPrintable(where));
                QVERIFY2(std::abs(parts[2].toDouble() - target.absolute.z) < 0.5, qPrintable(where));
            }
        }
    }

    // The DTM and the CHM of the east half placed in the west half's frame lie where they lie when it is
    // opened alone, with the same absolute heights.
    void rastersOfAPlacedTileKeepTheirAbsoluteValues() {
        Raster alone;
        {
            auto window = startWindow();
            auto *east = dynamic_cast<tq::PointCloud *>(window->open(east_));
            QVERIFY(east != nullptr);
            QVERIFY(makeRasters(*east, alone));
        }
        auto window = startWindow();
        QVERIFY(window->open(west_) != nullptr);
        auto *east = dynamic_cast<tq::PointCloud *>(window->open(east_));
        QVERIFY(east != nullptr);
        Raster placed;
        QVERIFY(makeRasters(*east, placed));
        compareGeoreference(placed.dtm, alone.dtm);
        compareAbsoluteValues(placed.dtm, alone.dtm);
        compareGeoreference(placed.chm, alone.chm);
        compareAbsoluteValues(placed.chm, alone.chm);
    }

    // A square under the plot, in absolute coordinates, opened after the west half: in the cloud's frame.
    void aMeshOpenedAfterACloudLiesUnderIt() {
        QTemporaryDir dir;
        const QString path = dir.filePath("ground.obj");
        const std::vector<Vec3d> corners = {Vec3d(481260.0, 3812921.09, 0.0), Vec3d(481349.99, 3812921.09, 0.0),
                                            Vec3d(481349.99, 3813010.99, 0.0), Vec3d(481260.0, 3813010.99, 0.0)};
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (const Vec3d &c : corners)
                file.write(
                    QString("v %1 %2 %3\n").arg(c.x, 0, 'f', 2).arg(c.y, 0, 'f', 2).arg(c.z, 0, 'f', 2).toUtf8());
            file.write("f 1 2 3 4\n");
        }
        auto window = startWindow();
        tq::Model *cloud = window->open(west_);
        auto *mesh = dynamic_cast<tq::SurfaceMesh *>(window->open(path.toStdString()));
        QVERIFY(cloud != nullptr && mesh != nullptr);
        const Vec3d frame = translationOf(cloud);
        QCOMPARE(translationOf(mesh), frame);
        QCOMPARE(mesh->n_vertices(), 4u);
        for (const auto v : mesh->vertices()) {
            const Vec3d absolute = Vec3d(mesh->position(v)) + frame;
            QVERIFY2((absolute - corners[static_cast<std::size_t>(v.idx())]).length() < 1e-4,
                     qPrintable(QString("corner %1").arg(v.idx())));
        }
        // Its west edge under the cloud's.
        QVERIFY(std::abs(mesh->bounding_box().min_coord(0) - cloud->bounding_box().min_coord(0)) < 0.01f);
    }

    void aTileFarAwayKeepsItsOwnFrameWithAWarning() {
        QTemporaryDir dir;
        const QString path = dir.filePath("far.xyz");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("511305.5 3812950.25 3.5\n511306.5 3812951.25 4.5\n");
        }
        auto window = startWindow();
        tq::Model *west = window->open(west_);
        QVERIFY(west != nullptr);
        LogRecords log;
        tq::Model *far = window->open(path.toStdString());
        QVERIFY(far != nullptr);
        QCOMPARE(translationOf(far), Vec3d(511305.5, 3812950.25, 3.5));
        const Vec3d distance = translationOf(far) - translationOf(west);
        bool warned = false;
        for (const std::string &warning : log.warnings())
            warned = warned || (warning.find(path.toStdString()) != std::string::npos &&
                                warning.find(std::to_string(static_cast<int>(distance.length()))) != std::string::npos);
        QVERIFY2(warned, log.warnings().empty() ? "no warning" : log.warnings().front().c_str());
    }
};

TAV_REGISTER_QTEST(OpenTilesTest);

#include "open_tiles_test.moc"
