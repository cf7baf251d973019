// A real airborne scan in the main window's viewer: each colouring as frame pixels and legend, the top view,
// the coordinates the status bar shows under the mouse, projection switches and a camera path.

// GLEW before any Qt OpenGL header.
#include "colouring_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QLabel>
#include <QMouseEvent>
#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/renderer/manipulated_camera_frame.h>
#include <tavmar/renderer/renderer.h>

#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

namespace {

// The highest point of MixedConifer.las, in the file's coordinates.
const tq::Vec3d kTopPoint(481339.62, 3812922.93, 32.07);

// The hues of the scene's pixels in 10-degree buckets (lit points vary in brightness, not in hue), over the
// middle of the frame where no overlay is drawn; pixels without saturation (background, grey) left out.
std::vector<int> hueBuckets(const QImage &image, int &count) {
    std::vector<int> buckets(36, 0);
    count = 0;
    for (int y = image.height() / 8; y < image.height() * 7 / 8; ++y) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
            const QColor color = QColor::fromRgb(image.pixel(x, y));
            if (color.value() < 40 || color.hsvSaturation() < 60)
                continue;
            ++count;
            ++buckets[color.hsvHue() / 10];
        }
    }
    return buckets;
}

// Buckets that hold at least a twentieth of the counted pixels (edges of lit points blend neighbours).
int majorHues(const std::vector<int> &buckets, int count) {
    int major = 0;
    for (const int n : buckets)
        major += n * 20 >= count ? 1 : 0;
    return major;
}

// The first of the three neighbouring buckets that hold the most pixels, and that share.
int dominantHue(const std::vector<int> &buckets, int count, double &share) {
    int best = 0;
    int most = -1;
    for (int b = 0; b < 36; ++b) {
        const int n = buckets[b] + buckets[(b + 1) % 36] + buckets[(b + 2) % 36];
        if (n > most) {
            most = n;
            best = b;
        }
    }
    share = count > 0 ? static_cast<double>(most) / count : 0.0;
    return best;
}

// A left drag that orbits the camera.
void orbit(QWidget *widget, const QPoint &from, const QPoint &to) {
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, to);
}

// The pixels of a frame that differ from the black background, below the product name, and the columns they span.
struct Coverage {
    int pixels = 0;
    int left = 0, right = -1;
    QString text() const { return QString("%1 pixels in columns %2 to %3").arg(pixels).arg(left).arg(right); }
};

Coverage coverage(const QImage &image) {
    Coverage c;
    c.left = image.width();
    for (int y = 40; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == 0)
                continue;
            ++c.pixels;
            c.left = std::min(c.left, x);
            c.right = std::max(c.right, x);
        }
    }
    return c;
}

// A survey hundreds of metres across, as the user opens it: black background, no corner axes.
tq::GLViewer *openSurvey(tq::MainWindow &window) {
    tq::GLViewer *viewer = window.viewer();
    if (window.open(readDataFile("Topography.las").toStdString()) == nullptr)
        return nullptr;
    viewer->setBackgroundColor(tq::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
    viewer->showCornerAxes(false);
    return viewer;
}

} // namespace

class ViewerRealCloudTest : public WindowTest {
    Q_OBJECT

private slots:

    void eachColouringShowsInTheFrameAndTheLegend_data() {
        QTest::addColumn<int>("coloring");
        QTest::addColumn<QString>("title");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("categories");
        // Distinct hues the points show from above: at least `hues`, exactly when `exact`; -1: one hue
        // only, starting in the 10-degree bucket `bucket` unless that is -1.
        QTest::addColumn<int>("hues");
        QTest::addColumn<bool>("exact");
        QTest::addColumn<int>("bucket");
        QTest::newRow("height") << 0 << "Height" << 0.0 << 32.07 << 0 << 4 << false << -1;
        QTest::newRow("intensity") << 1 << "Intensity" << 0.0 << 221.0 << 0 << 4 << false << -1;
        QTest::newRow("GPS time") << 2 << "GPS time" << 149928.39 << 152207.41 << 0 << 3 << false << -1;
        QTest::newRow("classification") << 3 << "Classification" << 1.0 << 11.0 << 3 << 2 << true << -1;
        // Every point is a first return: one category, one colour.
        QTest::newRow("return number") << 4 << "Return number" << 1.0 << 1.0 << 1 << -1 << false << -1;
        QTest::newRow("number of returns") << 5 << "Number of returns" << 1.0 << 4.0 << 4 << 2 << false << -1;
        // The file has no colours: the points fall back to one colour.
        QTest::newRow("RGB") << 6 << "" << 0.0 << 0.0 << 0 << -1 << false << -1;
        QTest::newRow("uniform") << 7 << "" << 0.0 << 0.0 << 0 << -1 << false << 2;
    }

    void eachColouringShowsInTheFrameAndTheLegend() {
        QFETCH(int, coloring);
        QFETCH(QString, title);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, categories);
        QFETCH(int, hues);
        QFETCH(bool, exact);
        QFETCH(int, bucket);

        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        QVERIFY(window->open(readDataFile("MixedConifer.las").toStdString()) != nullptr);
        viewer->viewTop();
        // Only the points carry a hue.
        viewer->setBackgroundColor(tq::Vec4f(0.0f, 0.0f, 0.0f, 1.0f));
        switch (coloring) {
        case 0: viewer->colorizePtsByHeight(); break;
        case 1: viewer->colorizePtsByIntensity(); break;
        case 2: viewer->colorizePtsByGPSTime(); break;
        case 3: viewer->colorizePtsByClassification(); break;
        case 4: viewer->colorizePtsByReturnNumber(); break;
        case 5: viewer->colorizePtsByNumberOfReturns(); break;
        case 6: viewer->colorizePtsByRGB(); break;
        default: viewer->setUniformColor(tq::Vec4f(1.0f, 0.5f, 0.0f, 1.0f)); break;
        }
        QCOMPARE(QString::fromStdString(viewer->legendTitle()), title);
        QVERIFY(std::abs(viewer->legendMin() - min) <= 0.02);
        QVERIFY(std::abs(viewer->legendMax() - max) <= 0.02);
        QCOMPARE(static_cast<int>(viewer->legendCategories().size()), categories);

        const QImage frame = viewer->grabFramebuffer();
        int count = 0;
        const std::vector<int> buckets = hueBuckets(frame, count);
        const int major = majorHues(buckets, count);
        double share = 0.0;
        const int dominant = dominantHue(buckets, count, share);
        const bool shown = count >= 50000 && (hues < 0 ? share >= 0.95 && (bucket < 0 || dominant == bucket)
                                                       : exact ? major == hues : major >= hues);
        if (!shown)
            frame.save(QDir::temp().filePath("viewer_real_" + QString::number(coloring) + ".png"));
        QVERIFY2(shown, qPrintable(QString("%1 coloured pixels, %2 major hues, %3 of them in buckets from %4")
                                       .arg(count)
                                       .arg(major)
                                       .arg(share)
                                       .arg(dominant)));
    }

    // GPS times of 2.2e8 s over 4.1 s: the legend states the first and the last to the tenth of a second, and
    // the points use the whole colour map.
    void gpsTimesFarFromZeroSpanTheMapAndTheLegend() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = openSurvey(*window);
        QVERIFY(viewer != nullptr);
        auto *cloud = dynamic_cast<tq::PointCloud *>(viewer->currentModel());
        QVERIFY(cloud != nullptr);
        const auto times = cloud->get_vertex_property<double>("v:gpstime");
        QVERIFY(times);
        const auto ends = std::minmax_element(times.vector().begin(), times.vector().end());
        viewer->colorizePtsByGPSTime();
        viewer->grabFramebuffer(); // paints, which uploads

        const QString shown = legendText(*viewer);
        const std::vector<double> labels = legendLabelValues(*viewer);
        QCOMPARE(labels.size(), std::size_t(4));
        QVERIFY2(std::abs(labels.front() - *ends.first) <= 0.1 && std::abs(labels.back() - *ends.second) <= 0.1,
                 qPrintable(shown + QString(" for %1 to %2").arg(*ends.first, 0, 'f', 3).arg(*ends.second, 0, 'f', 3)));
        QVERIFY2(labels[0] < labels[1] && labels[1] < labels[2] && labels[2] < labels[3], qPrintable(shown));
        const auto range = uploadedCoordinateRange(*viewer, *cloud->renderer()->get_points_drawable("vertices"));
        QVERIFY2(std::abs(range.first) <= 1e-6f && std::abs(range.second - 1.0f) <= 1e-6f,
                 qPrintable(QString("u from %1 to %2").arg(range.first).arg(range.second)));
    }

    void aClassHasOneColourInEveryCloud() {
        // The second cloud holds only the upper two of the three classes: its ranks are 1 and 2, not 0 and 1.
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        const auto cloudOf = [](const std::vector<std::pair<float, unsigned short>> &points) {
            auto *cloud = new tq::PointCloud;
            auto classes = tq::add_property(*cloud, tq::prop::classification);
            for (const auto &point : points)
                classes[cloud->add_vertex(tq::Vec3f(point.first, 0.0f, 0.0f))] = point.second;
            return cloud;
        };
        tq::PointCloud *first = cloudOf({{-3.0f, 1}, {-2.0f, 5}, {-1.0f, 9}});
        tq::PointCloud *second = cloudOf({{1.0f, 5}, {2.0f, 9}});
        first->set_name("first");
        second->set_name("second");
        viewer->addModel(first);
        viewer->addModel(second);
        for (tq::Model *model : viewer->models())
            model->renderer()->get_points_drawable("vertices")->set_point_size(12.0f);
        viewer->fitScreen();
        viewer->viewTop();
        viewer->colorizePtsByClassification();
        const QImage frame = viewer->grabFramebuffer();
        const auto colorAt = [viewer, &frame](float x) {
            const tq::Vec3f p = viewer->camera()->projectedCoordinatesOf(tq::Vec3f(x, 0.0f, 0.0f));
            return QColor::fromRgb(frame.pixel(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))));
        };
        const QColor first_five = colorAt(-2.0f);
        const QColor second_five = colorAt(1.0f);
        const QColor first_nine = colorAt(-1.0f);
        const QColor second_nine = colorAt(2.0f);
        if (first_five != second_five || first_nine != second_nine)
            frame.save(QDir::temp().filePath("viewer_ranks.png"));
        QCOMPARE(second_five.name(), first_five.name());
        QCOMPARE(second_nine.name(), first_nine.name());
        QVERIFY(first_five.name() != first_nine.name());
        QVERIFY(colorAt(-3.0f).name() != first_five.name());
    }

    void statusShowsTheAbsoluteCoordinatesUnderTheMouse() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = window->viewer();
        auto *cloud = dynamic_cast<tq::PointCloud *>(window->open(readDataFile("MixedConifer.las").toStdString()));
        QVERIFY(cloud != nullptr);
        viewer->viewTop();
        viewer->colorizePtsByHeight();
        tq::Vec3d translation;
        QVERIFY(tq::translation_of(*cloud, translation));
        const tq::Vec3f local(kTopPoint - translation);
        const tq::Vec3f projected = viewer->camera()->projectedCoordinatesOf(local);
        const QPoint pixel(static_cast<int>(std::lround(projected.x)), static_cast<int>(std::lround(projected.y)));
        // The top view puts the highest point where the camera projects it, in the light end of the map.
        const QColor top = QColor::fromRgb(viewer->grabFramebuffer().pixel(pixel));
        QVERIFY2(top.red() >= 200 && top.green() >= 200 && top.blue() >= 200, qPrintable(top.name()));

        // Its absolute coordinates, from the depth of the frame and the cloud's translation; the depth is
        // the front of the drawn point, a little above its centre.
        auto *label = part<QLabel>(window.get(), "coordinateLabel");
        moveMouse(viewer, pixel);
        const QStringList parts = label->text().mid(5, label->text().size() - 6).split(", ");
        QCOMPARE(parts.size(), 3);
        QVERIFY2(std::abs(parts[0].toDouble() - kTopPoint.x) < 0.25, qPrintable(label->text()));
        QVERIFY2(std::abs(parts[1].toDouble() - kTopPoint.y) < 0.25, qPrintable(label->text()));
        QVERIFY2(std::abs(parts[2].toDouble() - kTopPoint.z) < 0.5, qPrintable(label->text()));
        QVERIFY(label->text().startsWith("XYZ=[481339."));

        // Over the background: no coordinates.
        moveMouse(viewer, QPoint(5, viewer->height() / 2));
        QCOMPARE(label->text(), QStringLiteral("XYZ=[ -, -, -]"));
    }

    // P, the menu's view modes, back and forth: the cloud covers about the same part of the window each time
    // (perspective shows its near half larger), and the scale bar's units measure what the orthographic view shows.
    void projectionSwitchesKeepTheCloudsSize() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = openSurvey(*window);
        QVERIFY(viewer != nullptr);
        tq::Camera *camera = viewer->camera();
        QCOMPARE(camera->type(), tq::Camera::ORTHOGRAPHIC);
        const QImage first = viewer->grabFramebuffer();
        const Coverage opened = coverage(first);
        QVERIFY2(opened.pixels > 10000, qPrintable(opened.text()));
        const auto switches = {0, 0, 1, 2, 0, 2, 1};
        int step = 0;
        for (const int how : switches) {
            if (how == 0)
                press(viewer, Qt::Key_P);
            else if (how == 1)
                viewer->setPerspectiveMode();
            else
                viewer->setOrthographicMode();
            const QImage frame = viewer->grabFramebuffer();
            const Coverage now = coverage(frame);
            const double ratio = static_cast<double>(now.pixels) / opened.pixels;
            const bool kept = ratio > 0.7 && ratio < 2.0 && now.left > 0 && now.right < frame.width() - 1;
            bool measured = true;
            if (camera->type() == tq::Camera::ORTHOGRAPHIC) {
                // Topography.las spans 285.7 m along y, which the default view shows across the window.
                float half_width = 0.0f, half_height = 0.0f;
                camera->getOrthoWidthHeight(half_width, half_height);
                const double units_per_pixel = 2.0 * half_width / viewer->width();
                measured = std::abs((now.right - now.left + 1) * units_per_pixel - 285.7) < 5.0;
            }
            if (!kept || !measured) {
                first.save(QDir::temp().filePath("viewer_switch_opened.png"));
                frame.save(QDir::temp().filePath("viewer_switch_" + QString::number(step) + ".png"));
            }
            QVERIFY2(kept, qPrintable(QString("step %1: %2 against %3").arg(step).arg(now.text(), opened.text())));
            QVERIFY2(measured, qPrintable(QString("step %1: %2").arg(step).arg(now.text())));
            ++step;
        }
    }

    // Shift + right click after a pivot pick: the animation ends where the immediate fit about the scene centre
    // ends, in both projections. Nothing is drawn meanwhile (the window stays hidden).
    void zoomToFitAfterAPickEndsAsTheFit() {
        auto window = startWindow(false);
        tq::GLViewer *viewer = openSurvey(*window);
        QVERIFY(viewer != nullptr);
        tq::Camera *camera = viewer->camera();
        for (const tq::Camera::Type type : {tq::Camera::ORTHOGRAPHIC, tq::Camera::PERSPECTIVE}) {
            camera->setType(type);
            viewer->fitScreen();
            // As a pick near the cloud's edge leaves it, zoomed in toward the picked point.
            camera->setPivotPoint(camera->sceneCenter() + tq::Vec3f(-60.0f, 110.0f, 10.0f));
            for (int i = 0; i < 6; ++i)
                camera->frame()->action_zoom(1, camera);
            tq::Camera fitted(*camera);
            fitted.setPivotPoint(camera->sceneCenter());
            fitted.showEntireScene();
            QTest::mouseClick(viewer, Qt::RightButton, Qt::ShiftModifier, QPoint(100, 100));
            QTRY_VERIFY_WITH_TIMEOUT((camera->position() - fitted.position()).length() < 1e-2f, 30000);
            QVERIFY((camera->pivotPoint() - camera->sceneCenter()).length() == 0.0f);
            if (type == tq::Camera::PERSPECTIVE)
                continue;
            float half_width = 0.0f, half_height = 0.0f, fitted_width = 0.0f, fitted_height = 0.0f;
            camera->getOrthoWidthHeight(half_width, half_height);
            fitted.getOrthoWidthHeight(fitted_width, fitted_height);
            QVERIFY2(std::abs(half_width - fitted_width) < 1e-3f * fitted_width,
                     qPrintable(QString("%1 against %2").arg(half_width).arg(fitted_width)));
        }
    }

    // Three key frames added with Alt+K between orbits in the orthographic view: every frame of the path shows the
    // cloud within the window.
    void orthographicCameraPathKeepsTheCloudInView() {
        auto window = startWindow(true);
        tq::GLViewer *viewer = openSurvey(*window);
        QVERIFY(viewer != nullptr);
        tq::Camera *camera = viewer->camera();
        const int w = viewer->width(), h = viewer->height();
        const Coverage opened = coverage(viewer->grabFramebuffer());
        press(viewer, Qt::Key_K, Qt::AltModifier);
        orbit(viewer, QPoint(w / 2, h / 2), QPoint(w / 2 + w / 6, h / 2 - h / 10));
        press(viewer, Qt::Key_K, Qt::AltModifier);
        orbit(viewer, QPoint(w / 2, h / 2), QPoint(w / 2 + w / 8, h / 2 + h / 6));
        press(viewer, Qt::Key_K, Qt::AltModifier);
        tq::KeyFrameInterpolator *path = camera->keyframe_interpolator;
        QCOMPARE(path->number_of_keyframes(), std::size_t{3});
        const std::vector<tq::Frame> frames = path->interpolate();
        QVERIFY(frames.size() > 30);
        for (std::size_t i = 0; i < frames.size(); i += 4) {
            camera->frame()->setPositionAndOrientation(frames[i].position(), frames[i].orientation());
            const QImage frame = viewer->grabFramebuffer();
            const Coverage now = coverage(frame);
            const tq::Vec3f centre = camera->projectedCoordinatesOf(camera->sceneCenter());
            const bool shown =
                now.pixels > opened.pixels / 3 && centre.x > 0 && centre.x < w && centre.y > 0 && centre.y < h;
            if (!shown)
                frame.save(QDir::temp().filePath("viewer_path_" + QString::number(i) + ".png"));
            QVERIFY2(shown, qPrintable(QString("frame %1: %2, scene centre at (%3, %4)")
                                           .arg(i)
                                           .arg(now.text())
                                           .arg(centre.x)
                                           .arg(centre.y)));
        }
    }
};

TAV_REGISTER_QTEST(ViewerRealCloudTest);

#include "viewer_real_cloud_test.moc"
