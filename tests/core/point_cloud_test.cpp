/*
 * Checks how a point cloud keeps its points, deletion marks and named properties in step while
 * vertices are added, deleted, compacted, joined and copied. fill gives the points known property
 * values, and expect_aligned later confirms that position and properties still belong to the same
 * original point. Deleting only marks a vertex; collect_garbage removes the marked ones and can
 * renumber the rest, so checks after it go by the stored id. Other tests cover what assigning and
 * clearing keep, and the cached bounding box.
 */
#include <cfloat>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/core/point_cloud.h>

#include <tests/common/log_records.h>

namespace {

using tq::PointCloud;
using tq::Vec3f;
using Names = std::vector<std::string>;

// A cloud of n points at (i, 0, 0) with a float property "v:id" holding i and an int "v:twice" holding 2i.
void fill(PointCloud &cloud, int n) {
    // Both properties are added while the cloud is empty, so these handles must keep working as
    // add_vertex grows the arrays. An element later moved in one array but not in the others shows
    // up as a mismatch.
    auto id = cloud.add_vertex_property<float>("v:id");
    auto twice = cloud.add_vertex_property<int>("v:twice");
    for (int i = 0; i < n; ++i) {
        const PointCloud::Vertex v = cloud.add_vertex(Vec3f(static_cast<float>(i), 0.0f, 0.0f));
        id[v] = static_cast<float>(i);
        twice[v] = 2 * i;
    }
}

// Every property still describes the same original point.
void expect_aligned(const PointCloud &cloud) {
    const auto id = cloud.get_vertex_property<float>("v:id");
    const auto twice = cloud.get_vertex_property<int>("v:twice");
    // A missing property, or one of another type, gives a handle that tests false. ASSERT stops
    // here so that the loop does not read through it.
    ASSERT_TRUE(id && twice);
    // The iteration skips vertices marked as deleted. Exact float comparison works because small
    // whole numbers are stored in float without rounding.
    for (const PointCloud::Vertex v : cloud.vertices()) {
        EXPECT_EQ(cloud.points()[v.idx()].x, id[v]);
        EXPECT_EQ(twice[v], 2 * static_cast<int>(id[v]));
    }
}

TEST(PointCloud, NewCloudHasStandardProperties) {
    // Must exist before the calls whose warnings it records, since the checks below count them
    // from zero.
    tav_test::LogRecords log;
    PointCloud cloud;
    EXPECT_EQ(cloud.name(), "unknown");
    EXPECT_EQ(cloud.vertices_size(), 0u);
    EXPECT_EQ(cloud.vertex_properties(), (Names{"v:point", "v:deleted"}));
    EXPECT_TRUE(cloud.model_properties().empty());
    // An empty box has min above max, so the first point put into it would replace both. Asking
    // for the box of a cloud without points also logs the first warning.
    const tq::Box3f &box = cloud.bounding_box();
    EXPECT_EQ(box.min_point(), Vec3f(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(box.max_point(), Vec3f(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_EQ(log.warnings()[0], "Model has no valid geometry");
    EXPECT_EQ(cloud.renderer(), nullptr);
    ASSERT_EQ(log.warnings().size(), 2u);
    EXPECT_EQ(log.warnings()[1], "The renderer of model 'unknown' does not exist (or not created).");
    // The model container has one entry.
    auto translation = cloud.add_model_property<tq::Vec3d>("translation", tq::Vec3d(1, 2, 3));
    ASSERT_TRUE(translation);
    EXPECT_EQ(translation.vector().size(), 1u);
    EXPECT_EQ(translation[0], tq::Vec3d(1, 2, 3));
}

TEST(PointCloud, AddVertexGrowsEveryProperty) {
    PointCloud cloud;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cloud.add_vertex(Vec3f(1, 2, 3)).idx(), i);
    // A property added late gives the 3 existing vertices its default, and the next add_vertex
    // extends it.
    auto h = cloud.add_vertex_property<float>("v:height", 4.0f);
    EXPECT_EQ(h.vector(), (std::vector<float>{4, 4, 4}));
    cloud.add_vertex(Vec3f(0, 0, 0));
    EXPECT_EQ(h.vector().size(), 4u);
    EXPECT_EQ(cloud.get_vertex_property<bool>("v:deleted").vector().size(), 4u);
    // A name is tied to one type: "v:height" holds float, so adding or getting it as double gives
    // an invalid handle.
    EXPECT_FALSE(cloud.add_vertex_property<double>("v:height"));
    EXPECT_FALSE(cloud.get_vertex_property<double>("v:height"));
    std::ostringstream out;
    out << PointCloud::Vertex(12) << ' ' << PointCloud::Vertex();
    EXPECT_EQ(out.str(), "v12 v-1");
    EXPECT_FALSE(PointCloud::Vertex().is_valid());
}

TEST(PointCloud, DeleteAndCollectGarbageKeepPropertiesAligned) {
    PointCloud cloud;
    fill(cloud, 5);
    cloud.delete_vertex(PointCloud::Vertex(1));
    cloud.delete_vertex(PointCloud::Vertex(3));
    cloud.delete_vertex(PointCloud::Vertex(3)); // counted once
    EXPECT_EQ(cloud.n_vertices(), 3u);
    EXPECT_TRUE(cloud.has_garbage());
    std::vector<int> visited;
    for (const PointCloud::Vertex v : cloud.vertices())
        visited.push_back(v.idx());
    EXPECT_EQ(visited, (std::vector<int>{0, 2, 4}));

    cloud.collect_garbage();
    EXPECT_EQ(cloud.vertices_size(), 3u);
    EXPECT_EQ(cloud.n_vertices(), 3u);
    EXPECT_FALSE(cloud.has_garbage());
    // Compaction fills a gap from the end instead of shifting: with 1 and 3 deleted, point 4 moves
    // into slot 1, point 2 stays, and the array is cut to 3. A vertex index taken before the call
    // may therefore name another point or lie past the end.
    EXPECT_EQ(cloud.get_vertex_property<float>("v:id").vector(), (std::vector<float>{0, 4, 2}));
    expect_aligned(cloud);
    for (const PointCloud::Vertex v : cloud.vertices())
        EXPECT_FALSE(cloud.is_deleted(v));
}

TEST(PointCloud, CollectGarbageOnRandomDeletions) {
    const unsigned seed = 4242u;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    for (int trial = 0; trial < 20; ++trial) {
        PointCloud cloud;
        // The count can be 0, so the helpers and collect_garbage must also cope with an empty
        // cloud.
        const int n = static_cast<int>(rng() % 200);
        fill(cloud, n);
        std::vector<bool> removed(n, false);
        int deleted = 0;
        for (int i = 0; i < n; ++i) {
            if (rng() % 3 == 0) {
                cloud.delete_vertex(PointCloud::Vertex(i));
                removed[i] = true;
                ++deleted;
            }
        }
        cloud.collect_garbage();
        ASSERT_EQ(cloud.vertices_size(), static_cast<unsigned>(n - deleted));
        expect_aligned(cloud);
        // The survivors are exactly the undeleted points.
        std::vector<bool> seen(n, false);
        // The size was checked above, so finding no removed id and no id twice proves that no
        // survivor is missing.
        for (float id : cloud.get_vertex_property<float>("v:id").vector()) {
            const int i = static_cast<int>(id);
            EXPECT_FALSE(removed[i]);
            EXPECT_FALSE(seen[i]);
            seen[i] = true;
        }
    }
}

TEST(PointCloud, CollectGarbageWithEverythingDeleted) {
    PointCloud cloud;
    fill(cloud, 4);
    for (int i = 0; i < 4; ++i)
        cloud.delete_vertex(PointCloud::Vertex(i));
    cloud.collect_garbage();
    EXPECT_EQ(cloud.vertices_size(), 0u);
    EXPECT_EQ(cloud.n_vertices(), 0u);
    // The properties outlive their last vertex; only their arrays shrink to 0.
    EXPECT_EQ(cloud.vertex_properties(), (Names{"v:point", "v:deleted", "v:id", "v:twice"}));
    EXPECT_EQ(cloud.get_vertex_property<int>("v:twice").vector().size(), 0u);
}

TEST(PointCloud, JoinAppendsMatchingPropertiesAndDefaults) {
    PointCloud a;
    auto color = a.add_vertex_property<Vec3f>("v:color", Vec3f(9, 9, 9));
    a.add_vertex(Vec3f(0, 0, 0));
    a.add_vertex(Vec3f(1, 0, 0));
    color[0] = Vec3f(1, 1, 1);
    a.delete_vertex(PointCloud::Vertex(0));
    PointCloud b;
    for (int i = 0; i < 3; ++i)
        b.add_vertex(Vec3f(10.0f + i, 0, 0));
    b.add_vertex_property<int>("v:only_b");
    // a holds 2 vertices, one of them marked, and b adds 3, so 5 are stored and 4 are live. Slots
    // 2 to 4 come from b, which puts x = 11 in slot 3. b has no "v:color", so these slots get the
    // default of 9, and "v:only_b" is not brought over.
    a.join(b);
    EXPECT_EQ(a.vertices_size(), 5u);
    EXPECT_EQ(a.n_vertices(), 4u);
    EXPECT_TRUE(a.has_garbage()); // kept after joining a cloud without garbage
    EXPECT_EQ(a.points()[3], Vec3f(11, 0, 0));
    EXPECT_EQ(color[0], Vec3f(1, 1, 1));
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(color[i], Vec3f(9, 9, 9));
    EXPECT_FALSE(a.get_vertex_property<int>("v:only_b"));

    // The source grows while it is being read, so only its original 5 elements may be copied: slot
    // 8 repeats slot 3, and slot 5 repeats slot 0.
    a.join(a); // joining itself doubles the points
    EXPECT_EQ(a.vertices_size(), 10u);
    EXPECT_EQ(a.points()[8], Vec3f(11, 0, 0));
    EXPECT_EQ(color[5], Vec3f(1, 1, 1));
}

TEST(PointCloud, ClearAssignAndCopy) {
    PointCloud source;
    fill(source, 3);
    source.add_model_property<tq::Vec3d>("translation", tq::Vec3d(1, 2, 3));
    source.delete_vertex(PointCloud::Vertex(2));
    source.set_name("source.las");

    PointCloud copy;
    copy.set_name("copy");
    // Assignment takes over properties and deletion marks but keeps the target's own name, whereas
    // the copy constructor below takes the name as well.
    copy = source;
    EXPECT_EQ(copy.name(), "copy");
    EXPECT_EQ(copy.vertex_properties(), source.vertex_properties());
    EXPECT_EQ(copy.model_properties(), (Names{"translation"}));
    EXPECT_EQ(copy.n_vertices(), 2u);
    EXPECT_TRUE(copy.has_garbage());
    copy.points()[0] = Vec3f(-5, 0, 0); // independent of the source
    EXPECT_EQ(source.points()[0], Vec3f(0, 0, 0));
    copy.delete_vertex(PointCloud::Vertex(0)); // the copy's own "v:deleted" handle is bound
    EXPECT_EQ(copy.n_vertices(), 1u);
    EXPECT_FALSE(source.is_deleted(PointCloud::Vertex(0)));

    PointCloud constructed(source);
    EXPECT_EQ(constructed.name(), "source.las");
    EXPECT_EQ(constructed.vertex_properties(), source.vertex_properties());
    constructed.points()[1] = Vec3f(-7, 0, 0);
    constructed.delete_vertex(PointCloud::Vertex(1));
    EXPECT_EQ(source.points()[1], Vec3f(1, 0, 0));
    EXPECT_FALSE(source.is_deleted(PointCloud::Vertex(1)));

    PointCloud assigned;
    assigned.add_vertex_property<int>("v:mine");
    // assign is narrower than operator=: it brings over points and deletion marks, drops the
    // target's "v:mine", leaves out the source's added properties and does not touch the name.
    assigned.assign(source);
    EXPECT_EQ(assigned.name(), "unknown");
    EXPECT_EQ(assigned.vertex_properties(), (Names{"v:point", "v:deleted"}));
    EXPECT_TRUE(assigned.model_properties().empty());
    EXPECT_EQ(assigned.vertices_size(), 3u);
    EXPECT_EQ(assigned.n_vertices(), 2u);
    EXPECT_TRUE(assigned.is_deleted(PointCloud::Vertex(2)));
    EXPECT_EQ(assigned.points()[1], Vec3f(1, 0, 0));
    EXPECT_TRUE(assigned.add_model_property<int>("m")); // one model element again
    EXPECT_EQ(assigned.get_model_property<int>("m").vector().size(), 1u);

    // clear drops points, deletion marks and added properties but keeps the name. The cloud must
    // accept new vertices and model properties straight afterwards.
    source.clear();
    EXPECT_EQ(source.vertices_size(), 0u);
    EXPECT_EQ(source.vertex_properties(), (Names{"v:point", "v:deleted"}));
    EXPECT_TRUE(source.model_properties().empty());
    EXPECT_FALSE(source.has_garbage());
    EXPECT_EQ(source.name(), "source.las");
    source.add_vertex(Vec3f(1, 1, 1));
    EXPECT_EQ(source.n_vertices(), 1u);
    EXPECT_TRUE(source.add_model_property<int>("m"));
}

TEST(PointCloud, PropertyStatsWritesModelBlockFirstAndLast) {
    PointCloud cloud;
    std::ostringstream fresh;
    cloud.property_stats(fresh);
    EXPECT_EQ(fresh.str(), "vertex properties:\n\tv:point\n\tv:deleted\n");
    cloud.add_model_property<tq::Vec3d>("translation");
    std::ostringstream out;
    // With a model property present, its block is written both before and after the vertex block;
    // without one it does not appear.
    cloud.property_stats(out);
    EXPECT_EQ(out.str(), "model properties:\n\ttranslation\nvertex properties:\n\tv:point\n\tv:deleted\n"
                         "model properties:\n\ttranslation\n");
}

TEST(PointCloud, BoundingBoxIsCachedUntilInvalidated) {
    PointCloud cloud;
    cloud.add_vertex(Vec3f(0, 0, 0));
    cloud.add_vertex(Vec3f(1, 2, 3));
    // Taken by value, so this box stays as it is when the cloud recomputes its own.
    const tq::Box3f first = cloud.bounding_box();
    EXPECT_EQ(first.max_point(), Vec3f(1, 2, 3));
    cloud.add_vertex(Vec3f(5, 5, 5));
    // add_vertex does not refresh the cached box, so (5, 5, 5) is missing until the box is
    // requested with true or invalidated first.
    EXPECT_EQ(cloud.bounding_box().max_point(), Vec3f(1, 2, 3));
    EXPECT_EQ(cloud.bounding_box(true).max_point(), Vec3f(5, 5, 5));
    cloud.add_vertex(Vec3f(-1, 0, 0));
    cloud.invalidate_bounding_box();
    EXPECT_EQ(cloud.bounding_box().min_point(), Vec3f(-1, 0, 0));
}

TEST(PointCloud, ResizeAndModelProperties) {
    PointCloud cloud;
    auto h = cloud.add_vertex_property<float>("v:h", 3.0f);
    // The properties are resized along with the points, and new entries take the default, here 3.
    cloud.resize(4);
    EXPECT_EQ(cloud.vertices_size(), 4u);
    EXPECT_EQ(h.vector(), (std::vector<float>{3, 3, 3, 3}));
    EXPECT_EQ(cloud.points().size(), 4u);
    // Creates the property when the name is new, with 5 as the value of the single model element.
    // The same name with another type gives an invalid handle.
    auto m = cloud.model_property<int>("m", 5);
    EXPECT_EQ(m[0], 5);
    EXPECT_FALSE(cloud.model_property<float>("m"));
    // Removing through a handle also resets that handle, so it tests false afterwards. Removing by
    // name returns false once the property is gone.
    EXPECT_TRUE(cloud.remove_model_property(m));
    EXPECT_FALSE(m);
    EXPECT_TRUE(cloud.remove_vertex_property(h));
    EXPECT_FALSE(cloud.remove_vertex_property("v:h"));
}

} // namespace
