/*
 * Checks how tq::resource finds its directory and pins the size and some values of the built-in
 * mesh. A directory once found is stored for the whole process, so the lookup tests build a folder
 * tree and then call initialize and the queries in a forked child, which leaves the parent's state
 * untouched. The mesh test just reads arrays and needs no child.
 */
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/resource.h>

#include "util_test_support.h"

namespace fs = tq::file_system;
namespace resource = tq::resource;
using tq_test::CapturingLogger;
using tq_test::run_in_child;
using tq_test::TempDir;

TEST(Resource, ExistingFolderIsReturnedAndLoggedOnce) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "res"));
    EXPECT_CHILD_OK(run_in_child([&] {
        el::Loggers::setVerboseLevel(1);
        CapturingLogger receiver;
        resource::initialize(dir / "res");
        EXPECT_EQ(resource::directory(), dir / "res");
        // The second call must give the same path without logging again, hence one record for two
        // calls.
        EXPECT_EQ(resource::directory(), dir / "res");
        EXPECT_EQ(receiver.count("Resource directory: " + (dir / "res")), 1);
    }));
}

TEST(Resource, MissingFolderIsFoundTwoLevelsAboveTheStart) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "resources"));
    ASSERT_TRUE(fs::create_directory(dir / "build/bin"));
    EXPECT_CHILD_OK(run_in_child([&] {
        // The given folder does not exist, so the lookup has to search upwards. From build/bin it
        // passes build and reaches the temporary folder, which holds `resources`.
        resource::initialize(dir / "missing");
        EXPECT_EQ(resource::internal::directory(dir / "build/bin"), dir / "resources");
        // stored: found again without searching, from anywhere
        EXPECT_EQ(resource::internal::directory("/nowhere"), dir / "resources");
    }));
}

TEST(Resource, SearchReachesFiveAncestorsButNotSix) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "resources"));
    ASSERT_TRUE(fs::create_directory(dir / "1/2/3/4/5/6"));
    EXPECT_CHILD_OK(run_in_child([&] {
        resource::initialize(dir / "missing");
        // The ancestors of 1/2/3/4/5 are 4, 3, 2, 1 and the temporary folder, so `resources` lies
        // in the fifth and is just within reach. Starting from 6 it would be the sixth.
        EXPECT_EQ(resource::internal::directory(dir / "1/2/3/4/5"), dir / "resources");
    }));
    // A second child is needed: the first has stored the directory it found and would return it
    // without searching.
    EXPECT_CHILD_OK(run_in_child([&] {
        resource::initialize(dir / "missing");
        CapturingLogger receiver;
        const std::string cwd = fs::current_working_directory();
        // A search that finds nothing falls back to the working directory. Asking twice must
        // repeat the answer but not the warning.
        EXPECT_EQ(resource::internal::directory(dir / "1/2/3/4/5/6"), cwd);
        EXPECT_EQ(resource::internal::directory(dir / "1/2/3/4/5/6"), cwd);
        EXPECT_EQ(receiver.count("could not find the resource directory"), 1);
    }));
}

TEST(Resource, NativeStyleIsStored) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "res"));
    EXPECT_CHILD_OK(run_in_child([&] {
        // The path is given with a backslash, while the stored directory is expected with the
        // separator that TempDir uses.
        resource::initialize(dir.path() + "\\res");
        EXPECT_EQ(resource::directory(), dir / "res");
    }));
}

TEST(Resource, BuiltInMeshIsAClosedMeshOfTheStatedSize) {
    const auto &points = resource::bunny_vertices;
    const auto &indices = resource::bunny_indices;
    ASSERT_EQ(points.size(), 453u);
    // 2706 indices make 902 triangles. In a closed mesh each edge is shared by two of them, giving
    // 902 * 3 / 2 = 1353 edges, and 453 - 1353 + 902 = 2 is the Euler number of a sphere-like
    // surface.
    ASSERT_EQ(indices.size(), 2706u);
    std::set<unsigned int> used(indices.begin(), indices.end());
    EXPECT_EQ(used.size(), 453u);
    // 453 different unsigned values with 452 as the largest must be exactly 0 to 452: each vertex
    // is used and no index is out of range.
    EXPECT_EQ(*used.rbegin(), 452u);
    EXPECT_FLOAT_EQ(points[0][0], -0.334392f);
    EXPECT_FLOAT_EQ(points[0][1], -0.062259f);
    EXPECT_FLOAT_EQ(points[0][2], 0.133007f);
    EXPECT_FLOAT_EQ(points[2][2], 0.343811f);
    EXPECT_EQ(std::vector<unsigned int>(indices.begin(), indices.begin() + 9),
              (std::vector<unsigned int>{126, 134, 133, 342, 138, 134, 133, 134, 138}));
    EXPECT_EQ(std::vector<unsigned int>(indices.end() - 3, indices.end()), (std::vector<unsigned int>{452, 450, 449}));
    // The bounds start far outside the mesh and the wrong way round, so the first point replaces
    // both.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const auto &p : points)
        for (int k = 0; k < 3; ++k)
            lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    EXPECT_NEAR(lo[0], -0.459, 0.01);
    EXPECT_NEAR(hi[0], 0.467, 0.01);
    EXPECT_NEAR(lo[1], -1.016, 0.01);
    EXPECT_NEAR(hi[1], 0.959, 0.01);
    EXPECT_NEAR(lo[2], -0.667, 0.01);
    EXPECT_NEAR(hi[2], 0.777, 0.01);
}
