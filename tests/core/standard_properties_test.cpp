/*
 * Checks typed property keys on point clouds and surface meshes, and the stored translation on
 * those and on graphs. Values created through a key are looked up again by plain string name and
 * value type, which pins down both halves of what a key stands for. The translation cases show
 * that reading, overwriting and refusing a mismatched type go through one model property.
 */
#include <gtest/gtest.h>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>

namespace {

using tq::Vec3d;
using tq::Vec3f;

// A key reaches the property of its element kind and value type; a name held with another type is not
// reached.
TEST(StandardProperties, KeysReachTheirElementAndType) {
    tq::PointCloud cloud;
    cloud.add_vertex(Vec3f(1, 2, 3));
    EXPECT_EQ(tq::get_property(cloud, tq::prop::point)[0], Vec3f(1, 2, 3));
    EXPECT_FALSE(tq::get_property(cloud, tq::prop::color));
    // property() creates the missing array and gives the vertex that already exists the default,
    // so the lookup by name below reads 4.
    auto terrain = tq::property(cloud, tq::prop::terrain, static_cast<unsigned short>(4));
    ASSERT_TRUE(terrain);
    EXPECT_EQ(cloud.get_vertex_property<unsigned short>("v:terrain")[0], 4);
    EXPECT_FALSE(tq::add_property(cloud, tq::prop::terrain)) << "the name exists already";
    EXPECT_TRUE(tq::remove_property(cloud, tq::prop::terrain));
    EXPECT_FALSE(cloud.get_vertex_property<unsigned short>("v:terrain"));

    cloud.add_vertex_property<float>("v:intensity");
    EXPECT_FALSE(tq::get_property(cloud, tq::prop::intensity)) << "held as float, the key says double";

    tq::SurfaceMesh mesh;
    EXPECT_TRUE(tq::add_property(mesh, tq::prop::face_normal));
    EXPECT_TRUE(mesh.get_face_property<Vec3f>("f:normal"));
    EXPECT_TRUE(tq::property(mesh, tq::prop::halfedge_texcoord));
    EXPECT_TRUE(mesh.get_halfedge_property<tq::Vec2f>("h:texcoord"));
}

TEST(StandardProperties, TranslationOfEveryModelKind) {
    tq::PointCloud cloud;
    tq::SurfaceMesh mesh;
    tq::Graph graph;
    Vec3d offset(1, 1, 1);
    // The offset starts at (1, 1, 1) so that the zero below proves the failed lookup wrote to it.
    EXPECT_FALSE(tq::translation_of(cloud, offset));
    EXPECT_EQ(offset, Vec3d(0, 0, 0)) << "no offset: absolute coordinates";

    // These values are exact in binary, so they can be compared without a tolerance.
    const Vec3d survey(155000.25, 463000.5, 12.75);
    EXPECT_TRUE(tq::set_translation(cloud, survey));
    EXPECT_TRUE(tq::set_translation(mesh, survey));
    EXPECT_TRUE(tq::set_translation(graph, Vec3d(0, 0, 0)));
    EXPECT_TRUE(tq::set_translation(graph, survey)) << "overwrites";
    for (const bool found : {tq::translation_of(cloud, offset), tq::translation_of(mesh, offset),
                             tq::translation_of(graph, offset)}) {
        EXPECT_TRUE(found);
        EXPECT_EQ(offset, survey);
    }
    EXPECT_EQ(cloud.get_model_property<Vec3d>("translation")[0], survey);

    tq::PointCloud other;
    other.add_model_property<Vec3f>("translation");
    EXPECT_FALSE(tq::set_translation(other, survey)) << "the name is held with another type";
    EXPECT_FALSE(tq::translation_of(other, offset));
}

} // namespace
