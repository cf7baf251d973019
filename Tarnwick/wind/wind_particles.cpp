/*
 * Simulates and draws the streak particles of the air flow. The setters and advance change CPU
 * state, collect wind time and ask for repaints, while draw does the GPU work. It prepares the
 * field and programs, reseeds the particle buffer when the count or grid has changed, refreshes
 * the shelter texture, runs the sub-steps and finally draws the streaks. Plain members carry
 * requests between the two sides: an allocatedCount of 0 asks for new particles, shelterDirty asks
 * for a new map, and pendingSeconds holds time not yet simulated.
 */
#include "wind/wind_particles.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>
#include <utility>

#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/opengl.h>
#include <tavmar/renderer/shader_manager.h>
#include <tavmar/renderer/shader_program.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>

#include "viewer/glviewer.h"
#include "wind/wind_gl.h"

namespace tq {

namespace {

// Matches the cap in wind_gl::setWindUniforms, which passes on no more than 8 fronts.
constexpr int kMaxFronts = 8;
constexpr int kShelterSize = 64;
constexpr float kMaxStreakSpeed = 40.0f;
// Particles seeded per buffer upload, so that seeding never holds the whole buffer in memory.
constexpr int kSeedChunk = 65536;
constexpr float kPi = 3.14159265358979f;

} // namespace

WindParticles::WindParticles(GLViewer *owner) : viewer(owner) {}

// Defined here, where ShaderProgram is a complete type, as unique_ptr needs in order to delete it.
// The buffer, vertex array and texture names are freed by releaseGL, not here.
WindParticles::~WindParticles() = default;

void WindParticles::repaint() {
    if (viewer != nullptr)
        viewer->update();
}

void WindParticles::setVoxels(const std::vector<PointCloudVoxelizer::Voxel> &voxels,
                              const std::vector<PointCloudVoxelizer::TreeInfo> &newTrees, float voxelSize) {
    field.setVoxels(voxels, newTrees, voxelSize);
    trees = newTrees;
    exposures.assign(trees.size(), 1.0f);
    // Makes the next draw see a count mismatch and seed the particles over the new bounds.
    allocatedCount = 0;
    shelterDirty = true;
}

void WindParticles::clear() {
    field.clear();
    trees.clear();
    repaint();
}

void WindParticles::advance(const TreeWind &wind, double seconds) {
    options = wind.options;
    meanSpeed = wind.continuous ? static_cast<float>(options.speed) : 0.0f;
    fronts.clear();
    for (std::size_t i = 0; i < wind.fronts.size() && i < kMaxFronts; ++i)
        fronts.push_back(static_cast<float>(wind.fronts[i]));
    exposures.resize(trees.size(), 1.0f);
    // Only a changed exposure marks the shelter map, since rebuilding it visits every tree for
    // each of 4096 texels. Trees beyond the end of wind.trees keep the exposure they had.
    for (std::size_t i = 0; i < trees.size() && i < wind.trees.size(); ++i) {
        const float exposure = static_cast<float>(wind.trees[i].exposure);
        if (exposure != exposures[i]) {
            exposures[i] = exposure;
            shelterDirty = true;
        }
    }
    // Time keeps adding up while nothing is drawn; subSteps later cuts it to 0.2 s.
    if (std::isfinite(seconds) && seconds > 0.0)
        pendingSeconds += seconds;
    if (flowShown || field.model != 0 || field.movingCanopy)
        repaint();
}

void WindParticles::setFlowShown(bool shown) {
    flowShown = shown;
    repaint();
}

void WindParticles::setParticleCount(int count) {
    particleCount = count;
    repaint();
}

void WindParticles::setFailureHandler(std::function<void()> handler) {
    failureHandler_ = std::move(handler);
}

void WindParticles::setStreakLength(float seconds) {
    streakSeconds = seconds;
    repaint();
}

// Cuts the time into steps of 0.05 s and one shorter rest: 0.12 s gives 0.05, 0.05 and 0.02. A
// negative or non-finite time gives no steps, and 3 s is first cut to 0.2 s, which gives four.
std::vector<float> WindParticles::subSteps(double pending) {
    std::vector<float> steps;
    double remaining = std::isfinite(pending) ? std::min(pending, kMaxCatchUpSeconds) : 0.0;
    // Rounding leaves crumbs of a few ulps; they are not a step.
    while (remaining > 1e-9) {
        const double seconds = std::min(kMaxSubStepSeconds, remaining);
        steps.push_back(static_cast<float>(seconds));
        remaining -= seconds;
    }
    return steps;
}

int WindParticles::maxParticles() {
    GLint64 block_bytes = 0;
    // A block limit of 128 MiB, for example, gives 134217728 / 32 = 4194304 particles.
    glGetInteger64v(GL_MAX_SHADER_STORAGE_BLOCK_SIZE, &block_bytes);
    // Two vertices a particle are counted in an int when drawn.
    return static_cast<int>(std::clamp<GLint64>(block_bytes / kParticleBytes, 0, INT_MAX / 2));
}

bool WindParticles::createPrograms() {
    // A failure is remembered, so later draws do not try to compile again.
    if (failed)
        return false;
    if (!program) {
        auto particles = std::make_unique<ShaderProgram>("wind/wind_particles");
        const std::string file = resource::directory() + "/shaders/wind/wind_particles.comp";
        if (!particles->load_shader_from_file(ShaderProgram::COMPUTE, file, "#include") || !particles->link_program()) {
            LOG(ERROR) << "The compute shader of the wind particles is not available";
            failed = true;
            return false;
        }
        program = std::move(particles);
    }
    if (ShaderManager::get_program("wind/wind_lines") != nullptr)
        return true;
    if (ShaderManager::create_program_from_files("wind/wind_lines", {}, {}, false) == nullptr) {
        failed = true;
        return false;
    }
    return true;
}

bool WindParticles::seed(int count) {
    if (particleBuffer == 0)
        glGenBuffers(1, &particleBuffer);
    if (vertexArray == 0)
        glGenVertexArrays(1, &vertexArray);
    // Drains older errors so that the check after glBufferData reports on that allocation alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, particleBuffer);
    glBufferData(GL_SHADER_STORAGE_BUFFER, static_cast<GLsizeiptr>(count) * kParticleBytes, nullptr, GL_DYNAMIC_COPY);
    if (glGetError() != GL_NO_ERROR) {
        glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
        LOG(ERROR) << "Could not allocate the buffer of " << count << " wind particles";
        allocatedCount = 0;
        return false;
    }

    // The fixed seed gives the same particles each time for the same count and bounds.
    std::mt19937 generator(11);
    // Keeps the top 24 of 32 bits, which a float holds exactly, so the result lies in [0, 1) and
    // cannot round up to 1.
    auto uniform = [&generator] { return static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f); };
    const Vec<3, float> &low = field.boundsMin;
    const Vec<3, float> &high = field.boundsMax;
    const float top = field.particleTop();
    std::vector<float> chunk;
    chunk.reserve(static_cast<std::size_t>(std::min(count, kSeedChunk)) * 8);
    for (int first = 0; first < count; first += kSeedChunk) {
        const int last = std::min(count, first + kSeedChunk);
        chunk.clear();
        for (int i = first; i < last; ++i) {
            const float lifetime = 3.0f + 6.0f * uniform();
            const float x = low[0] + uniform() * (high[0] - low[0]);
            const float y = low[1] + uniform() * (high[1] - low[1]);
            const float z = low[2] + uniform() * (top - low[2]);
            // A random starting age spreads out the ends of the lifetimes, 3 to 9 s, so the
            // particles do not all expire together.
            const float age = uniform() * lifetime;
            // These eight floats make up the 32 bytes of kParticleBytes, and their order is the
            // layout the shaders have to read.
            chunk.insert(chunk.end(), {x, y, z, age, 0.0f, 0.0f, 0.0f, lifetime});
        }
        glBufferSubData(GL_SHADER_STORAGE_BUFFER, static_cast<GLintptr>(first) * kParticleBytes,
                        static_cast<GLsizeiptr>(chunk.size() * sizeof(float)), chunk.data());
    }
    glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    allocatedCount = count;
    return true;
}

// Gives each texel the exposure of the tree nearest to its centre, measured in x and y only, so
// that the particle shader can sample shelter by position. Without trees the map stays at 1.
void WindParticles::rebuildShelter() {
    std::vector<float> map(static_cast<std::size_t>(kShelterSize) * kShelterSize, 1.0f);
    const float extent_x = field.boundsMax[0] - field.boundsMin[0];
    const float extent_y = field.boundsMax[1] - field.boundsMin[1];
    for (int j = 0; j < kShelterSize; ++j) {
        const float y = field.boundsMin[1] + (static_cast<float>(j) + 0.5f) / kShelterSize * extent_y;
        for (int i = 0; i < kShelterSize; ++i) {
            const float x = field.boundsMin[0] + (static_cast<float>(i) + 0.5f) / kShelterSize * extent_x;
            float best = 0.0f;
            std::size_t nearest = trees.size();
            for (std::size_t t = 0; t < trees.size(); ++t) {
                const float dx = trees[t].x - x;
                const float dy = trees[t].y - y;
                const float dist2 = dx * dx + dy * dy;
                // A nearest equal to trees.size() means none found yet, so the first tree is taken
                // although best starts at 0. At equal distances the earlier tree stays.
                if (nearest == trees.size() || dist2 < best) {
                    best = dist2;
                    nearest = t;
                }
            }
            if (nearest < exposures.size())
                map[static_cast<std::size_t>(j) * kShelterSize + static_cast<std::size_t>(i)] = exposures[nearest];
        }
    }
    if (shelterTexture == 0) {
        glGenTextures(1, &shelterTexture);
        glBindTexture(GL_TEXTURE_2D, shelterTexture);
        // The default minifying filter expects mipmaps, and without them the texture would be
        // incomplete. Clamping below keeps linear filtering from blending opposite edges of the
        // map.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    } else {
        glBindTexture(GL_TEXTURE_2D, shelterTexture);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, kShelterSize, kShelterSize, 0, GL_RED, GL_FLOAT, map.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    shelterDirty = false;
}

// Turns the direction, in degrees clockwise from +y and naming where the wind comes from, into a
// vector pointing where it blows: 0 gives (0, -1) and 270 gives (1, 0).
WindState WindParticles::windState() const {
    WindState state;
    const float direction = static_cast<float>(options.direction);
    state.windDirection[0] = -std::sin(direction * kPi / 180.0f);
    state.windDirection[1] = -std::cos(direction * kPi / 180.0f);
    state.meanSpeed = meanSpeed;
    state.fronts = fronts;
    state.gustSpeed = static_cast<float>(options.gust_speed);
    state.gustWidth = static_cast<float>(options.gust_width);
    return state;
}

void WindParticles::draw(const Camera *camera) {
    if (trees.empty())
        return;
    if (!flowShown && field.model == 0 && !field.movingCanopy)
        return;
    if (!field.prepare() || !createPrograms()) {
        if (hasFailed() && !failureReported_) {
            // Set before the handler is called, so a draw started from inside it does not report
            // again.
            failureReported_ = true;
            if (failureHandler_)
                failureHandler_();
        }
        return;
    }
    const int most = maxParticles();
    const int wanted = std::min(std::max(particleCount, 0), most);
    // A refused count is not tried again on each draw: if 100000 fails, allocatedCount is 0 and
    // refusedCount_ stays 100000 until another count is wanted or releaseGL resets it.
    if (wanted != allocatedCount && wanted != refusedCount_) {
        if (wanted < particleCount)
            LOG(WARNING) << "The air flow shows " << wanted << " particles, the most a storage buffer holds here";
        refusedCount_ = seed(wanted) ? 0 : wanted;
    }
    if (shelterDirty)
        rebuildShelter();

    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, particleBuffer);
    const WindState state = windState();
    for (const float seconds : subSteps(pendingSeconds)) {
        time += seconds;
        // The field goes first so that the particles ride the velocity of this same sub-step.
        field.step(seconds, state);
        if (allocatedCount > 0)
            moveParticles(seconds, state);
    }
    pendingSeconds = 0.0;
    if (flowShown && allocatedCount > 0 && camera != nullptr)
        drawStreaks(camera);
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, 0);
}

void WindParticles::moveParticles(float seconds, const WindState &state) {
    glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, particleBuffer);
    program->bind();
    program->set_uniform("seconds", seconds);
    program->set_uniform("time", static_cast<float>(time));
    program->set_uniform("boundsMin", static_cast<const void *>(field.boundsMin.data()));
    program->set_uniform("boundsMax", static_cast<const void *>(field.boundsMax.data()));
    program->set_uniform("canopyHeight", field.canopyHeight);
    program->set_uniform("particleTop", field.particleTop());
    program->set_uniform("useField", field.usesField() ? 1 : 0);
    wind_gl::setWindUniforms(program.get(), state);
    program->bind_texture("shelter", shelterTexture, 0, GL_TEXTURE_2D);
    program->bind_texture("canopy", field.solid, 1, GL_TEXTURE_3D);
    program->bind_texture("field", field.velocity[field.current], 2, GL_TEXTURE_3D);
    wind_gl::dispatchItems(static_cast<std::size_t>(allocatedCount), 256);
    // Lets the next sub-step and the streak vertices read the moved particles.
    glMemoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
    // Unit 0 holds a 2D texture and units 1 and 2 hold 3D ones, so both targets have to be
    // released.
    wind_gl::releaseTextureUnits(GL_TEXTURE_3D, 3);
    wind_gl::releaseTextureUnits(GL_TEXTURE_2D, 1);
    program->release();
}

void WindParticles::drawStreaks(const Camera *camera) {
    ShaderProgram *lines = ShaderManager::get_program("wind/wind_lines");
    if (lines == nullptr)
        return;
    lines->bind();
    const Mat4<float> mvp = camera->modelViewProjectionMatrix();
    lines->set_uniform("MVP", static_cast<const void *>(mvp.data()));
    lines->set_uniform("streakSeconds", streakSeconds);
    lines->set_uniform("maxSpeed", kMaxStreakSpeed);
    lines->set_uniform("particleTop", field.particleTop());
    const bool blending = glIsEnabled(GL_BLEND) == GL_TRUE;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // With depth writes off, a translucent streak cannot hide others drawn after it.
    glDepthMask(GL_FALSE);
    glBindVertexArray(vertexArray);
    // Two vertices per particle, with no vertex attributes set up here: the data comes from the
    // storage buffer that draw keeps on binding 0.
    glDrawArrays(GL_LINES, 0, 2 * allocatedCount);
    glBindVertexArray(0);
    glDepthMask(GL_TRUE);
    if (!blending)
        glDisable(GL_BLEND);
    lines->release();
}

// The zeroed names and counts and the dirty flag make the next draw recreate the buffer, vertex
// array and shelter map. failed stays set, so a program that could not be loaded is not retried.
void WindParticles::releaseGL() {
    field.releaseGL();
    program.reset();
    if (particleBuffer != 0)
        glDeleteBuffers(1, &particleBuffer);
    if (vertexArray != 0)
        glDeleteVertexArrays(1, &vertexArray);
    if (shelterTexture != 0)
        glDeleteTextures(1, &shelterTexture);
    particleBuffer = 0;
    vertexArray = 0;
    shelterTexture = 0;
    allocatedCount = 0;
    refusedCount_ = 0;
    shelterDirty = true;
}

} // namespace tq
