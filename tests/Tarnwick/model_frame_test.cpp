// Placing an opened model in the frame of the open models: every kind of model moves with its absolute
// coordinates kept, a model too far away keeps its own frame with a warning, and the shared frame is that of
// the first model with a "translation".

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtTest>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>

#include "common/log_records.h"
#include "model_frame.h"
#include "test_support.h"

using namespace tav_test;
using tq::FramePlacement;
using tq::Vec3d;
using tq::Vec3f;

namespace {

// Four corners of a tetrahedron a few metres across, as each kind of model holds them.
const std::vector<Vec3f> kCorners = {Vec3f(-3.25f, 1.5f, 0.125f), Vec3f(4.0f, -2.75f, 11.5f), Vec3f(0.5f, 6.0f, -1.0f),
                                     Vec3f(2.0f, 2.0f, 30.0f)};

// Vertices go in with the coordinates and order of kCorners, and no translation is set, so a fresh
// model counts as absolute until setTranslation is called on it.
std::unique_ptr<tq::Model> makeModel(const QString &kind) {
    if (kind == "point cloud") {
        auto cloud = std::make_unique<tq::PointCloud>();
        for (const Vec3f &p : kCorners)
            cloud->add_vertex(p);
        return cloud;
    }
    if (kind == "surface mesh") {
        auto mesh = std::make_unique<tq::SurfaceMesh>();
        std::vector<tq::SurfaceMesh::Vertex> v;
        for (const Vec3f &p : kCorners)
            v.push_back(mesh->add_vertex(p));
        mesh->add_triangle(v[0], v[1], v[2]);
        mesh->add_triangle(v[0], v[2], v[3]);
        return mesh;
    }
    if (kind == "graph") {
        auto graph = std::make_unique<tq::Graph>();
        std::vector<tq::Graph::Vertex> v;
        for (const Vec3f &p : kCorners)
            v.push_back(graph->add_vertex(p));
        graph->add_edge(v[0], v[1]);
        graph->add_edge(v[2], v[3]);
        return graph;
    }
    // Any name not matched above ends here, so "polyhedral mesh" is never compared. A misspelt
    // kind would give a PolyMesh instead of an error.
    auto cells = std::make_unique<tq::PolyMesh>();
    std::vector<tq::PolyMesh::Vertex> v;
    for (const Vec3f &p : kCorners)
        v.push_back(cells->add_vertex(p));
    cells->add_tetra(v[0], v[1], v[2], v[3]);
    return cells;
}

// Finds the concrete type by casting, because set_translation is called on the concrete model
// types here. The result is false for a null model or a type not listed, so callers wrap the call
// in QVERIFY.
bool setTranslation(tq::Model *model, const Vec3d &translation) {
    if (auto *cloud = dynamic_cast<tq::PointCloud *>(model))
        return tq::set_translation(*cloud, translation);
    if (auto *mesh = dynamic_cast<tq::SurfaceMesh *>(model))
        return tq::set_translation(*mesh, translation);
    if (auto *graph = dynamic_cast<tq::Graph *>(model))
        return tq::set_translation(*graph, translation);
    if (auto *cells = dynamic_cast<tq::PolyMesh *>(model))
        return tq::set_translation(*cells, translation);
    return false;
}

// Stored positions plus the model's translation, in double.
std::vector<Vec3d> absolutePositions(const tq::Model *model) {
    Vec3d translation;
    // The result is ignored because models without a translation pass through here too, before
    // they are placed.
    tq::model_translation(model, translation);
    std::vector<Vec3d> absolute;
    // The position is widened to double before the sum. Near 3812967 a float moves in steps of
    // 0.25 m, which would swamp the 1e-5 tolerance of the comparison.
    for (const Vec3f &p : model->points())
        absolute.push_back(Vec3d(p) + translation);
    return absolute;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows of the slot it is
// named after, and QFETCH reads them by column name.
class ModelFrameTest : public QObject {
    Q_OBJECT

private slots:
    void everyKindMovesIntoTheFrameKeepingItsAbsoluteCoordinates_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("translated");
        for (const char *kind : {"point cloud", "surface mesh", "graph", "polyhedral mesh"}) {
            QTest::newRow(kind) << kind << true;
            QTest::newRow(qPrintable(QString(kind) + ", absolute")) << kind << false;
        }
    }

    // A tile 45 m east of the open one, or a model in absolute coordinates near the frame.
    void everyKindMovesIntoTheFrameKeepingItsAbsoluteCoordinates() {
        QFETCH(QString, kind);
        QFETCH(bool, translated);
        std::unique_ptr<tq::Model> model = makeModel(kind);
        // Used by the absolute rows. The first corner, shifted to x = 12.75 below, should be
        // stored as 12.75 - 20.5 = -7.75 once its model takes this frame.
        Vec3d frame(20.5, -12.25, 3.0);
        if (translated) {
            frame = Vec3d(481282.41, 3812967.13, 11.37);
            // The shift between the two frames is 45.17, -12.07, -11.35 m, so the first corner's
            // stored x should go from -3.25 to 41.92.
            QVERIFY(setTranslation(model.get(), Vec3d(481327.58, 3812955.06, 0.02)));
        } else {
            // Absolute positions near the frame, as a reader without translation keeps them.
            for (Vec3f &p : model->points())
                p = Vec3f(Vec3d(p) + Vec3d(16.0, -8.0, 0.0));
        }
        model->set_name("tile.las");
        // Computes the box before the move, so that a box left stale by the move would show up in
        // the comparison further down.
        model->bounding_box(true);
        const std::vector<Vec3d> before = absolutePositions(model.get());

        QCOMPARE(tq::place_in_frame(model.get(), frame), FramePlacement::moved);
        Vec3d translation;
        QVERIFY(tq::model_translation(model.get(), translation));
        QCOMPARE(translation, frame);
        const std::vector<Vec3d> after = absolutePositions(model.get());
        QCOMPARE(after.size(), before.size());
        // The stored values stay below 64 m, where a float step is 2^-18 m (about 4e-6), so
        // rounding on three axes fits within 1e-5.
        for (std::size_t i = 0; i < after.size(); ++i)
            QVERIFY2((after[i] - before[i]).length() < 1e-5, qPrintable(QString("vertex %1").arg(i)));
        // The cached box follows the positions.
        tq::Box3f box;
        for (const Vec3f &p : model->points())
            box.grow(p);
        QCOMPARE(model->bounding_box(false).min_point(), box.min_point());
        QCOMPARE(model->bounding_box(false).max_point(), box.max_point());

        // Placing it again changes nothing.
        const std::vector<Vec3f> placed = model->points();
        QCOMPARE(tq::place_in_frame(model.get(), frame), FramePlacement::unchanged);
        QCOMPARE(model->points(), placed);
    }

    // Positions reaching 16384 m from the frame would be stored in steps of 2^-9 m (about 2 mm); just below,
    // in steps of 2^-10 m.
    void aModelTooFarAwayKeepsItsOwnFrame_data() {
        QTest::addColumn<double>("east");
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("distance");
        // The corners reach 4 m east of the model's own frame.
        QTest::newRow("largest coordinate 16383.5 m") << 16379.5 << true << "";
        // The farthest corner lands exactly on the limit, 16380 + 4 = 16384, so the limit itself
        // counts as too far. The warning gives the distance between the frames, 16380, not the
        // largest coordinate.
        QTest::newRow("largest coordinate 16384 m") << 16380.0 << false << "16380";
        QTest::newRow("across the globe") << 2.0e7 << false << "20000000";
        // A double holds this offset, but a float ends near 3.4e38, so the shifted positions could
        // not be stored at all.
        QTest::newRow("beyond the float range") << 1.0e300 << false << "1e+300";
    }

    void aModelTooFarAwayKeepsItsOwnFrame() {
        QFETCH(double, east);
        QFETCH(bool, moved);
        QFETCH(QString, distance);
        // The frame is not at the origin, so a distance taken from the model's translation alone
        // would come out wrong: in the 16380 row that translation is 16480.
        const Vec3d frame(100.0, 200.0, 0.0);
        std::unique_ptr<tq::Model> model = makeModel("point cloud");
        QVERIFY(setTranslation(model.get(), frame + Vec3d(east, 0.0, 0.0)));
        model->set_name("far.xyz");
        const std::vector<Vec3f> before = model->points();
        // Declared after the set-up, so that the warnings counted below are those of the
        // placement.
        tav_test::LogRecords log;

        const FramePlacement placement = tq::place_in_frame(model.get(), frame);

        Vec3d translation;
        QVERIFY(tq::model_translation(model.get(), translation));
        // Only the first row takes this branch. Its distance column is empty because no warning is
        // expected.
        if (moved) {
            QCOMPARE(placement, FramePlacement::moved);
            QCOMPARE(translation, frame);
            QVERIFY(log.warnings().empty());
            return;
        }
        QCOMPARE(placement, FramePlacement::kept);
        QCOMPARE(translation, frame + Vec3d(east, 0.0, 0.0));
        QCOMPARE(model->points(), before);
        QCOMPARE(log.warnings().size(), std::size_t{1});
        const std::string warning = log.warnings()[0];
        QVERIFY2(warning.find("far.xyz") != std::string::npos, warning.c_str());
        // The spaces and the unit pin the whole number, so 16380 is not found inside a longer one
        // such as 116380.
        QVERIFY2(warning.find(" " + distance.toStdString() + " m ") != std::string::npos, warning.c_str());
    }

    void aTranslationOfAnotherTypeKeepsTheModelAsItIs() {
        auto cloud = std::make_unique<tq::PointCloud>();
        for (const Vec3f &p : kCorners)
            cloud->add_vertex(p);
        // A property with the expected name but of type float cannot be read as a Vec3d. The frame
        // is only 10 m away, so distance cannot be the reason the model is kept.
        cloud->add_model_property<float>("translation", 5.0f);
        tav_test::LogRecords log;
        QCOMPARE(tq::place_in_frame(cloud.get(), Vec3d(10.0, 0.0, 0.0)), FramePlacement::kept);
        QCOMPARE(cloud->points(), kCorners);
        QCOMPARE(log.warnings().size(), std::size_t{1});
    }

    void theSharedFrameIsThatOfTheFirstModelWithATranslation() {
        std::unique_ptr<tq::Model> absolute = makeModel("surface mesh");
        std::unique_ptr<tq::Model> first = makeModel("point cloud");
        std::unique_ptr<tq::Model> second = makeModel("graph");
        QVERIFY(setTranslation(first.get(), Vec3d(1.0, 2.0, 3.0)));
        QVERIFY(setTranslation(second.get(), Vec3d(4.0, 5.0, 6.0)));
        QCOMPARE(tq::shared_frame({}), Vec3d(0.0, 0.0, 0.0));
        QCOMPARE(tq::shared_frame({absolute.get()}), Vec3d(0.0, 0.0, 0.0));
        // The absolute mesh is skipped and the graph wins because it comes earlier in the list.
        // The next check reverses the two, so neither the kind of model nor the order of creation
        // decides.
        QCOMPARE(tq::shared_frame({absolute.get(), second.get(), first.get()}), Vec3d(4.0, 5.0, 6.0));
        QCOMPARE(tq::shared_frame({first.get(), second.get()}), Vec3d(1.0, 2.0, 3.0));
    }
};

TAV_REGISTER_QTEST(ModelFrameTest);

#include "model_frame_test.moc"
