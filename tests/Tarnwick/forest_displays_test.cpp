// What the forest displays draw: the CHM squares and their colours, the tree-height pins and labels, the
// canopy patches, outlines and labels. Geometry only; the drawing itself is checked on screen elsewhere.

#include <cmath>
#include <limits>
#include <vector>

#include <QtTest>

#include "canopy/canopy_projection_display.h"
#include "canopy/chm_display.h"
#include "canopy/tree_height_display.h"
#include "test_support.h"

using namespace tav_test;

namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A flat DTM at `height` (local) over cols x rows cells of 1 m from the local origin.
tq::DtmGrid flatDtm(int cols, int rows, float height) {
    tq::DtmGrid grid;
    grid.cols = cols;
    grid.rows = rows;
    grid.cell_size = 1.0;
    grid.origin_x = 1000.0;
    grid.origin_y = 2000.0;
    grid.translation = tq::Vec<3, double>(1000.0, 2000.0, 50.0);
    grid.heights.assign(static_cast<std::size_t>(cols) * rows, height);
    return grid;
}

tq::CanopyProjection::Crown squareCrown(float x, float y, float side, const tq::Vec3f &color) {
    tq::CanopyProjection::Crown crown;
    crown.color = color;
    crown.outline = {tq::Vec2f(x, y), tq::Vec2f(x + side, y), tq::Vec2f(x + side, y + side), tq::Vec2f(x, y + side)};
    crown.area = side * side;
    return crown;
}

bool near(float a, float b) {
    return std::abs(a - b) < 1e-4f;
}

} // namespace

class ForestDisplaysTest : public QObject {
    Q_OBJECT

private slots:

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
        std::vector<tq::Vec3f> palette;
        for (int i = 0; i < 10; ++i)
            palette.emplace_back(static_cast<float>(i) / 10.0f, 0.0f, 1.0f);
        tq::DtmGrid chm = flatDtm(1, 1, value);
        chm.translation.z = 0.0;
        const tq::DisplayArrays arrays = tq::ChmDisplay::buildRaster(chm, flatDtm(1, 1, 3.0f), palette, maxHeight);
        QCOMPARE(arrays.colors.size(), std::size_t{4});
        for (const tq::Vec3f &color : arrays.colors)
            QVERIFY(near(color.x, palette[static_cast<std::size_t>(column)].x));
    }

    // No-data cells leave a gap; every other cell is a square at its centre, 0.1 m over the terrain.
    void chmSquaresFollowTheTerrainAndSkipNoData() {
        tq::DtmGrid chm = flatDtm(3, 2, 5.0f);
        chm.translation.z = 0.0;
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
        QVERIFY(near(arrays.vertices[0].z, dtm.height_at(0.0f, 0.0f) + 0.1f));
        QVERIFY(near(arrays.vertices[1].z, dtm.height_at(1.0f, 0.0f) + 0.1f));
        // The second square is cell (2, 0): cell (1, 0) holds no data.
        QVERIFY(near(arrays.vertices[4].x, 2.0f));
        const std::vector<unsigned int> second = {4, 5, 6, 4, 6, 7};
        QVERIFY(std::equal(second.begin(), second.end(), arrays.indices.begin() + 6));
    }

    void treeHeightPinRunsFromTheTerrainToTheTop() {
        tq::TreeHeight::Tree tree;
        tree.color = tq::Vec3f(0.2f, 0.4f, 0.6f);
        tree.top = tq::Vec3f(10.0f, 20.0f, 33.27f);
        tree.ground = 2.0f;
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
        QCOMPARE(areas.vertices.size(), std::size_t{97});
        QCOMPARE(areas.colors.size(), std::size_t{97});
        QCOMPARE(areas.indices.size(), std::size_t{176 * 3});
        QCOMPARE(outlines.vertices.size(), std::size_t{16});
        QCOMPARE(outlines.indices.size(), std::size_t{16 * 2});
        QCOMPARE(labels.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(labels[0].text), QStringLiteral("16.0 m²"));
        QVERIFY(near(labels[0].position.x, 4.0f) && near(labels[0].position.y, 4.0f));
        QVERIFY(near(areas.vertices[0].z, 1.152f));
        QVERIFY(near(outlines.vertices[0].z, 1.162f));
        for (unsigned int index : areas.indices)
            QVERIFY(index < areas.vertices.size());
    }

    // Larger crowns first, each next one 2 mm higher; a crown without an outline is left out and does not
    // raise the next one.
    void canopyCrownsAreStackedLargestFirst() {
        const tq::DtmGrid dtm = flatDtm(20, 20, 0.0f);
        tq::CanopyProjection::Crown line;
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

TAV_REGISTER_QTEST(ForestDisplaysTest);
#include "forest_displays_test.moc"
