// What the forest displays draw: the CHM squares and their colours, the shadow squares and their greys, the
// tree-height pins and labels, the canopy patches, outlines and labels. Geometry only; the drawing itself is checked on screen elsewhere.

#include <cmath>
#include <limits>
#include <vector>

#include <QtTest>

#include <pcd_algorithm/canopy_shadow.h>

#include "canopy/canopy_projection_display.h"
#include "canopy/chm_display.h"
#include "canopy/shadow_display.h"
#include "canopy/tree_height_display.h"
#include "test_support.h"

using namespace tav_test;

namespace {

// Marks a cell without data in the test grids. A NaN never equals anything, itself included, so it
// has to be tested with std::isnan.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A flat DTM at `height` (local) over cols x rows cells of 1 m from the local origin.
tq::DtmGrid flatDtm(int cols, int rows, float height) {
    tq::DtmGrid grid;
    grid.cols = cols;
    grid.rows = rows;
    grid.cell_size = 1.0;
    grid.origin_x = 1000.0;
    grid.origin_y = 2000.0;
    // The x and y translation equals the grid origin, so local coordinates start at (0, 0) and
    // cell (c, r) is centred at (c + 0.5, r + 0.5). The heights are local too: the 50 m in z
    // appears in none of the expected vertex heights.
    grid.translation = tq::Vec<3, double>(1000.0, 2000.0, 50.0);
    grid.heights.assign(static_cast<std::size_t>(cols) * rows, height);
    return grid;
}

// The four corners run counter-clockwise from the south-west and the first is not repeated at the
// end. The area is set by hand to match the outline, since nothing here computes it from the
// points.
tq::CanopyProjection::Crown squareCrown(float x, float y, float side, const tq::Vec3f &color) {
    tq::CanopyProjection::Crown crown;
    crown.color = color;
    crown.outline = {tq::Vec2f(x, y), tq::Vec2f(x + side, y), tq::Vec2f(x + side, y + side), tq::Vec2f(x, y + side)};
    crown.area = side * side;
    return crown;
}

// The tolerance is absolute, which suits the coordinates of up to a few tens of metres used here.
// A NaN on either side makes the comparison false, so an undefined height fails the check.
bool near(float a, float b) {
    return std::abs(a - b) < 1e-4f;
}

} // namespace

// Qt Test runs the private slots and calls a slot once per row of the _data function with the same
// name. A failed QVERIFY or QCOMPARE ends the slot, which is why sizes are checked before the
// arrays are indexed.
class ForestDisplaysTest : public QObject {
    Q_OBJECT

private slots:

    // The expected columns follow value / maxHeight * 10, cut to a whole number and held within 0
    // to 9: 19.99 of 20 gives 9.995, so 9, while 35 gives 17.5 and is held at 9. A maximum of zero
    // allows no division, so zero takes the first column and a positive value the last.
    void chmCellsTakeTheirColourFromTheMapsColumn_data() {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("maxHeight");
        QTest::addColumn<int>("column");
        QTest::newRow("zero") << 0.0f << 20.0f << 0;
        QTest::newRow("half") << 10.0f << 20.0f << 5;
        QTest::newRow("just below the top") << 19.99f << 20.0f << 9;
        QTest::newRow("above the top") << 35.0f << 20.0f << 9;
        QTest::newRow("negative") << -3.0f << 20.0f << 0;
        QTest::newRow("zero maximum, zero cell") << 0.0f << 0.0f << 0;
        QTest::newRow("zero maximum, positive cell") << 0.01f << 0.0f << 9;
    }

    void chmCellsTakeTheirColourFromTheMapsColumn() {
        QFETCH(float, value);
        QFETCH(float, maxHeight);
        QFETCH(int, column);
        // The red part alone tells the ten colours apart. Neighbours differ by 0.1, far more than
        // near() tolerates, so a column off by one is caught.
        std::vector<tq::Vec3f> palette;
        for (int i = 0; i < 10; ++i)
            palette.emplace_back(static_cast<float>(i) / 10.0f, 0.0f, 1.0f);
        tq::DtmGrid chm = flatDtm(1, 1, value);
        chm.translation.z = 0.0;
        const tq::DisplayArrays arrays = tq::ChmDisplay::buildRaster(chm, flatDtm(1, 1, 3.0f), palette, maxHeight);
        // One cell gives four coloured corners. Without this check an empty colour array would
        // pass the loop below unnoticed.
        QCOMPARE(arrays.colors.size(), std::size_t{4});
        for (const tq::Vec3f &color : arrays.colors)
            QVERIFY(near(color.x, palette[static_cast<std::size_t>(column)].x));
    }

    // No-data cells leave a gap; every other cell is a square at its centre, 0.1 m over the terrain.
    void chmSquaresFollowTheTerrainAndSkipNoData() {
        tq::DtmGrid chm = flatDtm(3, 2, 5.0f);
        chm.translation.z = 0.0;
        // Heights are stored row by row, index c + r * cols, so index 1 is cell (1, 0). Five of
        // the six cells remain, hence the 5 * 4 vertices and 5 * 6 indices below.
        chm.heights[1] = kNaN;
        tq::DtmGrid dtm = flatDtm(3, 2, 0.0f);
        for (int c = 0; c < 3; ++c) // rising eastwards: 0, 1, 2 at the cell centres
            dtm.heights[c] = dtm.heights[c + 3] = static_cast<float>(c);
        const tq::DisplayArrays arrays = tq::ChmDisplay::buildRaster(chm, dtm, {tq::Vec3f(1, 0, 0)}, 10.0f);
        QCOMPARE(arrays.vertices.size(), std::size_t{5 * 4});
        QCOMPARE(arrays.indices.size(), std::size_t{5 * 6});
        // The first square: cell (0, 0) centred at (0.5, 0.5), corners south-west, south-east, north-east, north-west.
        QVERIFY(near(arrays.vertices[0].x, 0.0f) && near(arrays.vertices[0].y, 0.0f));
        QVERIFY(near(arrays.vertices[2].x, 1.0f) && near(arrays.vertices[2].y, 1.0f));
        // The height is expected at the corner, not at the cell centre, so on sloping ground the
        // corners of a square differ in height.
        QVERIFY(near(arrays.vertices[0].z, dtm.height_at(0.0f, 0.0f) + 0.1f));
        QVERIFY(near(arrays.vertices[1].z, dtm.height_at(1.0f, 0.0f) + 0.1f));
        // The second square is cell (2, 0): cell (1, 0) holds no data.
        QVERIFY(near(arrays.vertices[4].x, 2.0f));
        // Two triangles share the diagonal from corner 4 to corner 6. The numbering continues at
        // 4, so the skipped cell leaves no unused vertices behind.
        const std::vector<unsigned int> second = {4, 5, 6, 4, 6, 7};
        QVERIFY(std::equal(second.begin(), second.end(), arrays.indices.begin() + 6));
    }

    // The expected grey is tone + (0.85 - tone) * light: at half light with tone 0.3 that is 0.3 +
    // 0.55 * 0.5 = 0.575. At light 1 there is no square, so the grey stays below 0.85.
    void shadowGreyRunsFromTheToneToNearlyWhite_data() {
        QTest::addColumn<float>("light");
        QTest::addColumn<float>("tone");
        QTest::addColumn<float>("grey"); // negative: no square
        QTest::newRow("full shadow, default tone") << 0.0f << 0.3f << 0.3f;
        QTest::newRow("half light") << 0.5f << 0.3f << 0.575f;
        QTest::newRow("full shadow, tone 0.7") << 0.0f << 0.7f << 0.7f;
        QTest::newRow("full shadow, black") << 0.0f << 0.0f << 0.0f;
        QTest::newRow("nearly lit") << 0.999f << 0.3f << 0.84945f;
        QTest::newRow("lit") << 1.0f << 0.3f << -1.0f;
        QTest::newRow("no terrain") << kNaN << 0.3f << -1.0f;
    }

    void shadowGreyRunsFromTheToneToNearlyWhite() {
        QFETCH(float, light);
        QFETCH(float, tone);
        QFETCH(float, grey);
        tq::DtmGrid grid = flatDtm(1, 1, light);
        grid.translation.z = 0.0;
        const tq::DisplayArrays arrays = tq::ShadowDisplay::buildShadows(grid, flatDtm(1, 1, 2.0f), tone);
        // The sentinel is strictly negative because 0 is a real grey: the black row must still
        // produce a square.
        if (grey < 0.0f) {
            QVERIFY(arrays.vertices.empty() && arrays.indices.empty());
            return;
        }
        QCOMPARE(arrays.colors.size(), std::size_t{4});
        for (const tq::Vec3f &color : arrays.colors)
            QVERIFY(near(color.x, grey) && near(color.y, grey) && near(color.z, grey));
        QVERIFY(near(arrays.vertices[0].z, 2.12f));
    }

    // The canopy shadow of a column of voxels on a terrain rising eastwards, porous so that the light takes
    // values between 0 and 1: every cell below 1 is one square at the cell's place, 0.12 m over the terrain, in
    // its grey; lit cells and cells without terrain give nothing.
    void shadowSquaresMatchTheCanopyShadowsGrid() {
        tq::DtmGrid dtm = flatDtm(12, 10, 0.0f);
        for (int r = 0; r < dtm.rows; ++r)
            for (int c = 0; c < dtm.cols; ++c)
                dtm.heights[static_cast<std::size_t>(c + r * dtm.cols)] = 0.25f * static_cast<float>(c);
        dtm.heights[0] = kNaN;
        std::vector<tq::PointCloudVoxelizer::Voxel> voxels;
        // Six voxels stand on one another with centres from 2 m to 7 m, over column 6, where the
        // terrain is at 0.25 * 6 = 1.5 m.
        for (int k = 0; k < 6; ++k) {
            tq::PointCloudVoxelizer::Voxel voxel;
            voxel.center = tq::Vec3f(6.5f, 5.5f, 2.0f + static_cast<float>(k));
            voxels.push_back(voxel);
        }
        tq::CanopyShadow shadow;
        shadow.set_voxels(voxels, 1.0f);
        tq::CanopyShadow::Options options;
        options.azimuth = 200.0;
        options.elevation = 50.0;
        options.model = 1;
        // The light grid is twice as fine as the 1 m terrain, so its cell indices must be
        // multiplied by 0.5 to give local metres.
        options.resolution = 0.5;
        tq::DtmGrid light;
        tq::CanopyShadow::Report report;
        std::string error;
        QVERIFY2(shadow.compute(dtm, options, light, report, error), error.c_str());
        // Guards against a nearly empty shadow, with which the loop below would prove little.
        QVERIFY(report.shaded_cells > 4);

        const float tone = 0.2f;
        const tq::DisplayArrays arrays = tq::ShadowDisplay::buildShadows(light, dtm, tone);
        QCOMPARE(arrays.vertices.size(), report.shaded_cells * 4);
        QCOMPARE(arrays.colors.size(), report.shaded_cells * 4);
        QCOMPARE(arrays.indices.size(), report.shaded_cells * 6);
        bool partial = false;
        // Counts the squares met so far. The loop walks the grid row by row, so it also fixes the
        // order in which buildShadows has to emit them.
        std::size_t square = 0;
        for (int r = 0; r < light.rows; ++r) {
            for (int c = 0; c < light.cols; ++c) {
                const float v = light.heights[static_cast<std::size_t>(c + r * light.cols)];
                // NaN needs its own test, because NaN >= 1.0f is false and the cell would
                // otherwise count as shaded.
                if (std::isnan(v) || v >= 1.0f)
                    continue;
                partial = partial || v > 0.0f;
                const std::size_t b = square * 4;
                const float x = static_cast<float>(c) * 0.5f, y = static_cast<float>(r) * 0.5f;
                QVERIFY(near(arrays.vertices[b].x, x) && near(arrays.vertices[b].y, y));
                QVERIFY(near(arrays.vertices[b + 2].x, x + 0.5f) && near(arrays.vertices[b + 2].y, y + 0.5f));
                QVERIFY(near(arrays.vertices[b + 1].z, dtm.height_at(x + 0.5f, y) + 0.12f));
                for (std::size_t k = 0; k < 4; ++k)
                    QVERIFY(near(arrays.colors[b + k].x, (0.85f - tone) * v + tone));
                // The six indices run b, b+1, b+2, b, b+2, b+3, so position 4 holds the north-east
                // corner.
                QCOMPARE(arrays.indices[square * 6 + 4], static_cast<unsigned int>(b + 2));
                ++square;
            }
        }
        QCOMPARE(square, report.shaded_cells);
        // Fails if the shaded cells were all fully dark, as the grey formula would then have been
        // tried at light 0 alone.
        QVERIFY(partial);
    }

    void treeHeightPinRunsFromTheTerrainToTheTop() {
        tq::TreeHeight::Tree tree;
        tree.color = tq::Vec3f(0.2f, 0.4f, 0.6f);
        tree.top = tq::Vec3f(10.0f, 20.0f, 33.27f);
        tree.ground = 2.0f;
        // Equals top minus ground, 33.27 - 2. The label rounds it to one decimal, 31.3, while the
        // priority keeps the unrounded value.
        tree.height = 31.27f;
        tq::DisplayArrays pins, tops;
        std::vector<tq::GLViewer::Label> labels;
        tq::TreeHeightDisplay::build({tree}, pins, tops, labels);
        QCOMPARE(pins.vertices.size(), std::size_t{2});
        QVERIFY(near(pins.vertices[0].z, 2.0f) && near(pins.vertices[1].z, 33.27f));
        QVERIFY(near(pins.vertices[0].x, 10.0f) && near(pins.vertices[0].y, 20.0f));
        QCOMPARE(pins.colors.size(), std::size_t{2});
        QVERIFY(near(pins.colors[1].z, 0.6f));
        QCOMPARE(tops.vertices.size(), std::size_t{1});
        QCOMPARE(labels.size(), std::size_t{1});
        QCOMPARE(labels[0].text, std::string("31.3"));
        QVERIFY(near(labels[0].position.z, 33.27f));
        QVERIFY(near(labels[0].priority, 31.27f));
    }

    // A 4 m square: 16 outline points, 97 patch vertices, 176 triangles, 16 segments, the label 16.0 m².
    void canopyPatchOfASquareCrown() {
        const tq::DtmGrid dtm = flatDtm(20, 20, 1.0f);
        tq::DisplayArrays areas, outlines;
        std::vector<tq::GLViewer::Label> labels;
        tq::CanopyProjectionDisplay::build({squareCrown(2.0f, 2.0f, 4.0f, tq::Vec3f(0, 1, 0))}, dtm, areas, outlines,
                                           labels);
        // The 16 m perimeter gives 16 outline points 1 m apart. The counts fit a centre point with
        // six rings of 16: 1 + 6 * 16 = 97 vertices, and 16 + 5 * 32 = 176 triangles.
        QCOMPARE(areas.vertices.size(), std::size_t{97});
        QCOMPARE(areas.colors.size(), std::size_t{97});
        QCOMPARE(areas.indices.size(), std::size_t{176 * 3});
        QCOMPARE(outlines.vertices.size(), std::size_t{16});
        // Sixteen segments on sixteen points means the outline is closed; an open line would have
        // fifteen.
        QCOMPARE(outlines.indices.size(), std::size_t{16 * 2});
        QCOMPARE(labels.size(), std::size_t{1});
        // Compared as QString because the superscript takes more than one byte in the UTF-8
        // std::string.
        QCOMPARE(QString::fromStdString(labels[0].text), QStringLiteral("16.0 m²"));
        QVERIFY(near(labels[0].position.x, 4.0f) && near(labels[0].position.y, 4.0f));
        QVERIFY(near(areas.vertices[0].z, 1.152f));
        // The outline lies 1 cm above the patch, which is itself 0.152 m over the terrain at 1 m.
        QVERIFY(near(outlines.vertices[0].z, 1.162f));
        for (unsigned int index : areas.indices)
            QVERIFY(index < areas.vertices.size());
    }

    // Larger crowns first, each next one 2 mm higher; a crown without an outline is left out and does not
    // raise the next one.
    void canopyCrownsAreStackedLargestFirst() {
        const tq::DtmGrid dtm = flatDtm(20, 20, 0.0f);
        tq::CanopyProjection::Crown line;
        // Two points enclose no area, so this crown must yield neither patch nor label. It sits
        // between the other two, and the smaller crown is passed first, so the input order cannot
        // produce the expected result by itself.
        line.outline = {tq::Vec2f(1, 1), tq::Vec2f(2, 2)};
        tq::DisplayArrays areas, outlines;
        std::vector<tq::GLViewer::Label> labels;
        tq::CanopyProjectionDisplay::build({squareCrown(3, 3, 2, tq::Vec3f(1, 0, 0)), line,
                                            squareCrown(2, 2, 4, tq::Vec3f(0, 0, 1))},
                                           dtm, areas, outlines, labels);
        QCOMPARE(labels.size(), std::size_t{2});
        QCOMPARE(QString::fromStdString(labels[0].text), QStringLiteral("16.0 m²"));
        QVERIFY(near(labels[0].position.z, 0.152f));
        QVERIFY(near(labels[1].position.z, 0.154f));
        // The larger crown's patch comes first, in its colour.
        QVERIFY(near(areas.colors.front().z, 1.0f));
        QVERIFY(near(areas.colors.back().x, 1.0f));
    }
};

// The class is declared in a .cpp file, so the moc include after this line is needed to supply its
// Q_OBJECT code.
TAV_REGISTER_QTEST(ForestDisplaysTest);
#include "forest_displays_test.moc"
