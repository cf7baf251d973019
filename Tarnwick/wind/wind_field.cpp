/*
 * Keeps the voxels, trees and grid layout on the CPU and builds the OpenGL textures and buffers of
 * the air field from them. New voxels or a switch of the moving canopy only raise gridDirty;
 * importDirty marks samples that wait for upload. prepare, which needs the context, then loads the
 * programs, rebuilds the grid resources and uploads the import, in that order. releaseGL drops the
 * GL side and raises gridDirty, so that it can be rebuilt from the CPU data.
 */
#include "wind/wind_field.h"

#include <algorithm>
#include <cmath>

#include <tavmar/basic/box.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>

namespace tq {

namespace {

// Horizontal air around the voxels, and the height of the grid in canopy heights.
constexpr float kSideMargin = 10.0f;
constexpr float kHeightFactor = 2.5f;
// The longest axis is kept to at most 1 / kCellShare = 128 cells.
constexpr float kCellShare = 0.0078125f;

// A level-0 3D float texture of the grid's size, clamped at its edges; `data` may be null (zero content).
GLuint createGridTexture(GLint internal_format, GLenum format, GLint filter, int nx, int ny, int nz,
                         const float *data) {
    // Leaves no 3D texture bound on the active unit. Rows of floats are multiples of 4 bytes, so
    // the default unpack alignment fits every nx.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_BASE_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage3D(GL_TEXTURE_3D, 0, internal_format, nx, ny, nz, 0, format, GL_FLOAT, data);
    glBindTexture(GL_TEXTURE_3D, 0);
    return texture;
}

void deleteTexture(unsigned int &texture) {
    if (texture != 0)
        glDeleteTextures(1, &texture);
    // Zero marks the name as free, so a second call deletes nothing.
    texture = 0;
}

void deleteBuffer(unsigned int &buffer) {
    if (buffer != 0)
        glDeleteBuffers(1, &buffer);
    buffer = 0;
}

// Fills a shader storage buffer (created when its name is 0) with `floats`.
void fillStorageBuffer(unsigned int &buffer, const std::vector<float> &floats) {
    if (buffer == 0)
        glGenBuffers(1, &buffer);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, buffer);
    // Allocates a new store under the same name, so the size may differ from the last call.
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(floats.size() * sizeof(float)),
                 floats.empty() ? nullptr : floats.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

} // namespace

// Defined here because the header only declares ShaderProgram, and the unique_ptr members need the
// full type.
WindField::WindField() = default;

WindField::~WindField() = default;

void WindField::setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &newVoxels,
                          const std::vector<PointCloudVoxelizer::TreeInfo> &newTrees, float newVoxelSize) {
    voxels = newVoxels;
    trees = newTrees;
    voxelSize = newVoxelSize;

    GenericBox<3, float> box;
    for (const PointCloudVoxelizer::Voxel &voxel : voxels)
        box.grow(voxel.center);
    Vec<3, float> low(0.0f, 0.0f, 0.0f);
    Vec<3, float> high(0.0f, 0.0f, 0.0f);
    // Without voxels the grid is laid around the origin, about 20 m by 20 m and 2.5 m high.
    if (!voxels.empty()) {
        low = box.min_point();
        high = box.max_point();
    }

    boundsMin = Vec<3, float>(low[0] - kSideMargin, low[1] - kSideMargin, low[2]);
    canopyHeight = std::max(1.0f, high[2] - low[2]);
    const float extent[3] = {high[0] + kSideMargin - boundsMin[0], high[1] + kSideMargin - boundsMin[1],
                             kHeightFactor * canopyHeight};
    const float longest = std::max(extent[0], std::max(extent[1], extent[2]));
    // Voxels of 0.5 m whose centres span 100 by 40 by 20 m give extents of 120, 60 and 50 m. 120 *
    // kCellShare = 0.9375 m exceeds 0.5, so the grid has 128 by 64 by 54 cells. The height is
    // rounded up to whole cells, which puts boundsMax 50.625 m above the bottom.
    cellSize = std::max(voxelSize, longest * kCellShare);
    int *const counts[3] = {&nx, &ny, &nz};
    for (int axis = 0; axis < 3; ++axis) {
        *counts[axis] = std::max(1, static_cast<int>(std::ceil(extent[axis] / cellSize)));
        boundsMax[axis] = boundsMin[axis] + static_cast<float>(*counts[axis]) * cellSize;
    }

    leans.clear();
    for (const PointCloudVoxelizer::TreeInfo &tree : trees)
        leans.emplace_back(0.0f, 0.0f, tree.height);
    treeFlow.clear();
    // The samples are stored per cell of the old grid and do not fit the new one.
    imported.clear();
    importDirty = false;
    gridDirty = true;
}

void WindField::setMovingCanopy(bool moving) {
    if (moving == movingCanopy)
        return;
    movingCanopy = moving;
    // The rebuild also zeroes velocity and pressure, so the air starts again from rest.
    gridDirty = true;
}

void WindField::setFlowModel(int flowModel) {
    model = flowModel;
    if (model == 0)
        treeFlow.clear();
}

void WindField::setLeans(const std::vector<Vec<3, float>> &newLeans) {
    if (&newLeans != &leans)
        leans = newLeans;
}

void WindField::clear() {
    voxels.clear();
    trees.clear();
    treeFlow.clear();
}

// Looks at neither the trees nor the GL state, so it can still be true after clear.
bool WindField::usesField() const {
    if (model == 4)
        return !imported.empty();
    return model >= 1 && model <= 3;
}

float WindField::particleTop() const {
    // A canopy of 20 m in a grid 50 m high gives a layer of 25 m; one of 2 m in a grid of 5 m is
    // cut from 7 to 5.
    return std::min(boundsMax[2], boundsMin[2] + canopyHeight + 5.0f);
}

std::unique_ptr<ShaderProgram> WindField::loadProgram(const std::string &name) {
    auto program = std::make_unique<ShaderProgram>(name);
    const std::string file = resource::directory() + "/shaders/wind/" + name + ".comp";
    if (program->load_shader_from_file(ShaderProgram::COMPUTE, file, "#include") && program->link_program())
        return program;
    program.reset();
    LOG(ERROR) << "The compute shader '" << name << "' is not available";
    return nullptr;
}

bool WindField::prepare() {
    // failed stays set, even through releaseGL, so a missing shader is reported once and not on
    // each call.
    if (failed || trees.empty())
        return false;
    if (!fieldProgram) {
        // All four are tried so that every missing one is reported.
        fieldProgram = loadProgram("wind_field");
        pressureProgram = loadProgram("wind_pressure");
        solidProgram = loadProgram("wind_solid");
        treeFlowProgram = loadProgram("wind_tree_flow");
        if (!fieldProgram || !pressureProgram || !solidProgram || !treeFlowProgram) {
            failed = true;
            return false;
        }
    }
    // Must come before the import, because rebuildResources raises importDirty when there are
    // samples.
    if (gridDirty) {
        rebuildResources();
        gridDirty = false;
    }
    if (importDirty) {
        uploadImport();
        importDirty = false;
    }
    return true;
}

void WindField::rebuildResources() {
    for (unsigned int &texture : velocity)
        deleteTexture(texture);
    for (unsigned int &texture : pressure)
        deleteTexture(texture);
    deleteTexture(divergence);
    deleteTexture(solid);

    const std::size_t cells =
        static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    // Both arrays are at most a few tens of MiB: the grid has about 128 cells on its longest axis.
    std::vector<float> mask(cells, 0.0f);
    for (const PointCloudVoxelizer::Voxel &voxel : voxels) {
        int index[3] = {0, 0, 0};
        const int counts[3] = {nx, ny, nz};
        for (int axis = 0; axis < 3; ++axis) {
            // With boundsMin at -10 and cells of 0.9375 m, x = 0 gives 10.67 and so cell 10. A
            // value that is not finite goes to cell 0, since converting it to int is undefined.
            const float offset = (voxel.center[axis] - boundsMin[axis]) / cellSize;
            index[axis] =
                std::isfinite(offset) ? std::clamp(static_cast<int>(std::max(offset, 0.0f)), 0, counts[axis] - 1) : 0;
        }
        // x runs fastest: cell (10, 5, 2) in a grid of 128 by 64 cells per layer is (2 * 64 + 5) *
        // 128 + 10 = 17034.
        mask[(static_cast<std::size_t>(index[2]) * ny + index[1]) * nx + index[0]] = 1.0f;
    }
    {
        // Four floats per cell serve the velocity textures; the one-channel textures read only the
        // first quarter. Both velocity textures become zero, so current may keep its value. The
        // block frees the array before the buffers are built.
        const std::vector<float> zero(cells * 4, 0.0f);
        for (unsigned int &texture : velocity)
            texture = createGridTexture(GL_RGBA32F, GL_RGBA, GL_LINEAR, nx, ny, nz, zero.data());
        for (unsigned int &texture : pressure)
            texture = createGridTexture(GL_R32F, GL_RED, GL_NEAREST, nx, ny, nz, zero.data());
        divergence = createGridTexture(GL_R32F, GL_RED, GL_NEAREST, nx, ny, nz, zero.data());
    }
    solid = createGridTexture(GL_R32F, GL_RED, GL_NEAREST, nx, ny, nz, mask.data());

    std::vector<float> floats;
    floats.reserve(voxels.size() * 8);
    for (const PointCloudVoxelizer::Voxel &voxel : voxels) {
        const bool known = voxel.tree >= 0 && static_cast<std::size_t>(voxel.tree) < trees.size();
        const float base = known ? trees[static_cast<std::size_t>(voxel.tree)].base : voxel.center[2];
        const float height = known ? trees[static_cast<std::size_t>(voxel.tree)].height : 0.0f;
        // The height within the tree: z = 12 over a base of 2 and a height of 20 gives 0.5. A
        // voxel without a known tree has its own z as base and gets 0.
        const float relative = (voxel.center[2] - base) / std::max(0.001f, height);
        floats.insert(floats.end(), {voxel.center[0], voxel.center[1], voxel.center[2], static_cast<float>(voxel.tree),
                                     relative, 0.0f, 0.0f, 0.0f});
    }
    fillStorageBuffer(voxelBuffer, floats);
    floats.clear();
    for (const PointCloudVoxelizer::TreeInfo &tree : trees)
        floats.insert(floats.end(), {tree.x, tree.y, tree.base, tree.height, tree.radius, 0.0f, 0.0f, 0.0f});
    fillStorageBuffer(treeBuffer, floats);
    const std::vector<float> zero_per_tree(trees.size() * 4, 0.0f);
    fillStorageBuffer(leanBuffer, zero_per_tree);
    fillStorageBuffer(flowBuffer, zero_per_tree);
    // releaseGL deletes the import texture but keeps the samples, so they are uploaded again.
    if (!imported.empty())
        importDirty = true;
}

void WindField::uploadImport() {
    deleteTexture(importTexture);
    const std::size_t cells =
        static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    // glTexImage3D reads cells * 4 floats, so an array of another size must not reach it;
    // importTexture then stays 0.
    if (imported.size() == cells * 4)
        importTexture = createGridTexture(GL_RGBA32F, GL_RGBA, GL_LINEAR, nx, ny, nz, imported.data());
}

void WindField::releaseGL() {
    // With fieldProgram empty, the next prepare loads all four programs again unless failed is
    // set.
    fieldProgram.reset();
    pressureProgram.reset();
    solidProgram.reset();
    treeFlowProgram.reset();
    for (unsigned int &texture : velocity)
        deleteTexture(texture);
    deleteTexture(importTexture);
    for (unsigned int &texture : pressure)
        deleteTexture(texture);
    deleteTexture(divergence);
    deleteTexture(solid);
    deleteBuffer(voxelBuffer);
    deleteBuffer(leanBuffer);
    deleteBuffer(treeBuffer);
    deleteBuffer(flowBuffer);
    // A later prepare rebuilds everything.
    gridDirty = true;
}

} // namespace tq
