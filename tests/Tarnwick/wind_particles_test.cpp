/*
 * Runs the wind particles on a real OpenGL context and checks their state, buffers, textures and
 * rendered pixels. The wind reaches them through advance(), which takes over options, speed,
 * fronts and tree exposures and collects the elapsed time. A later draw() does the GPU work and
 * uses up that time in sub-steps; with a null camera it still seeds and simulates. Voxels are set
 * before either call. Tests that draw call releaseGL() at their end, while the context made by
 * init() is still current.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <tavmar/fileio/image_io.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/framebuffer_object.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

#include "common/log_records.h"
#include "test_support.h"
#include "wind/wind_particles.h"
#include "wind_test_support.h"

using namespace tav_test;

namespace {

VoxelScene oneTree() {
    VoxelScene scene;
    scene.addBlockTree(20, 20, 2, 4, 4, 8);
    return scene;
}

// A tree wind over the scene's trees with the continuous wind from `bearing` on.
tq::TreeWind blowingFrom(const VoxelScene &scene, double bearing) {
    tq::TreeWind wind;
    // The wind needs the trees before a test can set an exposure through wind.trees[i].
    wind.set_trees(scene.trees);
    tq::TreeWind::Options options;
    options.direction = bearing;
    options.speed = 10.0;
    wind.set_options(options);
    wind.set_continuous(true);
    return wind;
}

// Reads back 8 floats per particle: the position in 0 to 2, and in 3 a value that starts below the
// one in 7. The size comes from allocatedCount, so a draw has to have allocated the buffer first.
std::vector<float> particleRecords(const tq::WindParticles &particles) {
    std::vector<float> floats(static_cast<std::size_t>(particles.allocatedCount) * 8, 0.0f);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, particles.particleBuffer);
    glGetBufferSubData(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizeiptr>(floats.size() * sizeof(float)),
                       floats.data());
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    return floats;
}

} // namespace

class WindParticlesTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, and skips the test if a
    // check in here fails. GL state therefore does not carry over from one row to the next.
    void init() {
        context_ = std::make_unique<GlContext>();
        QVERIFY(context_->ready());
    }
    void cleanup() { context_.reset(); }

    // A step is at most 0.05 s long, the remainder comes last, and one draw takes no more than
    // four steps. So 0.07 gives 0.05 and 0.02, while 3600 gives only 0.2 s in all.
    void subStepsOfOneDraw_data() {
        QTest::addColumn<double>("pending");
        QTest::addColumn<QVector<float>>("steps");
        QTest::newRow("one tick") << 0.016 << QVector<float>{0.016f};
        QTest::newRow("a short one") << 0.03 << QVector<float>{0.03f};
        // Two full steps and nothing else: rounding must not leave a tiny third one.
        QTest::newRow("the capped tick") << 0.1 << QVector<float>{0.05f, 0.05f};
        QTest::newRow("a tick and a half") << 0.07 << QVector<float>{0.05f, 0.02f};
        QTest::newRow("nothing") << 0.0 << QVector<float>{};
        QTest::newRow("an hour of catching up is capped") << 3600.0 << QVector<float>{0.05f, 0.05f, 0.05f, 0.05f};
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QVector<float>{};
    }

    void subStepsOfOneDraw() {
        QFETCH(double, pending);
        QFETCH(QVector<float>, steps);
        const std::vector<float> got = tq::WindParticles::subSteps(pending);
        // The sizes are compared first; a mismatch returns from the test, which keeps the indexing
        // in the loop within both lists.
        QCOMPARE(static_cast<int>(got.size()), steps.size());
        for (int i = 0; i < steps.size(); ++i)
            QVERIFY(std::fabs(got[static_cast<std::size_t>(i)] - steps[i]) < 1e-6f);
    }

    void advanceTakesOverTheWind() {
        const VoxelScene scene = oneTree();
        tq::WindParticles particles(nullptr);
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        tq::TreeWind wind = blowingFrom(scene, 200.0);
        // Nine fronts, 0 to -80, are one more than the particles take. The first eight are kept,
        // so the last of them is -70 and -80 is dropped.
        for (int i = 0; i < 9; ++i)
            wind.fronts.push_back(-10.0 * i);
        // Cleared by hand to see what advance() does to it: unchanged exposures must leave it
        // clear, and the change to 0.7 further down must set it.
        particles.shelterDirty = false;
        particles.advance(wind, 0.016);
        QCOMPARE(particles.options.direction, 200.0);
        QCOMPARE(particles.meanSpeed, 10.0f);
        QCOMPARE(particles.fronts.size(), std::size_t(8));
        QCOMPARE(particles.fronts[7], -70.0f);
        QVERIFY(!particles.shelterDirty);

        // With the continuous wind off the mean speed becomes 0, although options.speed is still
        // 10.
        wind.set_continuous(false);
        wind.trees[0].exposure = 0.7;
        particles.advance(wind, 0.03);
        particles.advance(wind, -1.0);
        particles.advance(wind, std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(particles.meanSpeed, 0.0f);
        QCOMPARE(particles.exposures[0], 0.7f);
        QVERIFY(particles.shelterDirty);
        // Only 0.016 and 0.03 are added up. The negative time and the one that is not a number
        // leave the sum alone, which matters because a single NaN would spoil it for good.
        QVERIFY(std::fabs(particles.pendingSeconds - 0.046) < 1e-12);
    }

    void seedingIsRepeatable() {
        const VoxelScene scene = oneTree();
        tq::WindParticles particles(nullptr);
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles.setFlowShown(true);
        particles.setParticleCount(1000);
        // No advance() came before, so no time is pending and the buffer holds the particles just
        // as they were seeded.
        particles.draw(nullptr);
        QCOMPARE(particles.allocatedCount, 1000);
        const std::vector<float> many = particleRecords(particles);
        particles.setParticleCount(300);
        particles.draw(nullptr);
        QCOMPARE(particles.allocatedCount, 300);
        const std::vector<float> few = particleRecords(particles);
        // The 300 particles equal the first 300 of the 1000: a seed may depend on the particle's
        // index but not on the total count.
        QVERIFY(std::equal(few.begin(), few.end(), many.begin()));

        const tq::WindField &field = particles.field;
        for (std::size_t i = 0; i < many.size(); i += 8) {
            const float *p = &many[i];
            for (int axis = 0; axis < 2; ++axis)
                QVERIFY(p[axis] >= field.boundsMin[axis] && p[axis] <= field.boundsMax[axis]);
            // The upper limit in z is particleTop(), not the top of the grid's box as for x and y.
            QVERIFY(p[2] >= field.boundsMin[2] && p[2] <= field.particleTop());
            QVERIFY(p[7] >= 3.0f && p[7] < 9.0f);
            QVERIFY(p[3] >= 0.0f && p[3] < p[7]);
            // Floats 4 to 6 start at zero; they would not stay so if the draw had already moved
            // the particles.
            QCOMPARE(p[4], 0.0f);
            QCOMPARE(p[5], 0.0f);
            QCOMPARE(p[6], 0.0f);
        }
        particles.releaseGL();
    }

    void particleCountIsClampedToTheStorageBlock() {
        const VoxelScene scene = oneTree();
        tq::WindParticles particles(nullptr);
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles.setFlowShown(true);
        // At 8 floats, or 32 bytes, per particle this asks for 160 MB in one buffer.
        particles.setParticleCount(5000000);
        const int most = tq::WindParticles::maxParticles();
        QVERIFY(most > 0);
        LogRecords records;
        particles.draw(nullptr);
        QCOMPARE(particles.allocatedCount, std::min(5000000, most));
        // The warning is expected exactly when the limit is below the request, so the test holds
        // on drivers with a small limit and with a large one.
        QCOMPARE(records.contains(el::Level::Warning, "the most a storage buffer holds"), most < 5000000);
        particles.releaseGL();
    }

    void catchUpIsCapped() {
        const VoxelScene scene = oneTree();
        tq::WindParticles particles(nullptr);
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles.setParticleCount(1000);
        const tq::TreeWind wind = blowingFrom(scene, 270.0);

        // Nothing to show and nothing the trees need: the time waits.
        particles.advance(wind, 0.05);
        particles.draw(nullptr);
        QCOMPARE(particles.time, 0.0);
        QCOMPARE(particles.allocatedCount, 0);

        particles.setFlowShown(true);
        // Together with the 0.05 s still waiting this is far more than one draw may simulate, so
        // the time moves on by four steps of 0.05 s, or 0.2 s.
        particles.advance(wind, 3600.0);
        particles.draw(nullptr);
        QVERIFY(std::fabs(particles.time - 0.2) < 1e-6);
        // The excess is thrown away, not kept for later draws; otherwise an hour of catching up
        // would follow.
        QCOMPARE(particles.pendingSeconds, 0.0);
        particles.advance(wind, 0.1);
        particles.draw(nullptr);
        // 0.1 s is below the cap and is used in full: 0.2 + 0.1 = 0.3.
        QVERIFY(std::fabs(particles.time - 0.3) < 1e-6);
        particles.releaseGL();
    }

    void shelterMapTakesTheNearestTree() {
        // The voxels span x and y from 0 to 44, so the grid is 64 m wide with one metre per texel; the trees
        // stand 3 m either side of the centre of texel column 20 (x = 10.5).
        VoxelScene scene;
        // These two cubes only fix the extent of the grid. The tree positions are then
        // overwritten, so they no longer match the voxels, and only they matter for the map.
        scene.addBlockTree(0, 0, 0, 1, 1, 1);
        scene.addBlockTree(44, 44, 10, 1, 1, 1);
        scene.trees[0].x = 7.5f;
        scene.trees[0].y = 22.5f;
        scene.trees[1].x = 13.5f;
        scene.trees[1].y = 22.5f;
        tq::WindParticles particles(nullptr);
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles.setFlowShown(true);
        tq::TreeWind wind = blowingFrom(scene, 270.0);
        wind.trees[0].exposure = 0.6;
        wind.trees[1].exposure = 0.9;
        // Zero seconds still hand over the exposures, and the draw then rebuilds the map without
        // simulating a step.
        particles.advance(wind, 0.0);
        particles.draw(nullptr);
        QVERIFY(!particles.shelterDirty);

        std::vector<float> map(64 * 64, 0.0f);
        glBindTexture(GL_TEXTURE_2D, particles.shelterTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, map.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // Column c has its centre at x = c - 9.5, and row 32 lies at y = 22.5, level with both
        // trees. Column 19 (x = 9.5) is 2 m from the first tree and 4 m from the second; column 21
        // is the mirror case.
        QCOMPARE(map[32 * 64 + 19], 0.6f);
        QCOMPARE(map[32 * 64 + 20], 0.6f); // a tie goes to the first tree
        QCOMPARE(map[32 * 64 + 21], 0.9f);
        // The corners lie far from both trees and still take the nearer one's exposure, so the
        // search has no distance limit.
        QCOMPARE(map[0], 0.6f);
        QCOMPARE(map[63], 0.9f);
        particles.releaseGL();
    }

    void streaksFollowTheWind_data() {
        QTest::addColumn<double>("bearing");
        QTest::addColumn<bool>("across"); // true: the streaks run left to right in the picture
        // A bearing names where the wind comes from: 270 blows towards +x and 180 towards +y.
        QTest::newRow("from the west") << 270.0 << true;
        QTest::newRow("from the south") << 180.0 << false;
    }

    void streaksFollowTheWind() {
        QFETCH(double, bearing);
        QFETCH(bool, across);
        const VoxelScene scene = oneTree();
        tq::WindParticles particles(nullptr);
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles.setFlowShown(true);
        particles.setParticleCount(400);
        const tq::TreeWind wind = blowingFrom(scene, bearing);
        // 0.2 s is the most that one draw simulates, so the draw below takes four full steps
        // before it shows the streaks.
        particles.advance(wind, 0.2);
        const tq::WindField &field = particles.field;

        constexpr int size = 256;
        tq::FramebufferObject fbo(size, size, 0);
        QVERIFY(fbo.add_color_texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_NEAREST));
        QVERIFY(fbo.add_depth_buffer(GL_DEPTH24_STENCIL8));
        tq::Camera camera;
        camera.setScreenWidthAndHeight(size, size);
        camera.setType(tq::Camera::ORTHOGRAPHIC);
        camera.setSceneBoundingBox(field.boundsMin, field.boundsMax);
        // Looking straight down with +y up puts east on the right of the picture, so wind along x
        // gives horizontal streaks.
        camera.setViewDirection(tq::Vec3f(0, 0, -1));
        camera.setUpVector(tq::Vec3f(0, 1, 0));
        camera.showEntireScene();

        fbo.bind(GL_FRAMEBUFFER);
        glViewport(0, 0, size, size);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        particles.draw(&camera);
        glDisable(GL_DEPTH_TEST);
        fbo.release(GL_FRAMEBUFFER);
        std::vector<unsigned char> rgba;
        QVERIFY(fbo.read_color(0, rgba, GL_RGBA, true)); // top row first
        const std::string frame =
            "/tmp/tav_gl_frames/wind_streaks_" + std::to_string(static_cast<int>(bearing)) + ".png";

        // The grid's box on the picture, wider by a streak (the tail of a particle just born on the upwind
        // edge reaches out of the grid) and a pixel.
        const float reach = 15.0f * particles.streakSeconds / camera.pixelGLRatio(field.boundsMin) + 1.0f;
        const tq::Vec3f low = camera.projectedCoordinatesOf(field.boundsMin);
        const tq::Vec3f high = camera.projectedCoordinatesOf(field.boundsMax);
        // Minimum and maximum are taken after projection, because picture y may run against world
        // y and swap the two corners.
        const float left = std::min(low[0], high[0]) - reach;
        const float right = std::max(low[0], high[0]) + reach;
        const float top = std::min(low[1], high[1]) - reach;
        const float bottom = std::max(low[1], high[1]) + reach;
        // The background was cleared to black, so a channel sum above 60 means that something was
        // drawn there.
        auto lit = [&](int x, int y) {
            const unsigned char *p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
            return p[0] + p[1] + p[2] > 60;
        };
        long lit_pixels = 0;
        long outside = 0;
        long along_x = 0;
        long along_y = 0;
        double red = 0.0;
        double blue = 0.0;
        // Both loops stop one short of the edge, since each pixel also looks at its right and
        // lower neighbour.
        for (int y = 0; y + 1 < size; ++y)
            for (int x = 0; x + 1 < size; ++x) {
                if (!lit(x, y))
                    continue;
                ++lit_pixels;
                outside += x >= left && x <= right && y >= top && y <= bottom ? 0 : 1;
                along_x += lit(x + 1, y) ? 1 : 0;
                along_y += lit(x, y + 1) ? 1 : 0;
                red += rgba[(static_cast<std::size_t>(y) * size + x) * 4];
                blue += rgba[(static_cast<std::size_t>(y) * size + x) * 4 + 2];
            }
        qInfo("%ld lit pixels, %ld outside the grid, %ld neighbours along x, %ld along y", lit_pixels, outside, along_x,
              along_y);
        // Streaks all over the grid and only there, running along the wind; about 10 m/s on the 0 to 40 m/s
        // scale shows blue to cyan, no red.
        const bool good = lit_pixels > 1000 && outside == 0 &&
                          (across ? along_x > 3 * along_y : along_y > 3 * along_x) && blue > 3.0 * red;
        // The picture is written only on failure, and before QVERIFY2, which returns from the test
        // then and prints the path.
        if (!good) {
            QDir().mkpath(QStringLiteral("/tmp/tav_gl_frames"));
            tq::ImageIO::save(frame, rgba, size, size, 4, false);
        }
        QVERIFY2(good, frame.c_str());
        particles.releaseGL();
    }

    void aMissingProgramDrawsNothingAndIsReportedOnce_data() {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("error");
        QTest::newRow("particle program") << "wind_particles.comp"
                                          << "The compute shader of the wind particles is not available";
        QTest::newRow("field program") << "wind_solid.comp"
                                       << "The compute shader 'wind_solid' is not available";
    }

    void aMissingProgramDrawsNothingAndIsReportedOnce() {
        QFETCH(QString, missing);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString shaders = dir.filePath("shaders/wind");
        QVERIFY(QDir().mkpath(shaders));
        // The real folder has to be looked up before ScopedResourceDir below points the resource
        // directory at the temporary copy, which lacks just the one file under test.
        const QString source = QString::fromStdString(tq::resource::directory()) + "/shaders/wind/";
        for (const char *name : {"wind_common.glsl", "wind_field.comp", "wind_pressure.comp", "wind_solid.comp",
                                 "wind_tree_flow.comp", "wind_particles.comp", "wind_lines.vert", "wind_lines.frag"})
            if (missing != QLatin1String(name))
                QVERIFY(QFile::copy(source + name, shaders + "/" + name));
        ScopedResourceDir folder(dir.path().toStdString());

        const VoxelScene scene = oneTree();
        tq::WindParticles particles(nullptr);
        int reports = 0;
        // Counts the calls, to show that the handler runs once and not on every draw.
        particles.setFailureHandler([&reports] { ++reports; });
        particles.setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        particles.setFlowShown(true);
        particles.advance(blowingFrom(scene, 270.0), 0.05);
        LogRecords records;
        particles.draw(nullptr);
        QVERIFY(particles.hasFailed());
        QCOMPARE(reports, 1);
        QVERIFY(records.contains(el::Level::Error, error.toStdString()));
        // The first draw may log more than one error, so the count is remembered and the second
        // draw must add nothing to it.
        const std::size_t errors = records.count(el::Level::Error);
        particles.draw(nullptr);
        QCOMPARE(records.count(el::Level::Error), errors);
        QCOMPARE(reports, 1);
        // Although 0.05 s was pending, a failed draw allocates no particles and does not move the
        // time on.
        QCOMPARE(particles.allocatedCount, 0);
        QCOMPARE(particles.time, 0.0);
        particles.releaseGL();
    }

private:
    // Held by pointer so that init() and cleanup() can build and destroy the context around each
    // test.
    std::unique_ptr<GlContext> context_;
};

// The moc include that follows has to stay below the class, because a Q_OBJECT class defined in a
// .cpp file needs its generated code in the same file.
TAV_REGISTER_QTEST(WindParticlesTest);

#include "wind_particles_test.moc"
