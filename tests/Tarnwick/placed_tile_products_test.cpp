// The forest products of a tile do not depend on the frame it is held in. The halves of a real plot, split at
// x = 481305: the east half opened alone and the east half placed in the west half's frame as the application
// places it give the same DTM (also thinned to the lowest points per cell), CHM and voxels, cell for cell;
// and away from the seam the CHM of each half is the whole plot's. Survey coordinates lie on 0.01 m, so
// hundreds of points lie exactly on the edges of 1 m cells: the frame's float rounding must not move them.

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QtTest>

#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/dtm_generator.h>
#include <pcd_algorithm/dtm_grid.h>
#include <pcd_algorithm/point_cloud_voxelizer.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>

#include "model_frame.h"
#include "test_support.h"

using namespace tav_test;
using tq::Vec3d;

namespace {

using Voxelizer = tq::PointCloudVoxelizer;

const double kSplitX = 481305.0;
// Columns of 1 m beside the seam on each side whose CHM sees the other half's ground: the DTM takes the 16
// nearest ground points, which near the plot's north edge reach 6 m across the seam, and the CHM's bilinear
// look-up of the DTM one column further.
const int kSeamColumns = 7;
const double kHeightTolerance = 0.01;

Vec3d translationOf(const tq::Model *model) {
    Vec3d translation;
    tq::model_translation(model, translation);
    return translation;
}

// The points of the plot west (or east) of the split, saved as LAS.
bool saveHalf(const tq::PointCloud &plot, bool west, const std::string &target) {
    tq::PointCloud half(plot);
    const Vec3d translation = translationOf(&plot);
    for (const auto v : half.vertices())
        if ((static_cast<double>(half.points()[v.idx()].x) + translation.x < kSplitX) != west)
            half.delete_vertex(v);
    half.collect_garbage();
    return half.n_vertices() > 0 && tq::PointCloudIO::save(target, &half);
}

enum Terrain { kDtm, kThinnedDtm, kTerrains };
enum Source { kTreePoints, kAllPoints, kSources };

const char *const kTerrainNames[kTerrains] = {"DTM", "keep-lowest DTM"};
const char *const kSourceNames[kSources] = {"tree points", "all points above the ground"};

// What the forest commands make of a cloud with their default options: the DTM, the DTM of the lowest 30 %
// of the ground points per 1 m cell, the CHM of each source over each, and the voxels of the trees.
struct Products {
    bool made = false;
    QString error;
    tq::DtmGrid terrain[kTerrains];
    tq::DtmGrid chm[kTerrains][kSources];
    std::vector<Voxelizer::Voxel> voxels;
    Voxelizer::Report voxel_report;
    Vec3d translation;
};

Products makeProducts(const tq::PointCloud &cloud) {
    Products products;
    products.translation = translationOf(&cloud);
    std::string error;
    for (int t = 0; t < kTerrains; ++t) {
        tq::DtmGenerator::Options options;
        options.keep_lowest = t == kThinnedDtm;
        tq::DtmGenerator::Report report;
        if (!tq::DtmGenerator::generate(&cloud, options, products.terrain[t], report, error)) {
            products.error = QString::fromStdString(error);
            return products;
        }
        for (int s = 0; s < kSources; ++s) {
            tq::ChmGenerator::Options chm_options;
            chm_options.source = s == kTreePoints ? 0 : 1;
            tq::ChmGenerator::Report chm_report;
            if (!tq::ChmGenerator::generate(&cloud, products.terrain[t], chm_options, products.chm[t][s], chm_report,
                                            error)) {
                products.error = QString::fromStdString(error);
                return products;
            }
        }
    }
    if (!Voxelizer::voxelize(&cloud, Voxelizer::Options(), products.voxels, products.voxel_report, error)) {
        products.error = QString::fromStdString(error);
        return products;
    }
    products.made = true;
    return products;
}

// The cells of `part` whose absolute value (value + translation z) differs from the cell at the same place
// of `whole` by more than the tolerance, or that hold a value where the other holds none; cells whose west
// edge lies in [skip_from, skip_to) are left out. "" when they agree.
QString differences(const tq::DtmGrid &part, const tq::DtmGrid &whole, double skip_from = 0.0, double skip_to = 0.0) {
    if (part.cell_size != whole.cell_size)
        return QString("cell sizes %1 and %2").arg(part.cell_size).arg(whole.cell_size);
    const double column_offset = (part.origin_x - whole.origin_x) / part.cell_size;
    const double row_offset = (part.origin_y - whole.origin_y) / part.cell_size;
    if (column_offset != std::round(column_offset) || row_offset != std::round(row_offset))
        return QString("origins (%1, %2) and (%3, %4) not on one grid")
            .arg(part.origin_x, 0, 'f', 3)
            .arg(part.origin_y, 0, 'f', 3)
            .arg(whole.origin_x, 0, 'f', 3)
            .arg(whole.origin_y, 0, 'f', 3);
    int differing = 0;
    double largest = 0.0;
    QString first;
    for (int r = 0; r < part.rows; ++r)
        for (int c = 0; c < part.cols; ++c) {
            const double west_edge = part.origin_x + c * part.cell_size;
            if (west_edge >= skip_from && west_edge < skip_to)
                continue;
            const int wc = c + static_cast<int>(column_offset), wr = r + static_cast<int>(row_offset);
            const float a = part.heights[c + static_cast<std::size_t>(r) * part.cols];
            const float b = wc >= 0 && wc < whole.cols && wr >= 0 && wr < whole.rows
                                ? whole.heights[wc + static_cast<std::size_t>(wr) * whole.cols]
                                : std::nanf("");
            const double gap = std::isnan(a) || std::isnan(b)
                                   ? (std::isnan(a) == std::isnan(b) ? 0.0 : HUGE_VAL)
                                   : std::abs((a + part.translation.z) - (b + whole.translation.z));
            if (gap > kHeightTolerance) {
                if (differing++ == 0)
                    first = QString("first at (%1, %2): %3 and %4")
                                .arg(west_edge, 0, 'f', 2)
                                .arg(part.origin_y + r * part.cell_size, 0, 'f', 2)
                                .arg(a + part.translation.z)
                                .arg(b + whole.translation.z);
                if (std::isfinite(gap))
                    largest = std::max(largest, gap);
            }
        }
    if (differing == 0)
        return QString();
    return QString("%1 cells differ (largest %2 m), %3").arg(differing).arg(largest, 0, 'f', 2).arg(first);
}

} // namespace

class PlacedTileProductsTest : public QObject {
    Q_OBJECT

private:
    Products whole_;
    Products west_;
    Products east_;
    Products placed_;

    const Products &half(int index) const { return index == 0 ? west_ : index == 1 ? east_ : placed_; }

private slots:
    // The plot with its trees marked (the points of MixedConifer.las, class 3 and one colour per tree) is
    // loaded once; the halves are written and read back as the application opens them.
    void initTestCase() {
        std::unique_ptr<tq::PointCloud> plot(
            tq::PointCloudIO::load(readDataFile("MixedConifer_trees.las").toStdString()));
        QVERIFY(plot != nullptr);
        QTemporaryDir dir;
        const std::string west_file = dir.filePath("west.las").toStdString();
        const std::string east_file = dir.filePath("east.las").toStdString();
        QVERIFY(saveHalf(*plot, true, west_file));
        QVERIFY(saveHalf(*plot, false, east_file));
        std::unique_ptr<tq::PointCloud> west(tq::PointCloudIO::load(west_file));
        std::unique_ptr<tq::PointCloud> east(tq::PointCloudIO::load(east_file));
        std::unique_ptr<tq::PointCloud> placed(tq::PointCloudIO::load(east_file));
        QVERIFY(west && east && placed);
        QCOMPARE(tq::place_in_frame(placed.get(), tq::shared_frame({west.get()})), tq::FramePlacement::moved);
        QVERIFY(translationOf(placed.get()) != translationOf(east.get()));

        for (auto [cloud, products] : {std::make_pair(plot.get(), &whole_), std::make_pair(west.get(), &west_),
                                       std::make_pair(east.get(), &east_), std::make_pair(placed.get(), &placed_)}) {
            *products = makeProducts(*cloud);
            QVERIFY2(products->made, qPrintable(products->error));
        }
    }

    void rastersOfAPlacedTileAreTheTileAlones_data() {
        QTest::addColumn<int>("terrain");
        QTest::addColumn<int>("source");
        for (int t = 0; t < kTerrains; ++t) {
            QTest::addRow("%s", kTerrainNames[t]) << t << -1;
            for (int s = 0; s < kSources; ++s)
                QTest::addRow("CHM of %s on the %s", kSourceNames[s], kTerrainNames[t]) << t << s;
        }
    }

    void rastersOfAPlacedTileAreTheTileAlones() {
        QFETCH(int, terrain);
        QFETCH(int, source);
        const tq::DtmGrid &placed = source < 0 ? placed_.terrain[terrain] : placed_.chm[terrain][source];
        const tq::DtmGrid &alone = source < 0 ? east_.terrain[terrain] : east_.chm[terrain][source];
        QCOMPARE(placed.origin_x, alone.origin_x);
        QCOMPARE(placed.origin_y, alone.origin_y);
        QCOMPARE(placed.cols, alone.cols);
        QCOMPARE(placed.rows, alone.rows);
        const QString found = differences(placed, alone);
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    // The same voxels in the same order, each with the same points, at the same absolute place.
    void voxelsOfAPlacedTileAreTheTileAlones() {
        const Voxelizer::Report &a = placed_.voxel_report;
        const Voxelizer::Report &b = east_.voxel_report;
        QCOMPARE(a.level, b.level);
        QVERIFY2(std::abs(a.voxel_size - b.voxel_size) < 1e-6,
                 qPrintable(QString("%1 and %2").arg(a.voxel_size, 0, 'g', 12).arg(b.voxel_size, 0, 'g', 12)));
        QVERIFY2(placed_.voxels.size() == east_.voxels.size(),
                 qPrintable(QString("%1 voxels placed, %2 alone").arg(placed_.voxels.size()).arg(east_.voxels.size())));
        int differing = 0;
        for (std::size_t i = 0; i < placed_.voxels.size(); ++i) {
            const Voxelizer::Voxel &p = placed_.voxels[i];
            const Voxelizer::Voxel &q = east_.voxels[i];
            const double gap =
                ((Vec3d(p.center) + placed_.translation) - (Vec3d(q.center) + east_.translation)).length();
            differing += p.tree != q.tree || p.points != q.points || !(gap < kHeightTolerance) ? 1 : 0;
        }
        QVERIFY2(differing == 0, qPrintable(QString("%1 of %2 voxels differ").arg(differing).arg(east_.voxels.size())));
        QCOMPARE(a.tree_info.size(), b.tree_info.size());
        for (std::size_t t = 0; t < a.tree_info.size(); ++t) {
            const Voxelizer::TreeInfo &p = a.tree_info[t];
            const Voxelizer::TreeInfo &q = b.tree_info[t];
            const Vec3d shift = placed_.translation - east_.translation;
            QVERIFY2(std::abs(p.x + shift.x - q.x) < kHeightTolerance &&
                         std::abs(p.y + shift.y - q.y) < kHeightTolerance &&
                         std::abs(p.base + shift.z - q.base) < kHeightTolerance &&
                         std::abs(p.height - q.height) < kHeightTolerance &&
                         std::abs(p.radius - q.radius) < kHeightTolerance,
                     qPrintable(QString("tree %1").arg(t)));
        }
    }

    void chmOfEachHalfIsTheWholePlotsAwayFromTheSeam_data() {
        QTest::addColumn<int>("half");
        QTest::addColumn<int>("terrain");
        QTest::addColumn<int>("source");
        const char *const halves[] = {"west half", "east half alone", "east half placed"};
        for (int h = 0; h < 3; ++h)
            for (int t = 0; t < kTerrains; ++t)
                for (int s = 0; s < kSources; ++s)
                    QTest::addRow("%s: CHM of %s on the %s", halves[h], kSourceNames[s], kTerrainNames[t])
                        << h << t << s;
    }

    void chmOfEachHalfIsTheWholePlotsAwayFromTheSeam() {
        QFETCH(int, half);
        QFETCH(int, terrain);
        QFETCH(int, source);
        const tq::DtmGrid &part = this->half(half).chm[terrain][source];
        const tq::DtmGrid &whole = whole_.chm[terrain][source];
        const double seam = kSeamColumns * part.cell_size;
        const QString found = differences(part, whole, kSplitX - seam, kSplitX + seam);
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }
};

TAV_REGISTER_QTEST(PlacedTileProductsTest);

#include "placed_tile_products_test.moc"
