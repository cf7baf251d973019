/*
 * Turns tree voxels into vertex lists on the CPU and draws them with a program that shifts each
 * vertex by the lean of its tree. The setters that change the shape go through rebuild, which
 * fills the drawables of the current mode and leaves the upload to their next draw. Leans take a
 * separate path: they are only stored and flagged, and draw sends them to a texture before it
 * binds the program. The two paths meet in the tree index that each vertex carries, so voxels,
 * trees and leans must describe the same trees in the same order. Drawing and releasing need a
 * current context.
 */
#include "voxels/voxel_display.h"

#include <algorithm>
#include <limits>
#include <new>
#include <memory>
#include <utility>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/setting.h>

#include "viewer/glviewer.h"

namespace tq {

namespace {

// Serves both as the key under which the shader manager is asked for the program and as the name
// it is created from.
const char kProgram[] = "voxels/voxels_wind";
constexpr float kCenterPointSize = 6.0f;
// The cubes of "cubes with edges" stay inside their black edges.
constexpr float kMaxEdgedCubeSize = 0.98f;
// A cube takes 36 indices, the most of all modes, so 119304647 voxels still keep the index count
// within 32 bits.
constexpr std::size_t kMaxVoxels = std::numeric_limits<unsigned int>::max() / 36;

// The lower square comes first, then the upper one in the same order, so corner k + 4 lies above
// corner k. The face and edge tables depend on this numbering.
const float kCorners[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                              {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
// Counter-clockwise seen from outside.
const int kFaces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 4, 7, 3}, {1, 2, 6, 5}};
// In the order of kFaces: entry f is the outward normal of face f.
const float kFaceNormals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
// Four edges of the lower square, four of the upper one, then the four uprights.
const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// What one drawable receives; uploaded once, at its next draw.
struct Geometry {
    std::vector<Vec3f> positions;
    // Filled for cubes only; wires and points are drawn unlit and leave it empty. Colours and
    // leans always have one entry per position.
    std::vector<Vec3f> normals;
    std::vector<Vec3f> colors;
    std::vector<Vec2f> leans;
    // Empty for the points, which are drawn straight from the vertex buffer.
    std::vector<unsigned int> indices;
};

// The upload waits for the drawable's next draw, where the viewer's context is current.
void setGeometry(Drawable *drawable, Geometry geometry) {
    // Shared, so that copies of the callback all empty the same geometry. Calling setGeometry
    // again before a draw replaces the callback, and the older geometry is never uploaded.
    auto pending = std::make_shared<Geometry>(std::move(geometry));
    drawable->set_update_func([pending](Model *, Drawable *target) {
        // A later update with nothing pending keeps the buffers already uploaded.
        if (pending->positions.empty())
            return;
        // Moved into a local so that the CPU copy is freed when the callback ends.
        const Geometry geometry = std::move(*pending);
        *pending = Geometry();
        target->update_vertex_buffer(geometry.positions, false);
        if (!geometry.normals.empty())
            target->update_normal_buffer(geometry.normals, false);
        target->update_color_buffer(geometry.colors, false);
        target->update_texcoord_buffer(geometry.leans, false);
        if (geometry.indices.empty())
            target->disable_element_buffer();
        else
            target->update_element_buffer(geometry.indices);
    });
    drawable->update();
}

// Corner 6 of a voxel centred at (1, 1, 1) with half 0.5 is (1.5, 1.5, 1.5).
Vec3f corner(const Vec3f &center, int index, float half) {
    return Vec3f(center.x + half * kCorners[index][0], center.y + half * kCorners[index][1],
                 center.z + half * kCorners[index][2]);
}

} // namespace

// Rounds the number of rows up: 1000 trees with a limit of 4096 give 1000 x 1, and 10000 trees
// give 4096 x 3. No trees give 1 x 1, and a limit below 1 counts as 1. The height is not limited
// here; uploadLeans checks it.
VoxelDisplay::LeanLayout VoxelDisplay::leanLayout(std::size_t trees, int max_width) {
    const std::size_t width = std::max<std::size_t>(1, std::min<std::size_t>(trees, std::max(max_width, 1)));
    LeanLayout layout;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(std::max<std::size_t>(1, (trees + width - 1) / width));
    return layout;
}

VoxelDisplay::VoxelDisplay(GLViewer *viewer) : viewer_(viewer) {}

// The viewer releases the GL objects first; drawables that never met a context free nothing on the GL side.
VoxelDisplay::~VoxelDisplay() {
    // Null after releaseGL or when nothing was ever built, and deleting null does nothing. The
    // lean texture is not freed here, so releaseGL has to come first.
    delete cubes_;
    delete wires_;
    delete centers_;
}

void VoxelDisplay::setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels,
                             const std::vector<PointCloudVoxelizer::TreeInfo> &trees, float voxelSize) {
    voxels_ = voxels;
    trees_ = trees;
    voxel_size_ = voxelSize;
    // The old leans belong to the old trees. An upright tree leans by (0, 0, height), which keeps
    // its full height and moves it nowhere sideways.
    leans_.clear();
    leans_.reserve(trees_.size());
    for (const PointCloudVoxelizer::TreeInfo &tree : trees_)
        leans_.emplace_back(0.0f, 0.0f, tree.height);
    leans_changed_ = true;
    rebuild();
}

void VoxelDisplay::setLeans(const std::vector<Vec<3, float>> &leans) {
    leans_ = leans;
    leans_changed_ = true;
    viewer_->update();
}

void VoxelDisplay::setCubeSize(float fraction) {
    cube_size_ = fraction;
    rebuild();
}

void VoxelDisplay::setMode(int mode) {
    // Only the drawables of the current mode are filled by a rebuild, so those of the new mode may
    // be empty or hold older voxels until it runs.
    mode_ = mode;
    rebuild();
}

void VoxelDisplay::clear() {
    // Empty voxels are enough to make draw return early; the trees and leans stay stored.
    voxels_.clear();
    rebuild();
}

void VoxelDisplay::rebuild() {
    if (!voxels_.empty()) {
        // The three drawables are created and deleted together, so testing one of them answers for
        // all, here and in draw.
        if (cubes_ == nullptr) {
            cubes_ = new TrianglesDrawable("voxel cubes");
            wires_ = new LinesDrawable("voxel wires");
            centers_ = new PointsDrawable("voxel centers");
        }
        // The indices of every voxel must fit 32 bits; voxels whose geometry does not fit in memory are dropped.
        try {
            // Thrown by hand so that too many voxels and a failed allocation end in the same
            // handler.
            if (voxels_.size() > kMaxVoxels)
                throw std::bad_alloc();
            if (mode_ == CUBES || mode_ == CUBES_WITH_EDGES)
                buildCubes();
            if (mode_ == WIRES || mode_ == CUBES_WITH_EDGES)
                buildWires();
            if (mode_ == POINTS)
                buildCenters();
        } catch (const std::bad_alloc &) {
            LOG(ERROR) << "Not enough memory to show " << voxels_.size() << " voxels";
            // Assigning a new vector gives the memory back, which clear() would not do. It follows
            // the log line, which still needs the count.
            voxels_ = std::vector<PointCloudVoxelizer::Voxel>();
        }
    }
    viewer_->update();
}

// The second component is 0 at the base of the tree and 1 at its top: with base 100 and height 20,
// a centre at z = 115 gives 0.75. The lower bound on the height avoids a division by zero for a
// flat tree.
Vec2f VoxelDisplay::leanCoordinate(const PointCloudVoxelizer::Voxel &voxel) const {
    // A voxel of no known tree stays where it is, like a tree's base.
    if (voxel.tree < 0 || static_cast<std::size_t>(voxel.tree) >= trees_.size())
        return Vec2f(static_cast<float>(std::max(voxel.tree, 0)), 0.0f);
    const PointCloudVoxelizer::TreeInfo &tree = trees_[static_cast<std::size_t>(voxel.tree)];
    return Vec2f(static_cast<float>(voxel.tree), (voxel.center.z - tree.base) / std::max(0.001f, tree.height));
}

void VoxelDisplay::buildCubes() {
    // With edges, cube size 1 is cut to 0.98, so voxels of 0.5 get a half edge of 0.245 and the
    // faces do not coincide with the wires.
    const float size = mode_ == CUBES_WITH_EDGES ? std::min(cube_size_, kMaxEdgedCubeSize) : cube_size_;
    const float half = voxel_size_ * 0.5f * size;
    Geometry geometry;
    const std::size_t n = voxels_.size();
    // 24 vertices rather than 8, because each of the 6 faces needs its own normal at its 4
    // corners; 36 indices are 6 faces of 2 triangles. Reserving first brings a memory failure
    // before the loop starts.
    geometry.positions.reserve(24 * n);
    geometry.normals.reserve(24 * n);
    geometry.colors.reserve(24 * n);
    geometry.leans.reserve(24 * n);
    geometry.indices.reserve(36 * n);
    for (const PointCloudVoxelizer::Voxel &voxel : voxels_) {
        // One value for the whole voxel, so all its corners shift alike and the cube keeps its
        // shape.
        const Vec2f lean = leanCoordinate(voxel);
        for (int face = 0; face < 6; ++face) {
            // Read before the four corners are added, so it is the index of the first of them.
            const auto b = static_cast<unsigned int>(geometry.positions.size());
            const Vec3f normal(kFaceNormals[face][0], kFaceNormals[face][1], kFaceNormals[face][2]);
            for (int k = 0; k < 4; ++k) {
                geometry.positions.push_back(corner(voxel.center, kFaces[face][k], half));
                geometry.normals.push_back(normal);
                geometry.colors.push_back(voxel.color);
                geometry.leans.push_back(lean);
            }
            // Splits the quad along the diagonal from its first to its third corner and keeps the
            // winding. For b = 8 the indices are 8, 9, 10 and 8, 10, 11.
            for (unsigned int index : {b, b + 1, b + 2, b, b + 2, b + 3})
                geometry.indices.push_back(index);
        }
    }
    setGeometry(cubes_, std::move(geometry));
}

void VoxelDisplay::buildWires() {
    // Wires span the whole voxel whatever the cube size is.
    const float half = voxel_size_ * 0.5f;
    Geometry geometry;
    const std::size_t n = voxels_.size();
    // Without normals the 8 corners can be shared by the edges; 24 indices are 12 edges of 2 ends.
    geometry.positions.reserve(8 * n);
    geometry.colors.reserve(8 * n);
    geometry.leans.reserve(8 * n);
    geometry.indices.reserve(24 * n);
    for (const PointCloudVoxelizer::Voxel &voxel : voxels_) {
        const Vec2f lean = leanCoordinate(voxel);
        const auto b = static_cast<unsigned int>(geometry.positions.size());
        for (int k = 0; k < 8; ++k) {
            geometry.positions.push_back(corner(voxel.center, k, half));
            geometry.colors.push_back(voxel.color);
            geometry.leans.push_back(lean);
        }
        for (const int *edge : kEdges) {
            geometry.indices.push_back(b + static_cast<unsigned int>(edge[0]));
            geometry.indices.push_back(b + static_cast<unsigned int>(edge[1]));
        }
    }
    setGeometry(wires_, std::move(geometry));
}

void VoxelDisplay::buildCenters() {
    Geometry geometry;
    geometry.positions.reserve(voxels_.size());
    geometry.colors.reserve(voxels_.size());
    geometry.leans.reserve(voxels_.size());
    for (const PointCloudVoxelizer::Voxel &voxel : voxels_) {
        geometry.positions.push_back(voxel.center);
        geometry.colors.push_back(voxel.color);
        geometry.leans.push_back(leanCoordinate(voxel));
    }
    setGeometry(centers_, std::move(geometry));
}

bool VoxelDisplay::uploadLeans() {
    // True at the first draw and again after releaseGL.
    if (lean_texture_ == 0) {
        glGenTextures(1, &lean_texture_);
        glBindTexture(GL_TEXTURE_2D, lean_texture_);
        // A texel belongs to one tree, so filtering must not mix neighbours. The default minifying
        // filter would also need mipmaps, which are never created.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The new texture is empty, so the leans must go up even if they have not changed since
        // the last upload.
        leans_changed_ = true;
    }
    if (max_texture_width_ == 0)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_width_);
    // More trees than one row holds wrap onto further rows; the program finds tree i at (i % width, i / width).
    const LeanLayout layout = leanLayout(leans_.size(), max_texture_width_);
    if (layout.height > std::max(max_texture_width_, 1)) {
        // This runs at every draw; the flag limits the message to one.
        if (!too_many_trees_reported_)
            LOG(ERROR) << "Too many trees for the lean texture: " << leans_.size();
        too_many_trees_reported_ = true;
        return false;
    }
    if (!leans_changed_)
        return true;
    // The upload reads the full rectangle, so the unused end of the last row must exist too: 10000
    // trees in 4096 x 3 leave 2288 zero texels.
    std::vector<float> texels(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height) * 3,
                              0.0f);
    for (std::size_t i = 0; i < leans_.size(); ++i)
        std::copy(leans_[i].data(), leans_[i].data() + 3, texels.begin() + static_cast<std::ptrdiff_t>(3 * i));
    glBindTexture(GL_TEXTURE_2D, lean_texture_);
    // Rows of three floats per texel are multiples of 4 bytes, so this alignment adds no padding.
    // It is set here because the value is context state that other code may have changed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A wind step with the same number of trees overwrites the existing storage; new storage is
    // allocated only when the layout differs.
    if (layout.width == allocated_.width && layout.height == allocated_.height) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, layout.width, layout.height, GL_RGB, GL_FLOAT, texels.data());
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB32F, layout.width, layout.height, 0, GL_RGB, GL_FLOAT, texels.data());
        allocated_ = layout;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    leans_changed_ = false;
    return true;
}

void VoxelDisplay::draw(const Camera *camera) {
    if (voxels_.empty() || cubes_ == nullptr)
        return;
    ShaderProgram *program = ShaderManager::get_program(kProgram);
    if (program == nullptr) {
        const std::vector<ShaderProgram::Attribute> attributes = {{ShaderProgram::POSITION, "vtx_position"},
                                                                  {ShaderProgram::COLOR, "vtx_color"},
                                                                  {ShaderProgram::NORMAL, "vtx_normal"},
                                                                  {ShaderProgram::TEXCOORD, "vtx_texcoord"}};
        program = ShaderManager::create_program_from_files(kProgram, attributes, {}, false);
        if (program == nullptr)
            return;
    }
    // Comes before the program is bound, so returning here leaves no program bound.
    if (!uploadLeans())
        return;

    program->bind();
    const Mat4f mvp = camera->modelViewProjectionMatrix();
    // The light setting is in camera coordinates; the inverse model-view matrix takes it to world
    // coordinates.
    const Vec4f light = inverse(camera->modelViewMatrix()) * setting::light_position;
    program->set_uniform("MVP", static_cast<const void *>(mvp.data()));
    program->set_uniform("wLightPos", static_cast<const void *>(light.data()));
    program->bind_texture("leans", lean_texture_, 0, GL_TEXTURE_2D);
    if (mode_ == CUBES || mode_ == CUBES_WITH_EDGES) {
        program->set_uniform("lighting", 1);
        program->set_uniform("per_vertex_color", 1);
        cubes_->gl_draw();
    }
    // For cubes with edges this runs after the cubes. The uniforms are set again because the
    // program keeps the values of the cube pass.
    if (mode_ == WIRES || mode_ == CUBES_WITH_EDGES) {
        const Vec4f black(0.0f, 0.0f, 0.0f, 1.0f);
        program->set_uniform("lighting", 0);
        program->set_uniform("per_vertex_color", mode_ == WIRES ? 1 : 0);
        program->set_uniform("default_color", static_cast<const void *>(black.data()));
        wires_->gl_draw();
    }
    if (mode_ == POINTS) {
        program->set_uniform("lighting", 0);
        program->set_uniform("per_vertex_color", 1);
        glPointSize(kCenterPointSize);
        centers_->gl_draw();
    }
    program->release_texture(GL_TEXTURE_2D);
    program->release();
}

void VoxelDisplay::releaseGL() {
    delete cubes_;
    delete wires_;
    delete centers_;
    // With null pointers draw does nothing and the next rebuild creates new drawables. The voxels
    // are kept, but they show again only after such a rebuild.
    cubes_ = nullptr;
    wires_ = nullptr;
    centers_ = nullptr;
    if (lean_texture_ != 0)
        glDeleteTextures(1, &lean_texture_);
    lean_texture_ = 0;
    // leanLayout never returns 0 x 0, so the next upload is certain to allocate storage for the
    // new texture.
    allocated_ = LeanLayout{0, 0};
}

} // namespace tq
