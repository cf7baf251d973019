/*
 * Drives the wind field on a real OpenGL context and reads its 3D textures back to the CPU to
 * check the air it computes. A typical test hands a voxel scene to setVoxels(), picks a flow
 * model, needs prepare() to succeed before the first step(), and then examines the velocity, solid
 * or divergence texture or the flow per tree. The newest velocity is found through the index
 * `current`, which the seeding and reading helpers share. A fresh context is made before a test
 * row and dropped after it, so one row's GL objects do not reach the next.
 */
#include <cmath>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tavmar/util/resource.h>

#include "common/log_records.h"
#include "test_support.h"
#include "wind/wind_field.h"
#include "wind_test_support.h"

using namespace tav_test;

namespace {

constexpr float kStep = 0.05f;

// One tree of 4 x 4 x 8 unit cubes, centres from (20, 20, 2) to (23, 23, 9): grid (10, 10, 2) .. (33, 33, 20).
VoxelScene oneTree() {
    VoxelScene scene;
    scene.addBlockTree(20, 20, 2, 4, 4, 8);
    return scene;
}

// Wind from `bearing` degrees (0 north, 90 east) at `speed` m/s, no gust.
tq::WindState windFrom(float bearing, float speed) {
    tq::WindState state;
    const float radians = bearing * 3.14159265f / 180.0f;
    // The bearing says where the wind comes from and the vector where it goes, hence the minus
    // signs: 270 has sine -1 and gives (1, 0), towards +x, while 135 gives about (-0.71, 0.71).
    // The vector keeps unit length even at speed 0.
    state.windDirection[0] = -std::sin(radians);
    state.windDirection[1] = -std::cos(radians);
    state.meanSpeed = speed;
    state.gustSpeed = 20.0f;
    state.gustWidth = 20.0f;
    return state;
}

// Addresses cells in textures read back as flat arrays: x runs fastest, then y, then z. at()
// checks no range, so a neighbour has to pass inside() first. The result counts cells, so velocity
// arrays need it times 4. In a grid of 23 x 23 x 18, cell (1, 2, 3) is (3 * 23 + 2) * 23 + 1 =
// 1634.
struct Grid {
    int nx, ny, nz;
    std::size_t at(int x, int y, int z) const { return (static_cast<std::size_t>(z) * ny + y) * nx + x; }
    bool inside(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz; }
};

Grid gridOf(const tq::WindField &field) {
    return Grid{field.nx, field.ny, field.nz};
}

// The result is a copy with four floats per cell, the velocity in the first three; read it again
// after further steps.
std::vector<float> latestVelocity(const tq::WindField &field) {
    return readTexture3D(field.velocity[field.current], 4, field.nx, field.ny, field.nz);
}

std::vector<float> solidMask(const tq::WindField &field) {
    return readTexture3D(field.solid, 1, field.nx, field.ny, field.nz);
}

// Central-difference divergence with the projection's boundary rules: solid cells and the bottom are at
// rest, the flow continues through the sides and the top.
double divergenceAt(const Grid &grid, const std::vector<float> &velocity, const std::vector<float> &solid, int x, int y,
                    int z, float cell_size) {
    // With 1 m cells and 10 m/s along +x, an air cell whose +x neighbour is solid and whose -x
    // neighbour is open gets (0 - 10) / 2 = -5 from that axis. In unobstructed uniform flow the
    // two sides cancel to 0.
    const int c[3] = {x, y, z};
    double sum = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        for (int sign = -1; sign <= 1; sign += 2) {
            int n[3] = {c[0], c[1], c[2]};
            n[axis] += sign;
            double value = 0.0;
            // The bottom has to be tested first: a cell below the grid also fails inside(), and
            // would otherwise continue the flow through the ground instead of being at rest.
            if (n[2] < 0)
                value = 0.0;
            else if (!grid.inside(n[0], n[1], n[2]))
                value = velocity[grid.at(x, y, z) * 4 + axis];
            else if (solid[grid.at(n[0], n[1], n[2])] > 0.5f)
                value = 0.0;
            else
                value = velocity[grid.at(n[0], n[1], n[2]) * 4 + axis];
            sum += sign * value;
        }
    }
    return sum / (2.0 * cell_size);
}

// Air that has been blowing for a while: the latest field set to the wind's direction and speed everywhere
// (the field starts from still air otherwise and takes seconds to gather speed).
void blowing(tq::WindField &field, const tq::WindState &state) {
    const std::size_t cells = static_cast<std::size_t>(field.nx) * field.ny * field.nz;
    std::vector<float> texels(cells * 4, 0.0f);
    // Solid cells receive the wind as well, so zeros found in them later come from the steps and
    // not from this seed. From 270 degrees at 10 m/s a texel is (10, 0, 0, 0).
    for (std::size_t i = 0; i < cells; ++i) {
        texels[i * 4] = state.windDirection[0] * state.meanSpeed;
        texels[i * 4 + 1] = state.windDirection[1] * state.meanSpeed;
    }
    // glTexSubImage3D overwrites storage that is already allocated, so prepare() has to come
    // before this helper, and the sizes must be those of the grid.
    glBindTexture(GL_TEXTURE_3D, field.velocity[field.current]);
    glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, 0, field.nx, field.ny, field.nz, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
}

void run(tq::WindField &field, int steps, const tq::WindState &state) {
    for (int i = 0; i < steps; ++i)
        field.step(kStep, state);
}

} // namespace

class WindFieldGpuTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init() before each data row and skips the test function when a check in here
    // fails, so the tests can take a ready context for granted.
    void init() {
        context_ = std::make_unique<GlContext>();
        QVERIFY(context_->ready());
    }
    // The fields are locals of the test functions, so they are destroyed before the context goes.
    void cleanup() { context_.reset(); }

    void solidCellsHoldZeroVelocity_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("tree wakes") << 1;
        QTest::newRow("deflection") << 2;
        QTest::newRow("fluid solver") << 3;
        QTest::newRow("imported") << 4;
    }

    void solidCellsHoldZeroVelocity() {
        QFETCH(int, model);
        QTemporaryDir dir;
        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        const QString path = dir.filePath("field.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Position (15, 15, 5), then velocity (6, 1, 0). The point lies in the grid of oneTree()
        // and outside the tree. The file is closed before the import so that the buffered text is
        // on disk.
        file.write("15 15 5 6 1 0\n");
        file.close();
        // The samples are sorted into the grid, so setVoxels() has to come first. The import is
        // made for all four rows, which lets them share one body.
        QCOMPARE(field.importField(path.toStdString(), tq::Vec3d(0, 0, 0)), 1);
        field.setFlowModel(model);
        QVERIFY(field.prepare());
        blowing(field, windFrom(270, 10));
        run(field, 3, windFrom(270, 10));

        const Grid grid = gridOf(field);
        const std::vector<float> velocity = latestVelocity(field);
        const std::vector<float> solid = solidMask(field);
        int solid_cells = 0;
        int moving_cells = 0;
        for (std::size_t i = 0; i < solid.size(); ++i) {
            const float *u = &velocity[i * 4];
            if (solid[i] > 0.5f) {
                ++solid_cells;
                // QCOMPARE on floats allows a relative error, which is nothing next to 0, so these
                // three checks demand exact zeros.
                QCOMPARE(u[0], 0.0f);
                QCOMPARE(u[1], 0.0f);
                QCOMPARE(u[2], 0.0f);
            } else if (std::hypot(u[0], u[1]) > 1.0f) {
                ++moving_cells;
            }
        }
        // The unit voxels fall one to a cell, so 128 cells must be solid. This also keeps the loop
        // above from passing on an empty mask.
        QCOMPARE(solid_cells, 4 * 4 * 8);
        // More than half of the 23 * 23 * 18 = 9522 cells must move faster than 1 m/s; a field at
        // rest everywhere would pass the zero checks too.
        QVERIFY(moving_cells > grid.nx * grid.ny * grid.nz / 2);
        QCOMPARE(field.treeFlow.size(), std::size_t(1));
    }

    void divergenceDropsAfterTheProjection_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("deflection") << 2;
        QTest::newRow("fluid solver") << 3;
    }

    void divergenceDropsAfterTheProjection() {
        QFETCH(int, model);
        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        field.setFlowModel(model);
        QVERIFY(field.prepare());
        const Grid grid = gridOf(field);
        // One read serves both rounds because the canopy does not move in this test, so the mask
        // stays as prepare() left it.
        const std::vector<float> solid = solidMask(field);
        // Stage 0 leaves the divergence before the projection in the divergence texture.
        for (int steps : {1, 5}) {
            // The rounds add up: the first looks after 1 step, the second after 6. The air is not
            // seeded with blowing(), so it gathers speed from rest.
            run(field, steps, windFrom(250, 10));
            const std::vector<float> before = readTexture3D(field.divergence, 1, grid.nx, grid.ny, grid.nz);
            const std::vector<float> velocity = latestVelocity(field);
            double sum_before = 0.0;
            double sum_after = 0.0;
            for (int z = 0; z < grid.nz; ++z)
                for (int y = 0; y < grid.ny; ++y)
                    for (int x = 0; x < grid.nx; ++x) {
                        // Solid cells are left out of both sums, so that before and after compare
                        // the same air cells.
                        if (solid[grid.at(x, y, z)] > 0.5f)
                            continue;
                        sum_before += std::fabs(before[grid.at(x, y, z)]);
                        // The value after the projection is worked out here on the CPU from the
                        // newest velocity, as the texture holds the one from before it.
                        sum_after += std::fabs(divergenceAt(grid, velocity, solid, x, y, z, field.cellSize));
                    }
            qInfo("model %d after %d more steps: mean |div| %.5f before, %.5f after the projection", model, steps,
                  sum_before / solid.size(), sum_after / solid.size());
            QVERIFY(sum_before > 0.0);
            QVERIFY2(sum_after < 0.5 * sum_before, "the projection leaves half the divergence");
        }
    }

    void flowAroundATreeFollowsTheWind_data() {
        QTest::addColumn<int>("model");
        QTest::addColumn<float>("bearing");
        // Three models by two bearings give six rows: 270 runs along the x axis, 135 diagonally
        // across the grid.
        for (int model = 1; model <= 3; ++model)
            for (float bearing : {270.0f, 135.0f})
                QTest::addRow("model %d, wind from %.0f", model, bearing) << model << bearing;
    }

    void flowAroundATreeFollowsTheWind() {
        QFETCH(int, model);
        QFETCH(float, bearing);
        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        field.setFlowModel(model);
        QVERIFY(field.prepare());
        const tq::WindState state = windFrom(bearing, 10);
        blowing(field, state);
        run(field, 10, state);

        const float *wind = state.windDirection;
        QCOMPARE(field.treeFlow.size(), std::size_t(1));
        const tq::Vec3f flow = field.treeFlow[0];
        qInfo("tree flow (%.2f, %.2f, %.2f)", flow[0], flow[1], flow[2]);
        // The limits are for a 10 m/s wind: the flow at the tree may turn by less than 15 degrees,
        // and its speed must lie between 6 and 13 m/s.
        QVERIFY(angleBetween(flow[0], flow[1], wind[0], wind[1]) < 15.0);
        QVERIFY(std::hypot(flow[0], flow[1]) > 6.0);
        QVERIFY(std::hypot(flow[0], flow[1]) < 13.0);

        // The air 6 m upwind of the tree at its mid-height blows along the wind.
        const Grid grid = gridOf(field);
        const std::vector<float> velocity = latestVelocity(field);
        const float px = scene.trees[0].x - wind[0] * 6.0f;
        const float py = scene.trees[0].y - wind[1] * 6.0f;
        const float pz = scene.trees[0].base + scene.trees[0].height * 0.5f;
        // World position to cell: x = 15.5 with the grid starting at 10 and 1 m cells gives 5.5,
        // cut to cell 5. The cast cuts towards zero, so a point just below the minimum would land
        // in cell 0; the 10 m margin around the tree keeps a probe 6 m away well inside.
        const int x = static_cast<int>((px - field.boundsMin[0]) / field.cellSize);
        const int y = static_cast<int>((py - field.boundsMin[1]) / field.cellSize);
        const int z = static_cast<int>((pz - field.boundsMin[2]) / field.cellSize);
        QVERIFY(grid.inside(x, y, z));
        const float *u = &velocity[grid.at(x, y, z) * 4];
        QVERIFY(angleBetween(u[0], u[1], wind[0], wind[1]) < 15.0);
    }

    void aTreeInTheWakeOfAnotherFeelsLessWind() {
        VoxelScene scene;
        scene.addBlockTree(20, 20, 2, 4, 4, 8);
        scene.addBlockTree(30, 20, 2, 4, 4, 8); // 6 m further downwind of a west wind
        tq::WindField field;
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        field.setFlowModel(1);
        QVERIFY(field.prepare());
        blowing(field, windFrom(270, 10));
        // 30 steps of 0.05 s are 1.5 s, in which air at 10 m/s covers 15 m, more than the 10 m
        // from one tree to the other.
        run(field, 30, windFrom(270, 10));
        QCOMPARE(field.treeFlow.size(), std::size_t(2));
        const double upwind = std::hypot(field.treeFlow[0][0], field.treeFlow[0][1]);
        const double downwind = std::hypot(field.treeFlow[1][0], field.treeFlow[1][1]);
        qInfo("upwind tree %.2f m/s, downwind tree %.2f m/s", upwind, downwind);
        // The ratio is tested rather than a speed, so the check holds whatever the upwind tree
        // itself feels.
        QVERIFY(downwind < 0.8 * upwind);
    }

    void simpleModelRunsNoPass_data() {
        QTest::addColumn<int>("model");
        QTest::newRow("simple") << 0;
        QTest::newRow("imported without samples") << 4;
    }

    void simpleModelRunsNoPass() {
        QFETCH(int, model);
        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        field.setFlowModel(model);
        QVERIFY(field.prepare());
        // A stale flow is planted so that the empty list below proves that step() clears it.
        field.treeFlow.assign(1, tq::Vec3f(1, 1, 0));
        run(field, 3, windFrom(270, 10));
        QVERIFY(field.treeFlow.empty());
        // An index still at 0 and a velocity still at zero show that no pass wrote or swapped the
        // textures.
        QCOMPARE(field.current, 0);
        for (float value : latestVelocity(field))
            QCOMPARE(value, 0.0f);
    }

    void importedFieldBlowsWhileTheWindIsOn() {
        QTemporaryDir dir;
        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        const QString path = dir.filePath("field.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("1015 2015 1005 3 4 0\n");
        file.close();
        // Less the translation, the sample lies at (15, 15, 5), inside the grid. A single sample
        // fills the whole grid, so the tree must feel (3, 4) although the wind state says 10 m/s
        // from the west.
        QCOMPARE(field.importField(path.toStdString(), tq::Vec3d(1000, 2000, 1000)), 1);
        field.setFlowModel(4);
        QVERIFY(field.prepare());
        field.step(kStep, windFrom(270, 10));
        QCOMPARE(field.treeFlow.size(), std::size_t(1));
        QVERIFY(std::fabs(field.treeFlow[0][0] - 3.0f) < 0.05f);
        QVERIFY(std::fabs(field.treeFlow[0][1] - 4.0f) < 0.05f);

        // Without the continuous wind and gusts the air is still.
        field.step(kStep, windFrom(270, 0));
        QVERIFY(std::hypot(field.treeFlow[0][0], field.treeFlow[0][1]) < 1e-6);
    }

    void movingCanopyCarriesTheSolidMask() {
        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        QVERIFY(field.prepare());
        const std::vector<float> upright = solidMask(field);
        field.setMovingCanopy(true);
        QVERIFY(field.prepare());
        // A lean is the vector from a tree's base to its top; upright would be (0, 0, 8), so this
        // one shifts the top 3 m along +x.
        field.setLeans({tq::Vec3f(3.0f, 0.0f, 8.0f)});
        QCOMPARE(solidMask(field), upright); // nothing moves before the next step
        field.step(kStep, windFrom(270, 10));
        const std::vector<float> leaning = solidMask(field);

        const Grid grid = gridOf(field);
        // Lowest and highest solid x in layer z. A layer without solid cells gives (nx, -1), which
        // cannot pass for a shifted tree below.
        auto columns = [&](const std::vector<float> &mask, int z) {
            int low = grid.nx;
            int high = -1;
            for (int y = 0; y < grid.ny; ++y)
                for (int x = 0; x < grid.nx; ++x)
                    if (mask[grid.at(x, y, z)] > 0.5f) {
                        low = std::min(low, x);
                        high = std::max(high, x);
                    }
            return std::make_pair(low, high);
        };
        QCOMPARE(columns(leaning, 0), columns(upright, 0)); // the base stays
        const auto top = columns(upright, 7);
        const auto moved = columns(leaning, 7);
        // Upright, the tree fills x cells 10 to 13. In proportion to height, layer 7 of 8 would
        // shift by 3 * 7 / 8 = 2.6 cells, so its low edge may be at 12 or 13; the next check keeps
        // its width.
        QVERIFY(moved.first >= top.first + 2 && moved.first <= top.first + 3);
        QCOMPARE(moved.second - moved.first, top.second - top.first);

        field.setMovingCanopy(false);
        QVERIFY(field.prepare());
        QCOMPARE(solidMask(field), upright);
        field.releaseGL();
    }

    void aMissingComputeShaderSwitchesTheFieldOff() {
        QTemporaryDir dir;
        const QString shaders = dir.filePath("shaders/wind");
        QVERIFY(QDir().mkpath(shaders));
        const QString source = QString::fromStdString(tq::resource::directory()) + "/shaders/wind/";
        // Four shaders are copied and wind_solid.comp is left out, so just one can fail to load.
        for (const char *name : {"wind_common.glsl", "wind_field.comp", "wind_pressure.comp", "wind_tree_flow.comp"})
            QVERIFY(QFile::copy(source + name, shaders + "/" + name));
        ScopedResourceDir folder(dir.path().toStdString());

        tq::WindField field;
        const VoxelScene scene = oneTree();
        field.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        LogRecords records;
        QVERIFY(!field.prepare());
        QVERIFY(field.failed);
        QVERIFY(records.contains(el::Level::Error, "The compute shader 'wind_solid' is not available"));
        for (const char *name : {"'wind_field'", "'wind_pressure'", "'wind_tree_flow'"})
            QVERIFY(!records.contains(el::Level::Error, std::string("The compute shader ") + name));
        // The second prepare() must fail again without logging: a failed field does not repeat its
        // error on later calls.
        const std::size_t errors = records.count(el::Level::Error);
        QVERIFY(!field.prepare());
        QCOMPARE(records.count(el::Level::Error), errors);
        field.releaseGL();
    }

private:
    std::unique_ptr<GlContext> context_;
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
TAV_REGISTER_QTEST(WindFieldGpuTest);

#include "wind_field_gpu_test.moc"
