// The viewer's models and their renderers, the colouring commands with their legends and progress, and the
// state switches that act on the models.

// GLEW before any Qt OpenGL header.
#include "colouring_support.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <QtTest>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/util/progress.h>

#include "common/log_records.h"
#include "test_support.h"
#include "viewer/glviewer.h"

using namespace tav_test;

namespace {

// Points along x at z = index; classification, return number and intensity from the lists (when given).
std::unique_ptr<tq::PointCloud> cloudWith(const std::string &name, const std::vector<unsigned short> &classes,
                                          const std::vector<double> &intensities = {}) {
    auto cloud = std::make_unique<tq::PointCloud>();
    cloud->set_name(name);
    // The longer list sets the number of points, and a shorter one leaves the last points without
    // a value of their own. The lists {} and {10, 20, 30} give three points at z = 0, 1, 2.
    const std::size_t n = std::max(classes.size(), intensities.size());
    for (std::size_t i = 0; i < n; ++i)
        cloud->add_vertex(tq::Vec3f(static_cast<float>(i), 0.0f, static_cast<float>(i)));
    // An empty list adds no property at all, rather than one full of zeros, so a test can hand a
    // command a cloud that lacks the field.
    if (!classes.empty()) {
        auto property = tq::add_property(*cloud, tq::prop::classification);
        for (std::size_t i = 0; i < classes.size(); ++i)
            property[tq::PointCloud::Vertex(static_cast<int>(i))] = classes[i];
    }
    if (!intensities.empty()) {
        auto property = tq::add_property(*cloud, tq::prop::intensity);
        for (std::size_t i = 0; i < intensities.size(); ++i)
            property[tq::PointCloud::Vertex(static_cast<int>(i))] = intensities[i];
    }
    return cloud;
}

// A flat 10 x 4 strip at z = 0 whose "v:height" runs from 0 at x = 0 to 10 at x = 10.
std::unique_ptr<tq::SurfaceMesh> heightRamp() {
    auto mesh = std::make_unique<tq::SurfaceMesh>();
    mesh->set_name("ramp");
    std::vector<tq::SurfaceMesh::Vertex> vertices;
    // The vertices go in by pairs along x: index 2x is at y = 0 and 2x + 1 at y = 4. The triangles
    // below count on this order.
    for (int x = 0; x <= 10; ++x)
        for (int y = 0; y <= 1; ++y)
            vertices.push_back(mesh->add_vertex(tq::Vec3f(static_cast<float>(x), 4.0f * static_cast<float>(y), 0.0f)));
    // Each of the ten cells is split along the diagonal from 2x to 2x + 3, and both halves run
    // counter-clockwise seen from above. Cell 0 gives the triangles 0, 2, 3 and 0, 3, 1.
    for (std::size_t x = 0; x < 10; ++x) {
        mesh->add_triangle(vertices[2 * x], vertices[2 * x + 2], vertices[2 * x + 3]);
        mesh->add_triangle(vertices[2 * x], vertices[2 * x + 3], vertices[2 * x + 1]);
    }
    // The heights come from x and not from z, so a view from the top shows the whole range side by
    // side across the frame.
    auto heights = mesh->add_vertex_property<float>(tq::prop::height.name, 0.0f);
    for (const tq::SurfaceMesh::Vertex v : mesh->vertices())
        heights[v] = mesh->position(v).x;
    return mesh;
}

// A cloud without the property gives an empty list, so a comparison with expected ranks fails
// normally instead of reading through an invalid handle.
std::vector<float> ranksOf(const tq::PointCloud &cloud, const std::string &name) {
    const auto ranks = cloud.get_vertex_property<float>(name);
    return ranks ? ranks.vector() : std::vector<float>();
}

// Records the percentages a command reports.
class ProgressRecorder : public tq::ProgressClient {
public:
    // The reports are appended in order with their repeats. A test that checks one command's exact
    // sequence clears the list before running it.
    void notify(std::size_t percent, bool) override { reports.push_back(percent); }
    std::vector<std::size_t> reports;
};

// Gives a viewer that has been shown, for the tests that need textures or a painted frame. The
// size is fixed because pixel positions are read from 800 x 600 frames. A viewer that is not
// exposed in time only causes a warning, and the test goes on to its own checks.
std::unique_ptr<tq::GLViewer> shownViewer() {
    auto viewer = std::make_unique<tq::GLViewer>();
    viewer->resize(800, 600);
    viewer->show();
    if (!QTest::qWaitForWindowExposed(viewer.get()))
        qWarning("viewer not exposed");
    return viewer;
}

} // namespace

// Each test builds its own viewer, so no models pass from one to the next. Models that the viewer
// should accept are handed over with release(), and their pointers must not be followed after
// deleteModel().
class ViewerModelTest : public WindowTest {
    Q_OBJECT

private slots:

    void addedModelsGetRenderersAndDeletionKeepsOrder() {
        tq::GLViewer viewer;
        QSignalSpy changed(&viewer, &tq::GLViewer::currentModelChanged);
        std::vector<tq::Model *> leaving;
        connect(&viewer, &tq::GLViewer::modelAboutToBeDeleted, [&leaving](tq::Model *model) {
            // Still whole when announced.
            QVERIFY(model->renderer() != nullptr);
            // A failed QVERIFY returns from this lambda alone, so a model without a renderer would
            // also be absent from the list compared below.
            leaving.push_back(model);
        });
        LogRecords log;

        // The cloud stays in its unique_ptr because a refused model is not handed over. Its
        // renderer must still be null afterwards: the refusal comes before anything is attached to
        // the model.
        auto empty = std::make_unique<tq::PointCloud>();
        viewer.addModel(empty.get());
        viewer.addModel(nullptr);
        QVERIFY(viewer.models().empty());
        QVERIFY(empty->renderer() == nullptr);
        QVERIFY(log.contains(el::Level::Warning, "Model does not have vertices."));

        tq::PointCloud *first = cloudWith("first", {1, 2}).release();
        tq::PointCloud *second = cloudWith("second", {1, 2}).release();
        viewer.addModel(first);
        viewer.addModel(second);
        // The same pointer again must add no second entry and announce no change: three calls with
        // two clouds leave two models and two signals.
        viewer.addModel(second);
        QCOMPARE(viewer.models().size(), std::size_t{2});
        QCOMPARE(changed.count(), 2);
        QVERIFY(log.contains(el::Level::Warning, "Model has already been added to the viewer."));
        for (tq::Model *model : viewer.models()) {
            tq::Renderer *renderer = model->renderer();
            QVERIFY(renderer != nullptr);
            QVERIFY(renderer->get_points_drawable("vertices") != nullptr);
            QVERIFY(renderer->get_lines_drawable("bbox") != nullptr);
        }

        // Deleting a model that is not current moves the index to the last model.
        tq::Model *const first_model = first;
        viewer.deleteModel(first);
        // Only addresses are compared here. The model itself is gone by now, so first_model must
        // not be dereferenced.
        QCOMPARE(leaving, (std::vector<tq::Model *>{first_model}));
        QCOMPARE(viewer.currentModel(), static_cast<tq::Model *>(second));
        // The signal is sent although the second cloud was current before the deletion as well, so
        // a listener cannot take it to mean that a different model is now current.
        QCOMPARE(changed.count(), 3);

        // Both are switched on while one model is left, so that the checks below can tie their
        // switching off to the removal of the last model.
        viewer.showColorLegend(true);
        viewer.showScaleBar(true);
        viewer.deleteModel(second);
        QVERIFY(viewer.currentModel() == nullptr);
        QCOMPARE(changed.count(), 4);
        QVERIFY(!viewer.isColorLegendShown());
        QVERIFY(!viewer.isScaleBarShown());
        QVERIFY(log.contains(el::Level::Info, "All models removed"));

        tq::PointCloud stranger;
        stranger.set_name("stranger");
        // The cloud lives on the stack and was never added, so the viewer must neither delete it
        // nor announce anything: the signal count stays at 4.
        viewer.deleteModel(&stranger);
        QVERIFY(log.contains(el::Level::Warning, "No such model: stranger"));
        QCOMPARE(changed.count(), 4);
    }

    void modelsOfAWidgetNeverShownLeaveNoGlWork() {
        // Drawables made before any context exists must not spoil the GL set-up of the widgets shown later.
        {
            // The inner scope destroys this viewer and its cloud before the next viewer is made,
            // so only state that outlives a widget could disturb the later one.
            tq::GLViewer hidden;
            hidden.addModel(cloudWith("hidden", {1, 2, 3}).release());
            hidden.setGroundPointsHidden(true);
            hidden.increasePointSize();
        }
        auto viewer = shownViewer();
        viewer->addModel(cloudWith("shown", {1, 2, 3}).release());
        const QImage frame = viewer->grabFramebuffer();
        // The corner axes are drawn in the lower-left corner.
        int coloured = 0;
        // Image rows count from the top, so rows 450 to 599 of the 600 are the bottom 150. The
        // mask drops the alpha byte; without it an opaque black pixel would count as coloured.
        for (int y = 450; y < 600; ++y)
            for (int x = 0; x < 150; ++x)
                coloured += (frame.pixel(x, y) & 0xffffff) != 0 ? 1 : 0;
        QVERIFY(coloured > 100);
    }

    void colouringsBeforeTheFirstPaintWaitForIt() {
        // Colours a ramp by height and a cloud by class; `early` does it before the widget has a context.
        const auto frameOf = [](bool early, QImage &frame, std::vector<const tq::Texture *> *waiting) {
            tq::GLViewer viewer;
            viewer.resize(800, 600);
            if (!early) {
                viewer.show();
                QVERIFY(QTest::qWaitForWindowExposed(&viewer));
            }
            tq::SurfaceMesh *mesh = heightRamp().release();
            tq::PointCloud *cloud = cloudWith("cloud", {1, 2, 5}).release();
            viewer.addModel(mesh);
            viewer.addModel(cloud);
            {
                // This log closes with its block, so the check for no errors covers the two
                // colourings only and not the failure provoked further down.
                LogRecords log;
                // The classes come first so that the height legend lies over theirs. The checks
                // after hideHeightLegend() depend on this order.
                viewer.colorizePtsByClassification();
                viewer.colorizeMeshByHeight(mesh, true);
                QVERIFY2(log.errors().empty(), log.errors().empty() ? "" : log.errors().front().c_str());
            }
            tq::TrianglesDrawable *faces = mesh->renderer()->triangles_drawables().front();
            tq::PointsDrawable *points = cloud->renderer()->get_points_drawable("vertices");
            QCOMPARE(viewer.legendTitle(), std::string("Height (m)"));
            QVERIFY(viewer.isColorLegendShown());
            // The three pointers are taken before show(), while there is no context to create a
            // texture in. Only the early run writes through `waiting`, which is why the late run
            // may pass null.
            if (early) {
                *waiting = {faces->texture(), points->texture(), viewer.legendTexture()};
                // A colour map that is not there still fails at once, without a context too.
                LogRecords log;
                viewer.showChmLegend("no-such-map", 10.0f);
                QVERIFY(log.contains(el::Level::Error, "Failed to create texture"));
                QCOMPARE(viewer.legendTitle(), std::string("Height (m)"));
                viewer.show();
                QVERIFY(QTest::qWaitForWindowExposed(&viewer));
            }
            // Both runs set the same view, since the two frames are compared pixel by pixel at the
            // end.
            viewer.fitScreen();
            viewer.viewTop();
            // By the end of this call the view has been painted, so in the early run too the
            // textures that were waiting must now exist.
            frame = viewer.grabFramebuffer();
            QVERIFY(faces->texture() != nullptr);
            // The mesh and the legend must share one texture object, not two with equal colours.
            QCOMPARE(faces->texture(), viewer.legendTexture());
            QCOMPARE(faces->coloring_method(), tq::State::SCALAR_FIELD);
            QVERIFY(points->texture() != nullptr);
            QCOMPARE(viewer.legendStack().size(), std::size_t{1});
            QCOMPARE(viewer.legendStack().front().texture, viewer.legendTexture());
            // The class legend below it has its category texture too.
            viewer.hideHeightLegend();
            QCOMPARE(viewer.legendTitle(), std::string("Classification"));
            QCOMPARE(viewer.legendTexture(), points->texture());
        };

        std::vector<const tq::Texture *> waiting;
        QImage early;
        frameOf(true, early, &waiting);
        // A failed check inside frameOf leaves only the lambda. Without this test the function
        // would go on to compare frames that were never filled.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(waiting, (std::vector<const tq::Texture *>(3, nullptr)));
        QImage late;
        frameOf(false, late, nullptr);
        if (QTest::currentTestFailed())
            return;
        // The ramp spans the frame's middle row in the colours of the height map.
        std::vector<QRgb> colours;
        // Counts the distinct colours in the middle row, where the strip runs along x. A mesh
        // drawn in one colour would add a single entry, far from the 20 that must be exceeded.
        for (int x = 100; x < 700; ++x) {
            const QRgb pixel = early.pixel(x, 300) & 0xffffff;
            if (std::find(colours.begin(), colours.end(), pixel) == colours.end())
                colours.push_back(pixel);
        }
        QVERIFY2(colours.size() > 20, std::to_string(colours.size()).c_str());
        QCOMPARE(early, late);
    }

    void discreteRanksFollowTheValuesOfAllClouds() {
        auto viewer = shownViewer();
        auto *first = cloudWith("first", {5, 1, 2, 5}).release();
        viewer->addModel(first);
        ProgressRecorder progress;
        viewer->setProgressClient(&progress);
        LogRecords log;
        viewer->colorizePtsByClassification();
        // A rank is the position of a value among the sorted distinct values of the clouds: {5, 1,
        // 2, 5} has the values 1, 2, 5, so 5 becomes 2, 1 becomes 0 and 2 becomes 1.
        QCOMPARE(ranksOf(*first, "v:_rank_classification"), (std::vector<float>{2, 0, 1, 2}));
        QCOMPARE(viewer->legendTitle(), std::string("Classification"));
        QCOMPARE(viewer->legendMin(), 1.0f);
        QCOMPARE(viewer->legendMax(), 5.0f);
        QCOMPARE(viewer->legendCategories(), (std::vector<unsigned short>{1, 2, 5}));
        QVERIFY(viewer->legendTexture() != nullptr);
        QVERIFY(
            log.contains(el::Level::Info, "Discrete rank computed and cached for 'Classification' (3 categories)."));
        // Only the first and last percentages are fixed here; the steps between them are free to
        // change.
        QCOMPARE(progress.reports.front(), std::size_t{2});
        QCOMPARE(progress.reports.back(), std::size_t{100});
        const tq::PointsDrawable *points = first->renderer()->get_points_drawable("vertices");
        QCOMPARE(points->coloring_method(), tq::State::SCALAR_FIELD);
        QCOMPARE(points->property_name(), std::string("v:_rank_classification"));

        // Cleared so that the second run is seen alone. It starts at 50 and not at 2, as the ranks
        // come from the cache.
        progress.reports.clear();
        viewer->colorizePtsByClassification();
        QVERIFY(log.contains(el::Level::Info, "Discrete rank for 'Classification' reused from cache."));
        QCOMPARE(progress.reports, (std::vector<std::size_t>{50, 100}));

        // A value of a new cloud shifts the ranks of the larger values in every cloud.
        auto *second = cloudWith("second", {3}).release();
        viewer->addModel(second);
        // The new value 3 makes the cached ranks out of date. The values are now 1, 2, 3, 5, so 5
        // moves from rank 2 to 3 in the first cloud while 1 and 2 keep theirs.
        viewer->colorizePtsByClassification();
        QCOMPARE(ranksOf(*first, "v:_rank_classification"), (std::vector<float>{3, 0, 1, 3}));
        QCOMPARE(ranksOf(*second, "v:_rank_classification"), (std::vector<float>{2}));
        QCOMPARE(viewer->legendCategories(), (std::vector<unsigned short>{1, 2, 3, 5}));

        // One class only is a valid colouring with one category.
        progress.reports.clear();
        // No cloud here has return numbers, so the command ends after its opening report of 2 and
        // never reaches 100.
        viewer->colorizePtsByReturnNumber();
        QCOMPARE(progress.reports, (std::vector<std::size_t>{2}));
        auto *single = cloudWith("single", {2, 2, 2}).release();
        // The other clouds have to go first because ranks count the values of all clouds: beside
        // 1, 3 and 5, class 2 would have rank 1 instead of 0.
        viewer->deleteModel(first);
        viewer->deleteModel(second);
        viewer->addModel(single);
        viewer->colorizePtsByClassification();
        QCOMPARE(ranksOf(*single, "v:_rank_classification"), (std::vector<float>{0, 0, 0}));
        QCOMPARE(viewer->legendCategories(), (std::vector<unsigned short>{2}));
        // The recorder was declared after the viewer and is destroyed before it, so it is detached
        // while both still exist.
        viewer->setProgressClient(nullptr);
    }

    void continuousLegendsShowTheCurrentModelsRange() {
        auto viewer = shownViewer();
        auto *first = cloudWith("first", {}, {10, 20, 30}).release();
        auto *second = cloudWith("second", {}, {0, 0}).release();
        // Only the second cloud gets a translation, which lets the height checks below tell the
        // two cases apart.
        tq::set_translation(*second, tq::Vec3d(0.0, 0.0, 100.5));
        viewer->addModel(first);
        viewer->addModel(second);

        viewer->colorizePtsByIntensity();
        QCOMPARE(viewer->legendTitle(), std::string("Intensity"));
        // The current model (the second) is all zero: a range without width, never NaN.
        QCOMPARE(viewer->legendMin(), 0.0f);
        QCOMPARE(viewer->legendMax(), 0.0f);
        // The comma key makes the first cloud current, and the legend takes over its range without
        // a new colouring command.
        QTest::keyClick(viewer.get(), Qt::Key_Comma);
        QCOMPARE(viewer->legendMin(), 10.0f);
        QCOMPARE(viewer->legendMax(), 30.0f);

        // Heights add the translation's z; a cloud without one keeps its z.
        viewer->colorizePtsByHeight();
        const auto first_heights = tq::get_property(*first, tq::prop::height);
        const auto second_heights = tq::get_property(*second, tq::prop::height);
        QCOMPARE(first_heights.vector(), (std::vector<float>{0, 1, 2}));
        QCOMPARE(second_heights.vector(), (std::vector<float>{100.5f, 101.5f}));
        QCOMPARE(viewer->legendMin(), 0.0f);
        QCOMPARE(viewer->legendMax(), 2.0f);
        // The first cloud was current, so its deletion passes the legend on to the second: z = 0
        // and 1 plus 100.5 give 100.5 to 101.5.
        viewer->deleteModel(first);
        QCOMPARE(viewer->legendMin(), 100.5f);
        QCOMPARE(viewer->legendMax(), 101.5f);

        // A cloud without the field is still switched and falls back to one colour at upload.
        viewer->colorizePtsByGPSTime();
        QCOMPARE(viewer->legendTitle(), std::string("GPS time"));
        QCOMPARE(viewer->legendMin(), 0.0f);
        QCOMPARE(viewer->legendMax(), 0.0f);

        // Colours taken from the points have no scale to explain, so the title and the texture of
        // the previous legend must both be gone.
        viewer->colorizePtsByRGB();
        QVERIFY(viewer->legendTitle().empty());
        QVERIFY(viewer->legendTexture() == nullptr);
    }

    // QtTest runs the test function below once for each row. Near 220367380.8 neighbouring floats
    // are 16 apart while the 42 values span only 4.1, so offsets must be taken in double before
    // anything is narrowed to float.
    void continuousColouringsFarFromZeroSpanTheMap_data() {
        QTest::addColumn<int>("coloring");
        QTest::addColumn<double>("base");
        QTest::addColumn<double>("step");
        // Values base + i x step of 42 points; heights are z = i x step above a translation of z = base.
        QTest::newRow("GPS time") << 2 << 220367380.8 << 0.1;
        QTest::newRow("double intensity") << 1 << 220367380.8 << 0.1;
        QTest::newRow("height, large translation") << 0 << 1.0e6 << 0.25;
    }

    // The legend states the field's ends to the hundredth and the points use the whole colour map.
    void continuousColouringsFarFromZeroSpanTheMap() {
        QFETCH(int, coloring);
        QFETCH(double, base);
        QFETCH(double, step);
        // 42 points make 41 steps, so the largest value is base + 41 x step: 1000010.25 for the
        // height row.
        const int count = 42;
        auto viewer = shownViewer();
        auto *cloud = new tq::PointCloud;
        const bool height = coloring == 0;
        // For heights the small part, at most 41 x 0.25 = 10.25, sits in the float z and the large
        // part in the double translation. In the other rows z stays 0 and the property alone
        // carries the values.
        for (int i = 0; i < count; ++i)
            cloud->add_vertex(tq::Vec3f(static_cast<float>(i), 0.0f, height ? static_cast<float>(i * step) : 0.0f));
        if (height) {
            // The x and y of the translation are large as well, but only its z may enter the
            // heights.
            tq::set_translation(*cloud, tq::Vec3d(270000.0, 5270000.0, base));
        } else {
            // The property holds doubles because a float one would lose the steps of 0.1 before
            // the viewer saw them.
            auto values = cloud->add_vertex_property<double>(coloring == 1 ? "v:intensity" : "v:gpstime");
            for (int i = 0; i < count; ++i)
                values[tq::PointCloud::Vertex(i)] = base + i * step;
        }
        viewer->addModel(cloud);
        switch (coloring) {
        case 0: viewer->colorizePtsByHeight(); break;
        case 1: viewer->colorizePtsByIntensity(); break;
        default: viewer->colorizePtsByGPSTime(); break;
        }
        viewer->grabFramebuffer(); // paints, which uploads

        const double min = base;
        const double max = base + (count - 1) * step;
        const std::vector<double> labels = legendLabelValues(*viewer);
        const QString shown = legendText(*viewer);
        QCOMPARE(labels.size(), std::size_t(4));
        // Rounding to two decimals moves a value by at most 0.005, so 0.006 accepts the rounding
        // and little more.
        QVERIFY2(std::abs(labels.front() - min) <= 0.006 && std::abs(labels.back() - max) <= 0.006, qPrintable(shown));
        // The labels must rise strictly, which catches a range that has collapsed into equal
        // values even where the ends happen to be close.
        QVERIFY2(labels[0] < labels[1] && labels[1] < labels[2] && labels[2] < labels[3], qPrintable(shown));
        // The smallest value must land on coordinate 0 and the largest on 1, the two ends of the
        // colour map. This reads what was uploaded, so it has to come after the paint above.
        const auto range = uploadedCoordinateRange(*viewer, *cloud->renderer()->get_points_drawable("vertices"));
        QVERIFY2(std::abs(range.first) <= 1e-6f && std::abs(range.second - 1.0f) <= 1e-6f,
                 qPrintable(QString("u from %1 to %2").arg(range.first).arg(range.second)));
    }

    void pointSizeStepsAndStaysAtLeastOne() {
        tq::GLViewer viewer;
        LogRecords log;
        // Without models the command does nothing and logs nothing.
        viewer.decreasePointSize();
        QVERIFY(log.messages().empty());
        auto *cloud = cloudWith("cloud", {1}).release();
        viewer.addModel(cloud);
        tq::PointsDrawable *points = cloud->renderer()->get_points_drawable("vertices");
        // Starts at the lower limit, so the decrease must leave 1 and still log it. The two
        // increases then lead to 3, one unit each.
        points->set_point_size(1.0f);
        viewer.decreasePointSize();
        QCOMPARE(points->point_size(), 1.0f);
        QVERIFY(log.contains(el::Level::Info, "Point size decreased. Current point size: 1"));
        viewer.increasePointSize();
        viewer.increasePointSize();
        QCOMPARE(points->point_size(), 3.0f);
        QVERIFY(log.contains(el::Level::Info, "Point size increased. Current point size: 3"));
    }

    void uniformColorIsKeptWithoutModels() {
        tq::GLViewer viewer;
        viewer.setUniformColor(tq::Vec4f(0.5f, 0.25f, 1.0f, 1.0f));
        QCOMPARE(viewer.uniformColor(), tq::Vec4f(0.5f, 0.25f, 1.0f, 1.0f));
        auto *cloud = cloudWith("cloud", {1}).release();
        viewer.addModel(cloud);
        // Set after the cloud was added, so the checks below show that the call reaches existing
        // drawables and switches them to one colour. The colour a new cloud starts with is not
        // checked.
        viewer.setUniformColor(tq::Vec4f(0.0f, 1.0f, 0.0f, 1.0f));
        const tq::PointsDrawable *points = cloud->renderer()->get_points_drawable("vertices");
        QCOMPARE(points->coloring_method(), tq::State::UNIFORM_COLOR);
        QCOMPARE(points->color(), tq::Vec4f(0.0f, 1.0f, 0.0f, 1.0f));
    }
};

// Registers the class under its own name before main() runs; that name is the one to give on the
// command line. The class must be default-constructible for this.
TAV_REGISTER_QTEST(ViewerModelTest);

#include "viewer_model_test.moc"
