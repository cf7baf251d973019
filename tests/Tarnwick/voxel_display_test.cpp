// The voxel display: its geometry per mode, the lean of the trees in the frame, and the lean texture that
// wraps onto further rows when the trees outnumber the texels of one row.

// GLEW before any Qt OpenGL header.
#include "colouring_support.h"
#include "wind_test_support.h"

#include <cmath>
#include <memory>
#include <vector>

#include <QDir>
#include <QImage>
#include <QtTest>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>

#include "test_support.h"
#include "viewer/glviewer.h"
#include "voxels/voxel_display.h"

using namespace tav_test;

namespace {

std::unique_ptr<tq::GLViewer> shownViewer(tq::GLViewer *viewer = nullptr) {
    std::unique_ptr<tq::GLViewer> owned(viewer != nullptr ? viewer : new tq::GLViewer);
    owned->resize(640, 480);
    owned->show();
    if (!QTest::qWaitForWindowExposed(owned.get()))
        qWarning("viewer not exposed");
    return owned;
}

// A column of `count` voxels of 1 m standing on z = 0 at (x, y).
void addColumn(VoxelScene &scene, float x, float y, int count) {
    scene.addBlockTree(x, y, 0.5f, 1, 1, count);
}

// Seen from the east, looking along -x: screen right is north (+y), up is +z; the box fills the view.
void frame(tq::GLViewer &viewer, const tq::Vec3f &min, const tq::Vec3f &max) {
    viewer.camera()->setViewDirection(tq::Vec3f(-1.0f, 0.0f, 0.0f));
    viewer.camera()->setUpVector(tq::Vec3f(0.0f, 0.0f, 1.0f), true);
    viewer.camera()->setSceneBoundingBox(min, max);
    viewer.camera()->showEntireScene();
}

bool isVoxel(QRgb pixel) {
    return qGreen(pixel) > 50 && qGreen(pixel) > qRed(pixel) + 30;
}

// The mean column of the voxel pixels of one image row; -1 without any.
double meanColumn(const QImage &image, int row) {
    double sum = 0.0;
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        if (isVoxel(image.pixel(x, row))) {
            sum += x;
            ++count;
        }
    return count > 0 ? sum / count : -1.0;
}

// The first and last image rows with voxel pixels.
std::pair<int, int> voxelRows(const QImage &image) {
    int first = -1;
    int last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isVoxel(image.pixel(x, y))) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// How far (pixels) the top and the base voxel of a 10-voxel column moved between two frames.
std::pair<double, double> topAndBaseShift(const QImage &rest, const QImage &leaning) {
    const auto [top, bottom] = voxelRows(rest);
    const double metre = (bottom - top + 1) / 10.0;
    const int top_row = top + static_cast<int>(0.7 * metre);
    const int base_row = bottom - static_cast<int>(0.5 * metre);
    return {meanColumn(leaning, top_row) - meanColumn(rest, top_row),
            meanColumn(leaning, base_row) - meanColumn(rest, base_row)};
}

} // namespace

class VoxelDisplayTest : public WindowTest {
    Q_OBJECT

private slots:
    void leanLayoutWrapsPastTheWidth_data() {
        QTest::addColumn<int>("trees");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("no tree") << 0 << 1 << 1;
        QTest::newRow("one row") << 5 << 5 << 1;
        QTest::newRow("a full row") << 16 << 16 << 1;
        QTest::newRow("one past the width") << 17 << 16 << 2;
        QTest::newRow("three rows") << 33 << 16 << 3;
    }

    void leanLayoutWrapsPastTheWidth() {
        QFETCH(int, trees);
        QFETCH(int, width);
        QFETCH(int, height);
        const tq::VoxelDisplay::LeanLayout layout = tq::VoxelDisplay::leanLayout(static_cast<std::size_t>(trees), 16);
        QCOMPARE(layout.width, width);
        QCOMPARE(layout.height, height);
    }

    // Voxels given before the viewer ever had a context wait for its first paint; then each mode fills its
    // drawables with the counts and lean coordinates of the voxels.
    void eachModeBuildsItsGeometry() {
        VoxelScene scene;
        addColumn(scene, 0.0f, 0.0f, 3);
        addColumn(scene, 4.0f, 0.0f, 1);
        const auto n = scene.voxels.size();

        auto *viewer = new tq::GLViewer;
        tq::VoxelDisplay *display = viewer->voxelDisplay();
        QVERIFY(display != nullptr);
        display->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        QVERIFY(display->cubes() != nullptr);
        QCOMPARE(display->cubes()->vertex_buffer(), 0u);
        auto shown = shownViewer(viewer);
        shown->grabFramebuffer();
        QCOMPARE(display->cubes()->num_vertices(), 24 * n);
        QCOMPARE(display->cubes()->num_indices(), 36 * n);
        QCOMPARE(display->wires()->vertex_buffer(), 0u);
        QCOMPARE(display->leanTextureLayout().width, 2);

        // Relative heights: 1/6, 1/2, 5/6 in the column of three, 1/2 for the single voxel.
        viewer->makeCurrent();
        const auto leans = readBuffer<tq::Vec2f>(display->cubes()->texcoord_buffer(), 24 * n);
        const float expected[4][2] = {{0, 1.0f / 6}, {0, 0.5f}, {0, 5.0f / 6}, {1, 0.5f}};
        for (std::size_t v = 0; v < n; ++v)
            for (std::size_t k = 0; k < 24; ++k) {
                QCOMPARE(leans[24 * v + k][0], expected[v][0]);
                QVERIFY(std::abs(leans[24 * v + k][1] - expected[v][1]) < 1e-6f);
            }
        // Whole cubes; half-size cubes with "cubes with edges" capped at 0.98 of the edge.
        auto half_edge = [&] {
            const auto positions = readBuffer<tq::Vec3f>(display->cubes()->vertex_buffer(), 24);
            return positions[2][0] - scene.voxels[0].center[0];
        };
        QCOMPARE(half_edge(), 0.5f);
        viewer->doneCurrent();

        display->setMode(tq::VoxelDisplay::CUBES_WITH_EDGES);
        shown->grabFramebuffer();
        viewer->makeCurrent();
        QVERIFY(std::abs(half_edge() - 0.49f) < 1e-6f);
        viewer->doneCurrent();
        QCOMPARE(display->wires()->num_vertices(), 8 * n);
        QCOMPARE(display->wires()->num_indices(), 24 * n);

        display->setMode(tq::VoxelDisplay::POINTS);
        shown->grabFramebuffer();
        QCOMPARE(display->centers()->num_vertices(), n);
        QCOMPARE(display->centers()->num_indices(), std::size_t(0));

        // After a clear the mode changes nothing that is drawn.
        display->clear();
        display->setMode(tq::VoxelDisplay::WIRES);
        QVERIFY(!display->wires()->is_update_needed());

        viewer->makeCurrent();
        viewer->cleanup();
        QVERIFY(viewer->voxelDisplay() == nullptr);
        viewer->doneCurrent();
    }

    // A lean moves the top voxel of a tree by almost the whole lean and leaves the base where it is.
    void aLeanMovesTheTopAndNotTheBase() {
        auto viewer = shownViewer();
        VoxelScene scene;
        addColumn(scene, 0.0f, 0.0f, 10);
        tq::VoxelDisplay *display = viewer->voxelDisplay();
        display->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        frame(*viewer, tq::Vec3f(-1.0f, -4.0f, 0.0f), tq::Vec3f(1.0f, 6.0f, 10.0f));
        const QImage rest = viewer->grabFramebuffer();
        display->setLeans({tq::Vec3f(0.0f, 3.0f, 10.0f)});
        const QImage leaning = viewer->grabFramebuffer();

        const auto [top, bottom] = voxelRows(rest);
        QVERIFY(top >= 0 && bottom - top > 100);
        const double metre = (bottom - top + 1) / 10.0;
        const auto [top_shift, base_shift] = topAndBaseShift(rest, leaning);
        if (top_shift < 2.3 * metre || std::abs(base_shift) > 1.0) {
            rest.save(QDir::temp().filePath("voxels_rest.png"));
            leaning.save(QDir::temp().filePath("voxels_leaning.png"));
        }
        // 3 m at the top times the share at 95 % of the height: 2.7 m.
        QVERIFY2(top_shift > 2.3 * metre && top_shift < 3.0 * metre, qPrintable(QString::number(top_shift / metre)));
        QVERIFY2(std::abs(base_shift) <= 1.0, qPrintable(QString::number(base_shift)));

        // New voxels stand upright again.
        display->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        QCOMPARE(viewer->grabFramebuffer(), rest);
    }

    // The last trees of more than one texture row of trees sway too; a changed tree count reallocates.
    void treesPastTheTextureWidthSway() {
        auto viewer = shownViewer();
        viewer->makeCurrent();
        GLint max_width = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_width);
        viewer->doneCurrent();
        QVERIFY(max_width > 0);

        // Trees without voxels first; the column is the last tree, in the second row of the texture.
        VoxelScene scene;
        scene.trees.resize(static_cast<std::size_t>(max_width) + 1);
        addColumn(scene, 0.0f, 0.0f, 10);
        const std::size_t trees = scene.trees.size();
        tq::VoxelDisplay *display = viewer->voxelDisplay();
        display->setVoxels(scene.voxels, scene.trees, scene.voxelSize);
        frame(*viewer, tq::Vec3f(-1.0f, -4.0f, 0.0f), tq::Vec3f(1.0f, 6.0f, 10.0f));
        const QImage rest = viewer->grabFramebuffer();
        QCOMPARE(display->leanTextureLayout().width, max_width);
        QCOMPARE(display->leanTextureLayout().height, 2);

        std::vector<tq::Vec3f> leans(trees, tq::Vec3f(0.0f, 0.0f, 1.0f));
        leans.back() = tq::Vec3f(0.0f, 3.0f, 10.0f);
        display->setLeans(leans);
        const QImage leaning = viewer->grabFramebuffer();
        const auto [top_shift, base_shift] = topAndBaseShift(rest, leaning);
        const auto [top, bottom] = voxelRows(rest);
        QVERIFY2(top_shift > 2.3 * (bottom - top + 1) / 10.0, qPrintable(QString::number(top_shift)));
        QVERIFY(std::abs(base_shift) <= 1.0);

        // One tree: a texture of one texel, and the tree still leans.
        VoxelScene single;
        addColumn(single, 0.0f, 0.0f, 10);
        display->setVoxels(single.voxels, single.trees, single.voxelSize);
        display->setLeans({tq::Vec3f(0.0f, 3.0f, 10.0f)});
        const QImage one = viewer->grabFramebuffer();
        QCOMPARE(display->leanTextureLayout().width, 1);
        QCOMPARE(display->leanTextureLayout().height, 1);
        QCOMPARE(one, leaning);
    }
};

TAV_REGISTER_QTEST(VoxelDisplayTest);
#include "voxel_display_test.moc"
