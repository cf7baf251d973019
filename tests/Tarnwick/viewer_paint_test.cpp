// The viewer's frames and snapshots, read back as pixels.

#include <memory>
#include <random>

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/renderer.h>

#include <stb/stb_image.h>

#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

namespace {

// A shown viewer of 800 x 600 logical pixels.
std::unique_ptr<tq::GLViewer> shownViewer() {
    auto viewer = std::make_unique<tq::GLViewer>();
    viewer->resize(800, 600);
    viewer->show();
    if (!QTest::qWaitForWindowExposed(viewer.get()))
        qWarning("viewer not exposed");
    return viewer;
}

bool sameColor(QRgb pixel, const tq::Vec4f &color, int tolerance) {
    return std::abs(qRed(pixel) - static_cast<int>(color[0] * 255.0f + 0.5f)) <= tolerance &&
           std::abs(qGreen(pixel) - static_cast<int>(color[1] * 255.0f + 0.5f)) <= tolerance &&
           std::abs(qBlue(pixel) - static_cast<int>(color[2] * 255.0f + 0.5f)) <= tolerance;
}

// Pixels of the rectangle that differ from the colour.
int pixelsOtherThan(const QImage &image, const QRect &rect, const tq::Vec4f &color) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += sameColor(image.pixel(x, y), color, 8) ? 0 : 1;
    return count;
}

// The GL state a paint hands on to the next one.
struct PaintState {
    GLboolean depth_test = GL_FALSE;
    GLboolean blend = GL_FALSE;
    GLint blend_src = 0;
    GLint blend_dst = 0;
    GLint depth_func = 0;
    GLint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLint program = 0;
    GLint active_texture = 0;
    GLint texture = 0;

    static PaintState of(tq::GLViewer &viewer) {
        viewer.makeCurrent();
        QOpenGLFunctions *gl = viewer.context()->functions();
        PaintState s;
        s.depth_test = gl->glIsEnabled(GL_DEPTH_TEST);
        s.blend = gl->glIsEnabled(GL_BLEND);
        gl->glGetIntegerv(GL_BLEND_SRC_RGB, &s.blend_src);
        gl->glGetIntegerv(GL_BLEND_DST_RGB, &s.blend_dst);
        gl->glGetIntegerv(GL_DEPTH_FUNC, &s.depth_func);
        gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &s.framebuffer);
        gl->glGetIntegerv(GL_VIEWPORT, s.viewport);
        gl->glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        gl->glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active_texture);
        gl->glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.texture);
        viewer.doneCurrent();
        return s;
    }
    bool operator==(const PaintState &o) const {
        return depth_test == o.depth_test && blend == o.blend && blend_src == o.blend_src && blend_dst == o.blend_dst &&
               depth_func == o.depth_func && framebuffer == o.framebuffer &&
               std::equal(viewport, viewport + 4, o.viewport) && program == o.program &&
               active_texture == o.active_texture && texture == o.texture;
    }
};

// A floor (z = 0) meeting a back wall (y = 4) along the x axis: an inner corner.
tq::SurfaceMesh *innerCorner() {
    auto *mesh = new tq::SurfaceMesh;
    const auto v = [mesh](float x, float y, float z) { return mesh->add_vertex(tq::Vec3f(x, y, z)); };
    const auto a = v(0, 0, 0), b = v(4, 0, 0), c = v(4, 4, 0), d = v(0, 4, 0);
    const auto e = v(4, 4, 4), f = v(0, 4, 4);
    mesh->add_quad(a, b, c, d);
    mesh->add_quad(d, c, e, f);
    mesh->set_name("corner");
    return mesh;
}

// The same corner sampled by points without normals, scattered at random (fixed seed) over both faces.
tq::PointCloud *innerCornerOfPoints() {
    auto *cloud = new tq::PointCloud;
    std::mt19937 engine(5);
    std::uniform_real_distribution<float> along(0.0f, 4.0f);
    for (int i = 0; i < 60000; ++i) {
        cloud->add_vertex(tq::Vec3f(along(engine), along(engine), 0.0f));
        cloud->add_vertex(tq::Vec3f(along(engine), 4.0f, along(engine)));
    }
    cloud->set_name("corner");
    return cloud;
}

// The middle rows of the runs of bright pixels in column x between rows `from` and `to`.
QVector<double> brightRuns(const QImage &image, int x_from, int x_to, int from, int to) {
    QVector<double> runs;
    int start = -1;
    for (int y = from; y <= to + 1; ++y) {
        bool bright = false;
        for (int x = x_from; x <= x_to && y <= to; ++x)
            bright = bright || qGray(image.pixel(x, y)) > 128;
        if (bright && start < 0)
            start = y;
        if (!bright && start >= 0) {
            runs.append((start + y - 1) / 2.0);
            start = -1;
        }
    }
    return runs;
}

// The frame the viewer's framebuffer holds, which its window composes onto the screen: read back without
// a paint (grabFramebuffer paints a new frame), and untouched by windows in front of the viewer's.
QImage lastFrame(tq::GLViewer &viewer) {
    viewer.makeCurrent();
    const QSize size = viewer.size() * viewer.devicePixelRatioF();
    // The widget's framebuffer may be multisampled: resolved into a plain one first.
    QOpenGLFramebufferObjectFormat format;
    format.setInternalTextureFormat(GL_RGBA8);
    QOpenGLFramebufferObject resolved(size, format);
    QOpenGLExtraFunctions *gl = viewer.context()->extraFunctions();
    for (int i = 0; i < 64 && gl->glGetError() != GL_NO_ERROR; ++i) {
    }
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, viewer.defaultFramebufferObject());
    gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved.handle());
    gl->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, size.width(), size.height(), GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
    const bool blitted = gl->glGetError() == GL_NO_ERROR;
    resolved.bind(); // read from it, not from the widget's framebuffer
    const QImage frame = blitted ? resolved.toImage() : QImage();
    viewer.doneCurrent();
    return frame;
}

// A paint of the whole widget, as its window asks for one.
void paintNow(QWidget &widget) {
    QPaintEvent event(widget.rect());
    QCoreApplication::sendEvent(&widget, &event);
}

int grey(const QImage &image, const tq::Vec3f &window) {
    return qGray(image.pixel(static_cast<int>(std::lround(window.x)), static_cast<int>(std::lround(window.y))));
}

} // namespace

class ViewerPaintTest : public WindowTest {
    Q_OBJECT

private slots:

    void everyFrameStartsFromTheBackground() {
        auto viewer = shownViewer();
        for (const tq::Vec4f &color : {tq::Vec4f(0.8f, 0.1f, 0.1f, 1.0f), tq::Vec4f(0.1f, 0.2f, 0.9f, 1.0f)}) {
            viewer->setBackgroundColor(color);
            const QImage frame = viewer->grabFramebuffer();
            if (!sameColor(frame.pixel(400, 300), color, 1))
                frame.save(QDir::temp().filePath("viewer_background.png"));
            QVERIFY(sameColor(frame.pixel(400, 300), color, 1));
            QVERIFY(sameColor(frame.pixel(790, 10), color, 1));
        }
    }

    // Held frames keep the shown frame in the viewer's framebuffer through paints (nested holds too) and are
    // made up for once at the last release; a new size draws at once, as the new framebuffer holds no frame.
    void heldFramesKeepTheShownFrameUntilReleased() {
        auto viewer = shownViewer();
        const tq::Vec4f red(0.8f, 0.1f, 0.1f, 1.0f), blue(0.1f, 0.2f, 0.9f, 1.0f), green(0.1f, 0.8f, 0.2f, 1.0f);
        const auto shows = [&viewer](const tq::Vec4f &color) {
            const QImage frame = lastFrame(*viewer);
            if (frame.isNull())
                return false;
            const QPoint centre(frame.width() / 2, frame.height() / 2);
            const bool same = sameColor(frame.pixel(centre), color, 1);
            if (!same)
                frame.save(QDir::temp().filePath("viewer_held_frame.png"));
            return same;
        };
        viewer->setBackgroundColor(red);
        paintNow(*viewer);
        QVERIFY(shows(red));

        const std::uint64_t frames = viewer->frameCount();
        viewer->holdFrames(true);
        viewer->holdFrames(true);
        viewer->setBackgroundColor(blue);
        viewer->update();
        paintNow(*viewer);
        QCoreApplication::processEvents();
        viewer->holdFrames(false);
        viewer->update();
        paintNow(*viewer);
        QCoreApplication::processEvents();
        QCOMPARE(viewer->frameCount(), frames);
        QVERIFY(shows(red));
        viewer->holdFrames(false);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->frameCount() > frames, 30000);
        QCOMPARE(viewer->frameCount(), frames + 1);
        QVERIFY(shows(blue));

        viewer->holdFrames(true);
        viewer->setBackgroundColor(green);
        viewer->resize(640, 480);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->frameCount() > frames + 1, 30000);
        QVERIFY(shows(green));
        viewer->holdFrames(false);
    }

    void productNameShowsOnDarkAndLightBackgrounds() {
        auto viewer = shownViewer();
        for (const tq::Vec4f &color : {tq::Vec4f(0, 0, 0, 1), tq::Vec4f(1, 1, 1, 1)}) {
            viewer->setBackgroundColor(color);
            const QImage frame = viewer->grabFramebuffer();
            const QRect name_area(0, 0, 120, 24);
            if (pixelsOtherThan(frame, name_area, color) < 30)
                frame.save(QDir::temp().filePath("viewer_product_name.png"));
            QVERIFY(pixelsOtherThan(frame, name_area, color) >= 30);
        }
    }

    void eyeDomeLightingOutlinesDepthSteps() {
        // Two overlapping sheets of points, one behind the other: their border is a depth step.
        auto viewer = shownViewer();
        auto *cloud = new tq::PointCloud;
        for (int i = 0; i < 200; ++i)
            for (int j = 0; j < 200; ++j) {
                cloud->add_vertex(tq::Vec3f(i * 0.01f, j * 0.01f, 0.0f));
                cloud->add_vertex(tq::Vec3f(1.0f + i * 0.01f, 1.0f + j * 0.01f, 1.0f));
            }
        cloud->set_name("steps");
        viewer->addModel(cloud);
        viewer->viewTop();
        viewer->fitScreen();
        viewer->setBackgroundColor(tq::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
        const QImage plain = viewer->grabFramebuffer();
        viewer->setEdlEnabled(true);
        const QImage shaded = viewer->grabFramebuffer();
        viewer->setEdlEnabled(false);
        const QImage again = viewer->grabFramebuffer();
        int darker = 0;
        int lit = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) {
                const int before = qGray(plain.pixel(x, y));
                const int after = qGray(shaded.pixel(x, y));
                darker += after + 20 < before ? 1 : 0;
                lit += after > 40 ? 1 : 0;
            }
        if (darker < 100 || lit < 1000) {
            plain.save(QDir::temp().filePath("viewer_edl_off.png"));
            shaded.save(QDir::temp().filePath("viewer_edl_on.png"));
        }
        QVERIFY2(darker >= 100, qPrintable(QString::number(darker)));
        QVERIFY2(lit >= 1000, qPrintable(QString::number(lit)));
        QCOMPARE(again, plain);
    }

    void ambientOcclusionDarkensAnInnerCorner_data() {
        QTest::addColumn<bool>("perspective");
        QTest::addColumn<bool>("points");
        QTest::newRow("orthographic") << false << false;
        QTest::newRow("perspective") << true << false;
        QTest::newRow("points, orthographic") << false << true;
        QTest::newRow("points, perspective") << true << true;
    }

    // Seen from above and in front, the floor darkens along the foot of the wall; the open floor keeps its
    // shade, be the corner faces or points without normals, and the paint leaves the GL state as it found it.
    void ambientOcclusionDarkensAnInnerCorner() {
        QFETCH(bool, perspective);
        QFETCH(bool, points);
        auto viewer = shownViewer();
        if (points)
            viewer->addModel(innerCornerOfPoints());
        else
            viewer->addModel(innerCorner());
        if (perspective)
            viewer->setPerspectiveMode();
        tq::Camera *camera = viewer->camera();
        camera->setUpVector(tq::Vec3f(0.0f, 0.0f, 1.0f));
        camera->setViewDirection(tq::normalize(tq::Vec3f(0.3f, 1.0f, -1.0f)));
        viewer->fitScreen();
        viewer->setBackgroundColor(tq::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));

        const QImage plain = viewer->grabFramebuffer();
        const PaintState before = PaintState::of(*viewer);
        viewer->setSsaoEnabled(true);
        const QImage occluded = viewer->grabFramebuffer();
        const PaintState after = PaintState::of(*viewer);
        viewer->setSsaoEnabled(false);
        const QImage again = viewer->grabFramebuffer();

        const tq::Vec3f corner = camera->projectedCoordinatesOf(tq::Vec3f(2.0f, 3.97f, 0.0f));
        const tq::Vec3f open = camera->projectedCoordinatesOf(tq::Vec3f(2.0f, 1.0f, 0.0f));
        const QString values = QString("corner %1 -> %2, open %3 -> %4")
                                   .arg(grey(plain, corner))
                                   .arg(grey(occluded, corner))
                                   .arg(grey(plain, open))
                                   .arg(grey(occluded, open));
        const bool darker = grey(occluded, corner) + 10 < grey(plain, corner);
        const bool open_kept = std::abs(grey(occluded, open) - grey(plain, open)) <= 3;
        if (!darker || !open_kept) {
            plain.save(QDir::temp().filePath(QString("viewer_ssao_off_%1_%2.png").arg(perspective).arg(points)));
            occluded.save(QDir::temp().filePath(QString("viewer_ssao_on_%1_%2.png").arg(perspective).arg(points)));
        }
        QVERIFY2(grey(plain, corner) > 40, qPrintable(values));
        QVERIFY2(darker, qPrintable(values));
        QVERIFY2(open_kept, qPrintable(values));
        QVERIFY(after == before);
        QCOMPARE(again, plain);
    }

    void legendTicksSitAtTheValuesTheyLabel_data() {
        QTest::addColumn<float>("min");
        QTest::addColumn<float>("max");
        QTest::addColumn<float>("step");
        QTest::newRow("canopy heights, 0 to 32.06") << 0.0f << 32.06f << 10.0f;
        QTest::newRow("slopes, 0.01 to 7.73") << 0.01f << 7.73f << 2.0f;
        QTest::newRow("0 to 10") << 0.0f << 10.0f << 3.0f;
        QTest::newRow("0 to 2, thirds") << 0.0f << 2.0f << 2.0f / 3.0f;
    }

    // The continuous legend's middle ticks mark min + step and max - step on the 210-pixel bar, and each
    // label stands beside its tick.
    void legendTicksSitAtTheValuesTheyLabel() {
        QFETCH(float, min);
        QFETCH(float, max);
        QFETCH(float, step);
        auto viewer = shownViewer();
        viewer->setBackgroundColor(tq::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
        viewer->showChmLegend("viridis", 1.0f);
        QVERIFY(viewer->legendTexture() != nullptr);
        viewer->pushLegend("Legend", viewer->legendTexture(), min, max);
        const QImage frame = viewer->grabFramebuffer();

        // The bar is 210 pixels tall, its right edge at column 650 and its lower edge 100 pixels above the
        // bottom, below the title; the ticks reach to column 660 and the labels start at column 664.
        int bar_top = -1;
        int bar_bottom = -1;
        for (int y = 276; y < 550; ++y)
            if (qGray(frame.pixel(640, y)) > 20) {
                bar_top = bar_top < 0 ? y : bar_top;
                bar_bottom = y + 1;
            }
        QCOMPARE(bar_bottom - bar_top, 210);
        const double fraction[4] = {1.0, 1.0 - step / (max - min), step / (max - min), 0.0};
        const QVector<double> ticks = brightRuns(frame, 655, 655, 280, 510);
        const QVector<double> labels = brightRuns(frame, 664, 720, 270, 515);
        QString found = "ticks";
        for (const double y : ticks)
            found += QString(" %1").arg(y);
        found += ", labels";
        for (const double y : labels)
            found += QString(" %1").arg(y);
        const bool counted = ticks.size() == 4 && labels.size() == 4;
        if (!counted)
            frame.save(QDir::temp().filePath("viewer_legend.png"));
        QVERIFY2(counted, qPrintable(found));
        for (int i = 0; i < 4; ++i) {
            // Ticks and labels from the top down.
            const double expected = bar_bottom - 210.0 * fraction[i];
            QVERIFY2(std::abs(ticks[i] + 0.5 - expected) <= 1.0,
                     qPrintable(QString("tick %1 at %2: ").arg(i).arg(expected) + found));
            QVERIFY2(std::abs(labels[i] - ticks[i]) <= 3.0, qPrintable(found));
        }
    }

    // The shader and texture caches are shared by every viewer of the process. A viewer's cleanup leaves
    // them to the viewers still showing (rows "second viewer"), and a viewer shown again after its own
    // cleanup asks for its textures anew (row "shown again"): each frame after the cleanup equals the one
    // before it, points and legend, classification and intensity alike, and so does a snapshot.
    void cleanupLeavesNoViewerWithFreedTextures_data() {
        QTest::addColumn<bool>("again");
        QTest::addColumn<bool>("classes");
        QTest::newRow("second viewer, intensity") << false << false;
        QTest::newRow("second viewer, classification") << false << true;
        QTest::newRow("shown again, intensity") << true << false;
        QTest::newRow("shown again, classification") << true << true;
    }

    void cleanupLeavesNoViewerWithFreedTextures() {
        QFETCH(bool, again);
        QFETCH(bool, classes);
        const std::string file = readDataFile("MixedConifer.las").toStdString();
        // false when the file does not load
        const auto scene = [classes, &file](tq::GLViewer &viewer) {
            auto *cloud = tq::PointCloudIO::load(file);
            if (cloud == nullptr)
                return false;
            viewer.addModel(cloud);
            viewer.viewTop();
            viewer.fitScreen();
            viewer.setBackgroundColor(tq::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
            viewer.showColorLegend(true);
            if (classes)
                viewer.colorizePtsByClassification();
            else
                viewer.colorizePtsByIntensity();
            return true;
        };
        auto first = shownViewer();
        QVERIFY(scene(*first));
        auto second = again ? nullptr : shownViewer();
        if (second)
            QVERIFY(scene(*second));
        tq::GLViewer &kept = again ? *first : *second;
        QTemporaryDir dir;
        const QImage before = kept.grabFramebuffer();
        QVERIFY(kept.saveSnapshot(dir.filePath("before.png")));

        first->close();
        if (again) {
            // Nothing of the shared caches stays referenced by the closed viewer.
            QVERIFY(first->legendTexture() == nullptr);
            for (const tq::PointsDrawable *d : first->models().front()->renderer()->points_drawables())
                QVERIFY(d->texture() == nullptr);
            first->show();
            QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        } else {
            first.reset();
        }
        const QImage after = kept.grabFramebuffer();
        QVERIFY(kept.saveSnapshot(dir.filePath("after.png")));
        if (after != before) {
            before.save(QDir::temp().filePath("viewer_cleanup_before.png"));
            after.save(QDir::temp().filePath("viewer_cleanup_after.png"));
        }
        QVERIFY(after == before);
        QVERIFY(kept.legendTexture() != nullptr);
        QVERIFY(QImage(dir.filePath("after.png")) == QImage(dir.filePath("before.png")));
    }

    void snapshotIsTheSceneOnWhiteAndDecodes_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("png") << "png" << 0;
        QTest::newRow("jpg") << "jpg" << 6;
        QTest::newRow("bmp") << "bmp" << 0;
        QTest::newRow("ppm") << "ppm" << 0;
    }

    void snapshotIsTheSceneOnWhiteAndDecodes() {
        QFETCH(QString, extension);
        QFETCH(int, tolerance);
        QTemporaryDir dir;
        const QString file = dir.filePath("snapshot." + extension);

        tq::GLViewer hidden;
        QVERIFY(!hidden.saveSnapshot(file));

        auto viewer = shownViewer();
        viewer->setBackgroundColor(tq::Vec4f(0.2f, 0.3f, 0.4f, 1.0f));
        QVERIFY(viewer->saveSnapshot(file));
        int width = 0;
        int height = 0;
        int channels = 0;
        unsigned char *pixels = stbi_load(file.toLocal8Bit().constData(), &width, &height, &channels, 3);
        QVERIFY2(pixels != nullptr, stbi_failure_reason());
        const qreal ratio = viewer->devicePixelRatioF();
        QCOMPARE(width, static_cast<int>(800 * ratio));
        QCOMPARE(height, static_cast<int>(600 * ratio));
        // White everywhere, also where the frame shows the product name.
        int other = 0;
        for (int i = 0; i < width * height * 3; ++i)
            other += pixels[i] + tolerance >= 255 ? 0 : 1;
        stbi_image_free(pixels);
        QCOMPARE(other, 0);
        // The frame after it still has the viewer's background.
        QVERIFY(sameColor(viewer->grabFramebuffer().pixel(400, 300), tq::Vec4f(0.2f, 0.3f, 0.4f, 1.0f), 1));
    }
};

TAV_REGISTER_QTEST(ViewerPaintTest);

#include "viewer_paint_test.moc"
