/*
 * Checks the part of the wind field that works without a GL context: laying out the grid around
 * the voxels, reading measured wind samples from text into it, and the flags and lists that change
 * with the scene, flow model and canopy setting. A scene given to setVoxels() fixes the grid;
 * importField() then subtracts a translation, averages the samples per cell and fills the empty
 * cells. The tests read the public members directly, and some set them by hand first so that a
 * reset or an unwanted change shows.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QtTest>

#include "test_support.h"
#include "wind/wind_field.h"
#include "wind_test_support.h"

using namespace tav_test;

// Lets QtTest keep the vector in its data columns, for addColumn() and QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(tq::Vec3f)

namespace {

// Voxel centres at the two corners of a box: enough for the grid, which depends on their bounds only.
VoxelScene cornerScene(const tq::Vec3f &low, const tq::Vec3f &high, float voxel_size) {
    VoxelScene scene;
    scene.voxelSize = voxel_size;
    // Each corner is a tree of one voxel, so the scene has two trees, which the lean checks rely
    // on.
    scene.addBlockTree(low[0], low[1], low[2], 1, 1, 1);
    scene.addBlockTree(high[0], high[1], high[2], 1, 1, 1);
    return scene;
}

// The import grid: voxel centres from (10, 10, 0) to (20, 20, 8), 1 m cells, grid (0, 0, 0) .. (30, 30, 20),
// read with the translation (1000, 2000, 100).
const tq::Vec3d kTranslation(1000.0, 2000.0, 100.0);

// Calling it a second time counts as loading a new scene, which drops an import made before.
void makeImportGrid(tq::WindField &field) {
    const VoxelScene scene = cornerScene(tq::Vec3f(10, 10, 0), tq::Vec3f(20, 20, 8), 1.0f);
    field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
}

// Offset of the first of a cell's four floats: three velocity components and the sample count. In
// the 30 x 30 x 20 import grid, cell (10, 20, 5) starts at ((5 * 30 + 20) * 30 + 10) * 4 = 20440.
std::size_t cellIndex(const tq::WindField &field, int x, int y, int z) {
    return ((static_cast<std::size_t>(z) * field.ny + y) * field.nx + x) * 4;
}

QString writeFile(const QTemporaryDir &dir, const char *name, const std::string &text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    // Binary mode keeps CR LF and missing final line feeds as given. The temporary stream closes
    // at the end of the statement, so the text is complete on disk before the path is returned.
    std::ofstream(path.toStdString(), std::ios::binary) << text;
    return path;
}

} // namespace

class WindFieldTest : public QObject {
    Q_OBJECT

private slots:
    void gridFollowsTheVoxelBounds_data() {
        QTest::addColumn<tq::Vec3f>("low");
        QTest::addColumn<tq::Vec3f>("high");
        QTest::addColumn<float>("voxel_size");
        QTest::addColumn<float>("canopy_height");
        QTest::addColumn<float>("cell_size");
        QTest::addColumn<tq::Vec3f>("counts");
        QTest::addColumn<tq::Vec3f>("bounds_min");
        QTest::addColumn<tq::Vec3f>("bounds_max");
        QTest::addColumn<float>("particle_top");
        // Sides get a 10 m margin, so x runs from -10 to 110 in 120 cells of 1 m. The height is
        // 2.5 times the canopy: 50 m above the base at 2. The particle top is 5 m above the
        // highest voxel centre, 22 + 5 = 27.
        QTest::newRow("plot 100 x 50, canopy 20")
            << tq::Vec3f(0, 0, 2) << tq::Vec3f(100, 50, 22) << 1.0f << 20.0f << 1.0f << tq::Vec3f(120, 70, 50)
            << tq::Vec3f(-10, -10, 2) << tq::Vec3f(110, 60, 52) << 27.0f;
        // The long side is 320 m, and 320 / 128 gives 2.5 m cells; the other axes use the same
        // size, 70 / 2.5 = 28 and 50 / 2.5 = 20.
        QTest::newRow("long side capped at 128 cells")
            << tq::Vec3f(0, 0, 2) << tq::Vec3f(300, 50, 22) << 1.0f << 20.0f << 2.5f << tq::Vec3f(128, 28, 20)
            << tq::Vec3f(-10, -10, 2) << tq::Vec3f(310, 60, 52) << 27.0f;
        // A flat scene counts as a canopy of 1 m, so the grid keeps some height: 2.5 m is rounded
        // up to 3 cells. The particle top would be above the grid and stops at its upper bound, 8.
        QTest::newRow("all voxels at one height")
            << tq::Vec3f(0, 0, 5) << tq::Vec3f(10, 10, 5) << 1.0f << 1.0f << 1.0f << tq::Vec3f(30, 30, 3)
            << tq::Vec3f(-10, -10, 5) << tq::Vec3f(20, 20, 8) << 8.0f;
        // A cell is no smaller than a voxel. The height of 25 m needs 6.25 cells of 4 m, rounded
        // up to 7, so the upper bound moves to 28.
        QTest::newRow("coarse voxels set the cell")
            << tq::Vec3f(0, 0, 0) << tq::Vec3f(20, 20, 10) << 4.0f << 10.0f << 4.0f << tq::Vec3f(10, 10, 7)
            << tq::Vec3f(-10, -10, 0) << tq::Vec3f(30, 30, 28) << 15.0f;
    }

    void gridFollowsTheVoxelBounds() {
        QFETCH(tq::Vec3f, low);
        QFETCH(tq::Vec3f, high);
        QFETCH(float, voxel_size);
        QFETCH(float, canopy_height);
        QFETCH(float, cell_size);
        QFETCH(tq::Vec3f, counts);
        QFETCH(tq::Vec3f, bounds_min);
        QFETCH(tq::Vec3f, bounds_max);
        QFETCH(float, particle_top);
        tq::WindField field;
        const VoxelScene scene = cornerScene(low, high, voxel_size);
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        QCOMPARE(field.canopyHeight, canopy_height);
        QCOMPARE(field.cellSize, cell_size);
        // The counts travel as floats to share the vector's column type; they are small whole
        // numbers, so the cast is exact.
        QCOMPARE(field.nx, static_cast<int>(counts[0]));
        QCOMPARE(field.ny, static_cast<int>(counts[1]));
        QCOMPARE(field.nz, static_cast<int>(counts[2]));
        for (int axis = 0; axis < 3; ++axis) {
            QCOMPARE(field.boundsMin[axis], bounds_min[axis]);
            QCOMPARE(field.boundsMax[axis], bounds_max[axis]);
        }
        QCOMPARE(field.particleTop(), particle_top);
        // New voxels must leave the grid marked for a rebuild.
        QVERIFY(field.gridDirty);
    }

    void newVoxelsRestTheTreesAndDropTheImport() {
        QTemporaryDir dir;
        tq::WindField field;
        makeImportGrid(field);
        // Values unlike the rest state, so that the checks after the second scene can tell a reset
        // from untouched lists.
        field.treeFlow.assign(2, tq::Vec3f(1, 2, 3));
        field.leans.assign(2, tq::Vec3f(1, 1, 1));
        QCOMPARE(field.importField(writeFile(dir, "f.txt", "1015 2015 105 1 0 0\n").toStdString(), kTranslation), 1);
        QVERIFY(!field.imported.empty());

        makeImportGrid(field);
        QVERIFY(field.imported.empty());
        QVERIFY(!field.importDirty);
        QVERIFY(field.treeFlow.empty());
        // One lean per tree, reset to upright: no sideways part and the tree's own height as z.
        QCOMPARE(field.leans.size(), std::size_t(2));
        QCOMPARE(field.leans[1], tq::Vec3f(0, 0, field.trees[1].height));
        field.setFlowModel(4);
        QVERIFY(!field.usesField()); // "Imported" without samples runs as "Simple"
    }

    void importReadsTheSamplesIntoTheGrid_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("samples");
        QTest::addColumn<tq::Vec3f>("cell");     // a cell to look at
        QTest::addColumn<tq::Vec3f>("velocity"); // its velocity
        QTest::addColumn<float>("count");        // and its sample count
        // The target of the samples near (1010, 2020, 105): less the translation, 1010.5 2020.5
        // 105.5 is (10.5, 20.5, 5.5), and the 1 m grid starts at 0, so the cell is (10, 20, 5).
        const tq::Vec3f cell(10, 20, 5);
        QTest::newRow("blank separated") << "1010.5 2020.5 105.5 1 2 3\n" << 1 << cell << tq::Vec3f(1, 2, 3) << 1.0f;
        QTest::newRow("commas without blanks") << "1010,2020,105,1,0,0\n" << 1 << cell << tq::Vec3f(1, 0, 0) << 1.0f;
        // The two lines fall in one cell, and the mean of (1, 2, 3) and (3, 2, 1) is (2, 2, 2). A
        // lost last line would leave (1, 2, 3) and a count of 1.
        QTest::newRow("tabs, CR LF, no final line feed")
            << "1010.5\t2020.5\t105.5\t1\t2\t3\r\n1010.2 2020.2 105.2 3 2 1" << 2 << cell << tq::Vec3f(2, 2, 2) << 2.0f;
        QTest::newRow("comments, column names and empty lines are skipped")
            << "# wind\nx y z u v w\n\n  # indented\n1010.5 2020.5 105.5 1 2 3\n"
            << 1 << cell << tq::Vec3f(1, 2, 3) << 1.0f;
        QTest::newRow("two samples in one cell are averaged")
            << "1010.1 2020.1 105.1 1 0 0\n1010.9 2020.9 105.9 3 0 0\n"
            << 2 << cell << tq::Vec3f(2, 0, 0) << 2.0f;
        QTest::newRow("columns after the sixth are ignored") << "1010.5 2020.5 105.5 1 2 3 99 gusty\n"
                                                             << 1 << cell << tq::Vec3f(1, 2, 3) << 1.0f;
        // 990 less 1000 is x = -10, left of the grid. The sample is dropped and not moved to the
        // border cell, and it does not count in the result.
        QTest::newRow("a sample outside the plot is left out") << "990 2020 105 9 9 9\n1010.5 2020.5 105.5 1 2 3\n"
                                                               << 1 << cell << tq::Vec3f(1, 2, 3) << 1.0f;
        // Less the translation this is (30, 30, 20), one past the last cell (29, 29, 19): the
        // upper bounds do not belong to the grid.
        QTest::newRow("the upper grid corner is outside") << "1030 2030 120 1 2 3\n"
                                                          << 0 << cell << tq::Vec3f() << 0.0f;
        QTest::newRow("five numbers are not a sample") << "1010.5 2020.5 105.5 1 2\n"
                                                       << 0 << cell << tq::Vec3f() << 0.0f;
        // Eight of the nine lines must go. The positions include values that do not fit an int as
        // a cell index, where the conversion is undefined in C++, so the range has to be tested
        // before the cast. 1e30 and -5000 are finite but still refused as velocities.
        QTest::newRow("hostile values are skipped, good lines kept")
            << "nan 2020.5 105.5 1 2 3\n1010.5 2020.5 105.5 inf 0 0\n1e400 2020.5 105.5 1 2 3\n"
               "1010.5 2020.5 105.5 1e30 0 0\n1e300 2020.5 105.5 1 2 3\n-1e300 -1e300 -1e300 1 2 3\n"
               "1010.5 2020.5 105.5 -5000 0 0\n2147483648000 2020.5 105.5 1 2 3\n1010.5 2020.5 105.5 1 2 3\n"
            << 1 << cell << tq::Vec3f(1, 2, 3) << 1.0f;
        // The first line has its six numbers before the cut and counts. In the second, 5000 blanks
        // push the numbers behind the cut, so the 7s must not appear, not even as a line of their
        // own. The third shows that reading resumes at the next line: the mean with the first is
        // (2, 2, 2).
        QTest::newRow("a long line is read up to its cut")
            << "1010.5 2020.5 105.5 1 2 3 " + QString(200000, QLatin1Char('x')) + "\n" +
                   QString(5000, QLatin1Char(' ')) + "1010.5 2020.5 105.5 7 7 7\n1010.5 2020.5 105.5 3 2 1\n"
            << 2 << cell << tq::Vec3f(2, 2, 2) << 2.0f;
    }

    void importReadsTheSamplesIntoTheGrid() {
        QFETCH(QString, text);
        QFETCH(int, samples);
        QFETCH(tq::Vec3f, cell);
        QFETCH(tq::Vec3f, velocity);
        QFETCH(float, count);
        QTemporaryDir dir;
        tq::WindField field;
        makeImportGrid(field);
        QCOMPARE(field.nx, 30);
        QCOMPARE(field.nz, 20);
        const QString path = writeFile(dir, "field.csv", text.toStdString());
        QCOMPARE(field.importField(path.toStdString(), kTranslation), samples);
        // Without a usable sample nothing is stored, so the test ends here; indexing the empty
        // list below would be invalid.
        if (samples == 0) {
            QVERIFY(field.imported.empty());
            QVERIFY(!field.importDirty);
            return;
        }
        QVERIFY(field.importDirty);
        // 30 * 30 * 20 cells of four floats, 72000 values.
        QCOMPARE(field.imported.size(), static_cast<std::size_t>(field.nx * field.ny * field.nz * 4));
        const float *values = &field.imported[cellIndex(field, static_cast<int>(cell[0]), static_cast<int>(cell[1]),
                                                        static_cast<int>(cell[2]))];
        for (int k = 0; k < 3; ++k)
            QCOMPARE(values[k], velocity[k]);
        // The fourth float is the number of samples averaged in the cell.
        QCOMPARE(values[3], count);
    }

    void oneSampleFillsEveryCell() {
        QTemporaryDir dir;
        tq::WindField field;
        makeImportGrid(field);
        // The sample falls in cell (1, 29, 19), in the last row of the top layer, so the fill has
        // to reach 29 rows and 19 layers back to cell (0, 0, 0).
        QCOMPARE(field.importField(writeFile(dir, "one.txt", "1001 2029 119 4 -2 0.5\n").toStdString(), kTranslation),
                 1);
        for (std::size_t i = 0; i < field.imported.size(); i += 4) {
            QCOMPARE(field.imported[i], 4.0f);
            QCOMPARE(field.imported[i + 1], -2.0f);
            QCOMPARE(field.imported[i + 2], 0.5f);
            // Filled cells carry a count of 1, as if they held a sample themselves.
            QCOMPARE(field.imported[i + 3], 1.0f);
        }
    }

    // Empty cells are filled by repeated sweeps (z, then y, then x), each taking the first filled face
    // neighbour in the order +x, -x, +y, -y, +z, -z, cells filled earlier in the same sweep included. A sweep
    // carries the first sample along +x, +y and +z through most of the grid before the second one spreads, so
    // even a cell beside the second sample can take the first one's velocity.
    void emptyCellsAreFilledBySweeps() {
        QTemporaryDir dir;
        tq::WindField field;
        makeImportGrid(field);
        // One sample in cell (2, 2, 2), one in (27, 27, 17).
        const std::string text = "1002.5 2002.5 102.5 1 0 0\n1027.5 2027.5 117.5 0 1 0\n";
        QCOMPARE(field.importField(writeFile(dir, "two.txt", text).toStdString(), kTranslation), 2);

        // The expected grid is worked out here with a fill of its own and then compared in full,
        // so a change in the order of cells or neighbours shows.
        std::vector<float> expected(field.imported.size(), 0.0f);
        const std::size_t first = cellIndex(field, 2, 2, 2), second = cellIndex(field, 27, 27, 17);
        expected[first] = 1.0f;
        expected[first + 3] = 1.0f;
        expected[second + 1] = 1.0f;
        expected[second + 3] = 1.0f;
        const int n[3] = {field.nx, field.ny, field.nz};
        // Sweeps repeat until one fills nothing. With a sample in the grid that happens once no
        // cell is empty, since neighbours link the whole box.
        for (bool filled_some = true; filled_some;) {
            filled_some = false;
            for (int z = 0; z < n[2]; ++z)
                for (int y = 0; y < n[1]; ++y)
                    for (int x = 0; x < n[0]; ++x) {
                        float *cell = &expected[cellIndex(field, x, y, z)];
                        if (cell[3] > 0.0f)
                            continue;
                        const int neighbours[6][3] = {{x + 1, y, z}, {x - 1, y, z}, {x, y + 1, z},
                                                      {x, y - 1, z}, {x, y, z + 1}, {x, y, z - 1}};
                        for (const auto &q : neighbours) {
                            if (q[0] < 0 || q[1] < 0 || q[2] < 0 || q[0] >= n[0] || q[1] >= n[1] || q[2] >= n[2])
                                continue;
                            const float *source = &expected[cellIndex(field, q[0], q[1], q[2])];
                            if (source[3] > 0.0f) {
                                std::copy(source, source + 3, cell);
                                // Set at once and not after the sweep: this makes the cell a
                                // source for the cells that follow in the same sweep, on which the
                                // result depends.
                                cell[3] = 1.0f;
                                filled_some = true;
                                break;
                            }
                        }
                    }
        }
        QCOMPARE(field.imported, expected);
        // Beside the second sample, yet filled from the first through the cell before it in the sweep.
        const float *beside = &field.imported[cellIndex(field, 27, 26, 17)];
        // For cell (27, 26, 17) the first sweep finds +x empty but -x already filled from the
        // first sample, and takes it before it looks at +y, where the second sample lies.
        QCOMPARE(beside[0], 1.0f);
        QCOMPARE(beside[1], 0.0f);
    }

    void failedImportKeepsThePreviousOne() {
        QTemporaryDir dir;
        tq::WindField field;
        makeImportGrid(field);
        const QString good = writeFile(dir, "good.txt", "1010.5 2020.5 105.5 1 2 3\n");
        QCOMPARE(field.importField(good.toStdString(), kTranslation), 1);
        const std::vector<float> before = field.imported;
        // Cleared by hand, so that a flag found set below can come just from one of the failed
        // imports.
        field.importDirty = false;

        // Four ways to get no sample: a point outside the grid, a missing file, a folder in place
        // of a file, and an empty file. The earlier import and its flag must survive them.
        QCOMPARE(field.importField(writeFile(dir, "outside.txt", "5 5 5 1 1 1\n").toStdString(), kTranslation), 0);
        QCOMPARE(field.importField(dir.filePath("missing.txt").toStdString(), kTranslation), 0);
        QCOMPARE(field.importField(dir.path().toStdString(), kTranslation), 0);
        QCOMPARE(field.importField(writeFile(dir, "empty.txt", "").toStdString(), kTranslation), 0);
        QCOMPARE(field.imported, before);
        QVERIFY(!field.importDirty);

        // After clear() even the good file gives 0, as there is no grid to sort it into, and the
        // stored samples stay as they were.
        field.clear();
        QCOMPARE(field.importField(good.toStdString(), kTranslation), 0);
        QCOMPARE(field.imported, before);
    }

    void simpleModelEmptiesTheTreeFlow() {
        tq::WindField field;
        makeImportGrid(field);
        field.setFlowModel(3);
        field.treeFlow.assign(2, tq::Vec3f(1, 0, 0));
        // A change between two models that use the field keeps the flows; switching to model 0
        // empties the list at once, without waiting for a step.
        field.setFlowModel(2);
        QCOMPARE(field.treeFlow.size(), std::size_t(2));
        field.setFlowModel(0);
        QVERIFY(field.treeFlow.empty());
    }

    void movingCanopyMarksTheGridOnChange() {
        tq::WindField field;
        makeImportGrid(field);
        field.gridDirty = false;
        // The moving canopy is off to begin with, so this call changes nothing and must not cause
        // a rebuild; the next call does change it and has to mark the grid.
        field.setMovingCanopy(false);
        QVERIFY(!field.gridDirty);
        field.setMovingCanopy(true);
        QVERIFY(field.gridDirty);
    }
};

TAV_REGISTER_QTEST(WindFieldTest);

#include "wind_field_test.moc"
