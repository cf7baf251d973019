// The point colouring commands and the mesh colourings of the forest displays.

#include "viewer/glviewer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/renderer/texture_manager.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/progress.h>
#include <tavmar/util/resource.h>

namespace tq {

namespace {

// Looks at the name alone. A property of another type also counts, so callers still test what the
// typed lookup returns.
bool hasVertexProperty(const PointCloud &cloud, const std::string &name) {
    const std::vector<std::string> names = cloud.vertex_properties();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Smallest and largest finite value; false when there is none (no data, NaN in a raster, takes no part).
bool finiteRange(const std::vector<float> &values, float &min, float &max) {
    bool found = false;
    for (const float value : values) {
        if (!std::isfinite(value))
            continue;
        // The first finite value starts both ends, so the caller's min and max are not read and
        // stay untouched when nothing is finite. The values NaN, 3, 1 give 1 to 3.
        min = found ? std::min(min, value) : value;
        max = found ? std::max(max, value) : value;
        found = true;
    }
    return found;
}

// Smallest and largest finite value of the live points, in double (GPS times of 2.2e8 s lie 16 s apart as
// floats); false when there is none.
template <class T> bool finiteRange(const PointCloud &cloud, const std::vector<T> &values, double &min, double &max) {
    const auto deleted = get_property(cloud, prop::deleted);
    // The deletion marks matter only while deleted points are still stored, so they are looked up
    // only when the cloud has garbage.
    const bool check_deleted = cloud.has_garbage() && deleted;
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double value = static_cast<double>(values[i]);
        // The position in the value array is the vertex index, which is why the mark can be read
        // with i.
        if (!std::isfinite(value) || (check_deleted && deleted[PointCloud::Vertex(static_cast<int>(i))]))
            continue;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // The ends start crossed, at plus and minus infinity, and remain so if no value took part. The
    // outputs are then left as they were.
    if (low > high)
        return false;
    min = low;
    max = high;
    return true;
}

// The range of a float or double vertex property.
bool fieldRange(const PointCloud &cloud, const std::string &name, double &min, double &max) {
    // Lookups are by exact type, so both are tried. A property of any other type, such as a 16-bit
    // one, has no range here.
    if (const auto values = cloud.get_vertex_property<float>(name))
        return finiteRange(cloud, values.vector(), min, max);
    if (const auto values = cloud.get_vertex_property<double>(name))
        return finiteRange(cloud, values.vector(), min, max);
    return false;
}

void switchToScalar(Renderer *renderer, const std::string &name, const Texture *texture) {
    for (PointsDrawable *drawable : renderer->points_drawables()) {
        // The texture may be null while the widget has no context; the caller then records the
        // drawable as waiting.
        drawable->set_scalar_coloring(State::VERTEX, name, texture, 0.0f, 0.0f);
        drawable->update();
    }
}

// Ranks map onto the categories of the texture in every cloud alike, whatever ranks a cloud holds.
void switchToRanks(Renderer *renderer, const std::string &name, const Texture *texture, int categories) {
    for (PointsDrawable *drawable : renderer->points_drawables()) {
        drawable->set_scalar_coloring(State::VERTEX, name, texture, 0.0f, 0.0f);
        // With five categories the range is 0 to 4, so rank 2 gets the middle colour even in a
        // cloud that holds only ranks 2 and 3. A range taken from that cloud's own values would
        // shift its colours.
        drawable->set_fixed_scalar_range(0.0f, static_cast<float>(categories - 1));
        drawable->update();
    }
}

// The drawables the colourings give a colour-map texture: points and triangles.
std::vector<Drawable *> colouredDrawables(const Renderer &renderer) {
    // Line drawables such as the box outline are left out, as they are coloured uniformly.
    std::vector<Drawable *> drawables(renderer.points_drawables().begin(), renderer.points_drawables().end());
    drawables.insert(drawables.end(), renderer.triangles_drawables().begin(), renderer.triangles_drawables().end());
    return drawables;
}

// Height above the datum: z plus the z of the cloud's translation, summed in double.
void fillHeights(PointCloud *cloud) {
    Vec3d translation;
    translation_of(*cloud, translation);
    auto heights = cloud->add_vertex_property<float>(prop::height.name, 0.0f);
    const std::vector<Vec3f> &points = cloud->points();
    // A z of 12.25 with a translation of 1000 gives 1012.25; the rounding to float happens once,
    // after the sum.
    for (const PointCloud::Vertex v : cloud->vertices())
        heights[v] = static_cast<float>(static_cast<double>(points[v.idx()].z) + translation.z);
}

} // namespace

std::string GLViewer::colormapFile(const std::string &name) {
    return resource::directory() + "/colormaps/" + name + ".png";
}

void GLViewer::reportProgress(std::size_t percent) const {
    if (progress_ != nullptr)
        progress_->notify(percent, false);
}

const Texture *GLViewer::makeTexture(const TextureSource &source) const {
    // An empty colour map name selects the category texture. Nearest filtering keeps each category
    // a flat colour, while linear filtering blends along a colour map.
    const Texture *texture =
        source.colormap.empty()
            ? TextureManager::request(source.categories, 8, Texture::CLAMP_TO_EDGE, Texture::NEAREST)
            : TextureManager::request(colormapFile(source.colormap), Texture::CLAMP_TO_EDGE, Texture::LINEAR);
    // Noted by address, so that releaseTextures can turn the pointer back into a request. The map
    // is mutable because this method is const.
    if (texture != nullptr)
        texture_sources_[texture] = source;
    return texture;
}

const Texture *GLViewer::requestTexture(const TextureSource &source, bool &deferred) {
    // Callers read both results: a texture is ready to use, null with deferred set means carry on
    // and wait, and null without it is a failure.
    deferred = false;
    if (makeContextCurrent()) {
        const Texture *texture = makeTexture(source);
        // No context is current after this call. Code that runs with the context current, such as
        // resolvePendingTextures, calls makeTexture directly instead.
        doneCurrent();
        return texture;
    }
    // A colour map that is not there fails now, as it would with a context.
    deferred = !source.colormap.empty() ? file_system::is_file(colormapFile(source.colormap)) : source.categories > 0;
    return nullptr;
}

void GLViewer::releaseTextures() {
    // Finds what a texture was made from. Null and textures this widget did not request give
    // false, and the places that hold them are left unchanged.
    const auto sourceOf = [this](const Texture *texture, TextureSource &source) {
        const auto found = texture != nullptr ? texture_sources_.find(texture) : texture_sources_.end();
        if (found == texture_sources_.end())
            return false;
        source = found->second;
        return true;
    };
    TextureSource source;
    for (Model *model : models_) {
        Renderer *renderer = model->renderer();
        if (renderer == nullptr)
            continue;
        for (Drawable *drawable : colouredDrawables(*renderer)) {
            if (!sourceOf(drawable->texture(), source))
                continue;
            // Replaces an older waiting entry, since the texture in use belongs to the latest
            // colouring. The drawable keeps its scalar colouring, which resolvePendingTextures
            // checks for.
            pending_drawables_[drawable] = source;
            drawable->set_texture(nullptr);
        }
    }
    const auto releaseLegend = [&](const std::string &title, const Texture *&texture) {
        if (!sourceOf(texture, source))
            return;
        // Legends wait by title, so the shown legend and a stacked one of the same title share one
        // entry.
        pending_legends_[title] = source;
        texture = nullptr;
    };
    releaseLegend(legend_title_, legend_texture_);
    for (LegendEntry &entry : legend_stack_)
        releaseLegend(entry.title, entry.texture);
    releaseLegend(base_legend_.title, base_legend_.texture);
    // Ranks need no waiting entry: their number of categories is enough to make the texture again,
    // and a null texture marks them as waiting.
    for (auto &rank : discrete_ranks_) {
        if (texture_sources_.count(rank.second.texture) > 0)
            rank.second.texture = nullptr;
    }
    // The addresses mean nothing once the cache is freed, and a later texture could be given one
    // of them.
    texture_sources_.clear();
}

void GLViewer::resolvePendingTextures() {
    // A rank made without a context has no entry in the pending maps, so it is recognised by its
    // null texture.
    const bool ranks_waiting = std::any_of(discrete_ranks_.begin(), discrete_ranks_.end(),
                                           [](const auto &rank) { return rank.second.texture == nullptr; });
    if (pending_drawables_.empty() && pending_legends_.empty() && !ranks_waiting)
        return;
    for (Model *model : models_) {
        Renderer *renderer = model->renderer();
        if (renderer == nullptr)
            continue;
        // The search goes from the live drawables to the map, never the other way, so a key in the
        // map is compared but not followed.
        for (Drawable *drawable : colouredDrawables(*renderer)) {
            const auto pending = pending_drawables_.find(drawable);
            // A later colouring without a colour map has replaced the waiting one.
            if (pending == pending_drawables_.end() || drawable->coloring_method() != State::SCALAR_FIELD ||
                drawable->texture() != nullptr)
                continue;
            const Texture *texture = makeTexture(pending->second);
            if (texture == nullptr)
                LOG(ERROR) << "Failed to create texture";
            // A failed request leaves the texture null. The maps are emptied below, so this
            // drawable is not tried again until it is recoloured.
            drawable->set_texture(texture);
        }
    }
    const auto resolveLegend = [this](const std::string &title, const Texture *&texture) {
        const auto pending = pending_legends_.find(title);
        // A legend that has a texture keeps it; only one still waiting under its title is given a
        // new one.
        if (texture == nullptr && pending != pending_legends_.end())
            texture = makeTexture(pending->second);
    };
    resolveLegend(legend_title_, legend_texture_);
    for (LegendEntry &entry : legend_stack_)
        resolveLegend(entry.title, entry.texture);
    resolveLegend(base_legend_.title, base_legend_.texture);
    for (auto &rank : discrete_ranks_) {
        if (rank.second.texture == nullptr)
            rank.second.texture = makeTexture({std::string(), rank.second.categories});
    }
    // Emptied as a whole: what was not matched above belongs to colourings or legends that have
    // been replaced since.
    pending_drawables_.clear();
    pending_legends_.clear();
}

void GLViewer::colorizeContinuous(const std::string &property, const std::string &colormap, const std::string &title) {
    if (models_.empty())
        return;
    reportProgress(5);
    const TextureSource source{colormap, 0};
    bool deferred = false;
    // Requested once for all models and before anything is changed, so a failure leaves the
    // present colouring and legend as they are.
    const Texture *texture = requestTexture(source, deferred);
    if (texture == nullptr && !deferred) {
        LOG(ERROR) << "Failed to create texture";
        return;
    }
    const bool height = property == prop::height.name;
    for (Model *model : models_) {
        auto *cloud = dynamic_cast<PointCloud *>(model);
        if (height) {
            if (cloud == nullptr)
                continue;
            // Height is the one field that can be derived here, from the points themselves.
            // Heights already stored are kept and not computed again.
            if (!hasVertexProperty(*cloud, property)) {
                fillHeights(cloud);
                reportProgress(45);
            }
            reportProgress(50);
        } else {
            reportProgress(30);
        }
        switchToScalar(model->renderer(), property, texture);
        // Each drawable gets its own entry, because the GL set-up hands out the textures drawable
        // by drawable.
        if (deferred) {
            for (PointsDrawable *drawable : model->renderer()->points_drawables())
                pending_drawables_[drawable] = source;
        }
    }
    legend_texture_ = texture;
    legend_title_ = title;
    if (deferred)
        pending_legends_[title] = source;
    // The categories, the property and the title must be set before the refresh, which returns
    // early unless they describe a continuous point legend.
    legend_categories_.clear();
    point_legend_property_ = property;
    point_legend_title_ = title;
    refreshPointLegendRange();
    reportProgress(100);
    update();
}

void GLViewer::refreshPointLegendRange() {
    // Another legend may have taken the place of the point legend; its range must not be
    // overwritten when the current model changes.
    if (point_legend_property_.empty() || legend_title_ != point_legend_title_ || !legend_categories_.empty())
        return;
    // The legend shows the range that colours the current model's points; when the current model has none,
    // the range of the last cloud that has one.
    double min = 0.0;
    double max = 0.0;
    bool found = false;
    // Without a current model, or with a mesh as the current one, the cast gives null and the
    // search below decides.
    if (const auto *current = dynamic_cast<const PointCloud *>(currentModel()))
        found = fieldRange(*current, point_legend_property_, min, max);
    // Runs from the last model added to the first and stops at the first range found.
    for (auto model = models_.rbegin(); model != models_.rend() && !found; ++model) {
        if (const auto *cloud = dynamic_cast<const PointCloud *>(*model))
            found = fieldRange(*cloud, point_legend_property_, min, max);
    }
    // A range of 0 to 0 stands for none found.
    legend_min_ = found ? min : 0.0;
    legend_max_ = found ? max : 0.0;
}

void GLViewer::colorizePtsByHeight() {
    colorizeContinuous(prop::height.name, "terrain", "Height");
}

void GLViewer::colorizePtsByIntensity() {
    colorizeContinuous(prop::intensity.name, "gist_ncar", "Intensity");
}

void GLViewer::colorizePtsByGPSTime() {
    colorizeContinuous(prop::gpstime.name, "jet", "GPS time");
}

void GLViewer::colorizePtsByClassification() {
    colorizePtsByDiscreteProperty(prop::classification.name, "Classification");
}

void GLViewer::colorizePtsByReturnNumber() {
    colorizePtsByDiscreteProperty(prop::return_number.name, "Return number");
}

void GLViewer::colorizePtsByNumberOfReturns() {
    colorizePtsByDiscreteProperty(prop::number_of_returns.name, "Number of returns");
}

// Colours by rank instead of by value, so that sparse codes get evenly spread colours. A first
// pass marks the values present in all clouds, the marks are numbered in ascending order, and a
// second pass writes each point's rank into a float property that the drawables are coloured by.
void GLViewer::colorizePtsByDiscreteProperty(const std::string &property, const std::string &title) {
    if (models_.empty())
        return;
    // Cuts off the two characters of the prefix, so "v:word" becomes "v:_rank_word". The min keeps
    // substr from throwing on a shorter name.
    const std::string rank_name = "v:_rank_" + property.substr(std::min<std::size_t>(2, property.size()));
    std::vector<PointCloud *> clouds;
    for (Model *model : models_) {
        auto *cloud = dynamic_cast<PointCloud *>(model);
        // Clouds without the property are left out and keep their present colouring.
        if (cloud != nullptr && hasVertexProperty(*cloud, property))
            clouds.push_back(cloud);
    }

    DiscreteRank rank;
    const auto cached = discrete_ranks_.find(property);
    // The cache counts only if each of these clouds already carries its ranks. A cloud added since
    // has none, and its values may be new, so all clouds are counted again.
    const bool usable = cached != discrete_ranks_.end() &&
                        std::all_of(clouds.begin(), clouds.end(),
                                    [&rank_name](const PointCloud *c) { return hasVertexProperty(*c, rank_name); });
    if (usable) {
        rank = cached->second;
        LOG(INFO) << "Discrete rank for '" << title << "' reused from cache.";
        reportProgress(50);
    } else {
        std::uint64_t total = 0;
        for (const PointCloud *cloud : clouds)
            total += cloud->n_vertices();
        // At least 1, so that clouds without points cause no division by zero below.
        total = std::max<std::uint64_t>(total, 1);
        // Gives about fifty reports a pass: a million points make one every 20000.
        const std::uint64_t step = std::max<std::uint64_t>(total / 50, 1);
        reportProgress(2);

        // One mark for each value a 16-bit number can take, so the value itself is a valid index.
        std::vector<unsigned char> present(65536, 0);
        std::uint64_t done = 0;
        for (const PointCloud *cloud : clouds) {
            const auto values = cloud->get_vertex_property<unsigned short>(property);
            if (!values)
                continue;
            for (const PointCloud::Vertex v : cloud->vertices()) {
                present[values[v]] = 1;
                // This pass covers 2 to 45 percent; halfway through, integer division gives 2 + 21
                // = 23.
                if (++done % step == 0)
                    reportProgress(static_cast<std::size_t>(2 + 43 * done / total));
            }
        }
        std::vector<float> ranks(65536, 0.0f);
        for (std::size_t value = 0; value < present.size(); ++value) {
            // If 2, 5 and 9 are present, they get the ranks 0, 1 and 2, and rank.values maps the
            // ranks back to the values for the legend.
            if (present[value]) {
                ranks[value] = static_cast<float>(rank.values.size());
                rank.values.push_back(static_cast<unsigned short>(value));
            }
        }
        rank.categories = static_cast<int>(rank.values.size());
        if (rank.categories == 0)
            return;
        bool deferred = false;
        // The texture depends on the count, so it is requested after the first pass, but before
        // the clouds are written to: a failure leaves their old ranks and colours in place.
        rank.texture = requestTexture({std::string(), rank.categories}, deferred);
        if (rank.texture == nullptr && !deferred) {
            LOG(ERROR) << "Failed to create texture";
            return;
        }
        // At least one value is present here, so front and back exist; the ascending order makes
        // them the smallest and the largest.
        rank.min = static_cast<float>(rank.values.front());
        rank.max = static_cast<float>(rank.values.back());

        done = 0;
        for (PointCloud *cloud : clouds) {
            const auto values = cloud->get_vertex_property<unsigned short>(property);
            if (!values)
                continue;
            // Ranks from an earlier count may number the values differently, so the old property
            // is dropped and not reused.
            cloud->remove_vertex_property(rank_name);
            auto ranked = cloud->add_vertex_property<float>(rank_name, 0.0f);
            for (const PointCloud::Vertex v : cloud->vertices()) {
                ranked[v] = ranks[values[v]];
                if (++done % step == 0)
                    reportProgress(static_cast<std::size_t>(45 + 45 * done / total));
            }
        }
        // Stored even while the texture is null; the GL set-up then fills it in.
        discrete_ranks_[property] = rank;
        reportProgress(90);
        LOG(INFO) << "Discrete rank computed and cached for '" << title << "' (" << rank.categories << " categories).";
    }

    const TextureSource source{std::string(), rank.categories};
    for (PointCloud *cloud : clouds) {
        switchToRanks(cloud->renderer(), rank_name, rank.texture, rank.categories);
        // The null texture is tested instead of a deferred flag, because a rank taken from the
        // cache can still be waiting too.
        if (rank.texture == nullptr) {
            for (PointsDrawable *drawable : cloud->renderer()->points_drawables())
                pending_drawables_[drawable] = source;
        }
    }
    if (rank.texture == nullptr)
        pending_legends_[title] = source;
    legend_texture_ = rank.texture;
    // The legend carries the values themselves, such as 2 to 9, while the drawables are coloured
    // over the ranks, such as 0 to 2.
    legend_min_ = rank.min;
    legend_max_ = rank.max;
    legend_title_ = title;
    legend_categories_ = rank.values;
    // Without a property, refreshPointLegendRange leaves this legend alone when the current model
    // changes.
    point_legend_property_.clear();
    reportProgress(100);
    update();
}

void GLViewer::colorizePtsByRGB() {
    if (models_.empty())
        return;
    reportProgress(10);
    for (Model *model : models_) {
        for (PointsDrawable *drawable : model->renderer()->points_drawables()) {
            // An entry may still wait for this drawable. It does no harm, as
            // resolvePendingTextures passes over drawables that are no longer coloured by a scalar
            // field.
            drawable->set_property_coloring(State::VERTEX, prop::color.name);
            drawable->update();
        }
    }
    clearShownLegend();
    reportProgress(100);
    update();
}

void GLViewer::setUniformColor(const Vec4f &color) {
    // Kept even when no model is shown, so uniformColor() returns the latest choice.
    uniform_color_ = color;
    update();
    if (models_.empty())
        return;
    reportProgress(10);
    for (Model *model : models_) {
        for (PointsDrawable *drawable : model->renderer()->points_drawables()) {
            drawable->set_uniform_coloring(color);
            drawable->update();
        }
    }
    clearShownLegend();
    reportProgress(100);
    update();
}

// Ends the shown legend only: the stack of legends and the switch that shows the legend are not
// touched.
void GLViewer::clearShownLegend() {
    legend_title_.clear();
    legend_texture_ = nullptr;
    legend_categories_.clear();
    point_legend_property_.clear();
}

// The mesh must have a renderer, which both callers check. An empty legend name colours the mesh
// without pushing a legend.
bool GLViewer::colorizeMesh(SurfaceMesh *mesh, const std::string &property, const std::string &colormap,
                            const std::string &legend, float min, float max) {
    const TextureSource source{colormap, 0};
    bool deferred = false;
    const Texture *texture = requestTexture(source, deferred);
    if (texture == nullptr && !deferred) {
        LOG(ERROR) << "Failed to create texture";
        return false;
    }
    for (TrianglesDrawable *drawable : mesh->renderer()->triangles_drawables()) {
        drawable->set_scalar_coloring(State::VERTEX, property, texture, 0.0f, 0.0f);
        drawable->update();
        if (deferred)
            pending_drawables_[drawable] = source;
    }
    if (!legend.empty()) {
        pushLegend(legend, texture, min, max);
        // The legend waits separately from the drawables, since its texture is looked up by title.
        if (deferred)
            pending_legends_[legend] = source;
    }
    return true;
}

void GLViewer::colorizeMeshByHeight(SurfaceMesh *mesh, bool legend) {
    if (mesh == nullptr || mesh->renderer() == nullptr)
        return;
    float min = 0.0f;
    float max = 0.0f;
    const auto heights = get_property(*mesh, prop::height);
    // A legend needs stored heights with at least one finite value. Without one the mesh is still
    // coloured, but no legend is pushed.
    const bool ranged = legend && heights && finiteRange(heights.vector(), min, max);
    const std::string title = withHeightUnit("Height");
    // After a change of unit from "m" to "ft" the title differs, so "Height (m)" is taken off
    // before "Height (ft)" is pushed and the stack never shows both.
    if (ranged && title != height_legend_title_) {
        removeLegend(height_legend_title_);
        height_legend_title_ = title;
    }
    if (colorizeMesh(mesh, prop::height.name, "terrain", ranged ? title : std::string(), min, max))
        update();
}

void GLViewer::colorizeMeshBySlope(SurfaceMesh *mesh, float min, float max) {
    if (mesh == nullptr || mesh->renderer() == nullptr)
        return;
    // The given range goes to the legend alone; the drawables are not told of it.
    if (colorizeMesh(mesh, prop::slope.name, "viridis", "Slope (deg)", min, max))
        update();
}

} // namespace tq
