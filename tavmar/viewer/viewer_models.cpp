// The viewer's models and drawables: adding, deleting, files, dialogs and framing.

#include <tavmar/viewer/viewer.h>

#include <algorithm>

#include <tavmar/core/graph.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/poly_mesh.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/graph_io.h>
#include <tavmar/fileio/ply_reader_writer.h>
#include <tavmar/fileio/point_cloud_io.h>
#include <tavmar/fileio/point_cloud_io_ptx.h>
#include <tavmar/fileio/poly_mesh_io.h>
#include <tavmar/fileio/surface_mesh_io.h>
#include <tavmar/renderer/camera.h>
#include <tavmar/renderer/drawable_lines.h>
#include <tavmar/renderer/drawable_points.h>
#include <tavmar/renderer/drawable_triangles.h>
#include <tavmar/renderer/manipulator.h>
#include <tavmar/renderer/renderer.h>
#include <tavmar/util/dialog.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/resource.h>

namespace tq {

namespace {

// Merges b into a (nothing for an invalid b).
void merge(Box3f &a, const Box3f &b) {
    if (!b.is_valid())
        return;
    // An empty start box takes b whole, so fit_screen can begin with a default box and merge into
    // it.
    if (!a.is_valid()) {
        a = b;
        return;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        a.min_point()[i] = std::min(a.min_point()[i], b.min_point()[i]);
        a.max_point()[i] = std::max(a.max_point()[i], b.max_point()[i]);
    }
}

// Grows a by the corners of b when b is valid.
void grow_by(Box3f &a, const Box3f &b) {
    if (!b.is_valid())
        return;
    a.grow(b.min_point());
    a.grow(b.max_point());
}

} // namespace

// The one place that turns m_modelIdx into a pointer with a range check. It gives null for -1 and
// for an index beyond the end of the list, so callers need to test only the pointer.
Model *Viewer::current_model() const {
    if (m_modelIdx >= 0 && m_modelIdx < static_cast<int>(m_models.size()))
        return m_models[m_modelIdx];
    return nullptr;
}

// Picks the loader from the extension and hands the result to the other overload. A file whose
// name is already in the list is not loaded again; its existing model is returned, so callers see
// success.
Model *Viewer::add_model(const std::string &file_name, bool create_default_drawables) {
    const std::string name = file_system::convert_to_native_style(file_name);
    for (Model *model : m_models) {
        if (model->name() == name) {
            LOG(WARNING) << "Model has already been added to the viewer: " << name;
            return model;
        }
    }

    const std::string ext = file_system::extension(name, true);
    Model *model = nullptr;
    // A PLY file can hold several kinds of model, so its contents decide: faces make it a surface
    // mesh, else edges make it a graph, else it reaches the point cloud loader at the end. The
    // face test must come first, since a mesh file may list edges too.
    if (ext == "ply" && io::PlyReader::num_instances(name, "face") > 0)
        model = SurfaceMeshIO::load(name);
    else if (ext == "obj" || ext == "off" || ext == "stl" || ext == "sm" || ext == "geojson" || ext == "trilist")
        model = SurfaceMeshIO::load(name);
    else if (ext == "ply" && io::PlyReader::num_instances(name, "edge") > 0)
        model = GraphIO::load(name);
    else if (ext == "plm" || ext == "pm" || ext == "mesh")
        model = PolyMeshIO::load(name);
    else if (ext == "ptx") {
        // One file can yield several clouds, each added as its own model as soon as it is read.
        // The last one is returned, or null when the reader gives none.
        io::PointCloudIO_ptx reader(name);
        Model *last = nullptr;
        while (PointCloud *scan = reader.load_next()) {
            last = add_model(scan, create_default_drawables);
            update();
        }
        return last;
    } else
        model = PointCloudIO::load(name);

    if (!model)
        return nullptr;
    // This stored name is what the duplicate test above compares, so it must be the converted one.
    model->set_name(name);
    return add_model(model, create_default_drawables);
}

// Refuses null and a pointer already in the list; a second entry would make delete_scene free the
// same model twice. On success the viewer owns the model, and the new model becomes the current
// one.
Model *Viewer::add_model(Model *model, bool create_default_drawables) {
    if (!model) {
        LOG(WARNING) << "Model is NULL.";
        return nullptr;
    }
    if (std::find(m_models.begin(), m_models.end(), model) != m_models.end()) {
        LOG(WARNING) << "Model has already been added to the viewer: " << model->name();
        return nullptr;
    }
    // The pointer is not kept here: the renderer is reached through model->renderer(), and
    // destroy_model frees it that way.
    new Renderer(model, create_default_drawables);

    const int previous = m_modelIdx;
    m_models.push_back(model);
    m_modelIdx = static_cast<int>(m_models.size()) - 1;
    if (m_modelIdx != previous && m_modelIdx >= 0)
        LOG(INFO) << "Current model: " << m_modelIdx << ", " << model->name();
    return model;
}

// Frees a model that the viewer holds and makes the last remaining one current. A pointer not in
// the list is refused and not freed.
bool Viewer::delete_model(Model *model) {
    if (!model) {
        LOG(WARNING) << "Model is NULL.";
        return false;
    }
    const auto pos = std::find(m_models.begin(), m_models.end(), model);
    if (pos == m_models.end()) {
        LOG(WARNING) << "No such model: " << model->name();
        return false;
    }

    const int previous = m_modelIdx;
    // Copied because the log line below comes after the model is freed.
    const std::string name = model->name();
    destroy_model(model);
    m_models.erase(pos);

    // Gives -1 when the list is now empty, which current_model() turns into null.
    m_modelIdx = static_cast<int>(m_models.size()) - 1;
    LOG(INFO) << "Model deleted: " << name;
    if (m_modelIdx != previous && m_modelIdx >= 0)
        LOG(INFO) << "Current model: " << m_modelIdx << ", " << m_models[m_modelIdx]->name();
    return true;
}

void Viewer::clear_scene() {
    delete_scene();
}

// Frees the models first, then the drawables that belong to the viewer itself. Each object is
// announced through its removing hook while it still exists.
void Viewer::delete_scene() {
    for (Model *model : m_models)
        destroy_model(model);
    m_models.clear();
    for (Drawable *d : m_drawables) {
        removing_drawable(d);
        delete d;
    }
    m_drawables.clear();
}

void Viewer::removing_model(const Model *) {}

// Tells the subclass, then frees the model with its renderer and manipulator.
void Viewer::destroy_model(Model *model) {
    // The hook must run first, while the subclass can still read the model. The renderer and
    // manipulator go next because they are reached through the model; deleting null is harmless
    // when it has none.
    removing_model(model);
    delete model->renderer();
    delete model->manipulator();
    delete model;
}

void Viewer::removing_drawable(const Drawable *) {}

// On success the viewer owns the drawable and frees it in delete_drawable or delete_scene. A
// refused drawable stays with the caller.
bool Viewer::add_drawable(Drawable *drawable) {
    if (!drawable) {
        LOG(WARNING) << "Drawable is NULL.";
        return false;
    }
    if (std::find(m_drawables.begin(), m_drawables.end(), drawable) != m_drawables.end()) {
        LOG(WARNING) << "Drawable has already been added to the viewer.";
        return false;
    }
    m_drawables.push_back(drawable);
    return true;
}

bool Viewer::delete_drawable(Drawable *drawable) {
    if (!drawable) {
        LOG(WARNING) << "Drawable is NULL";
        return false;
    }
    const auto pos = std::find(m_drawables.begin(), m_drawables.end(), drawable);
    if (pos == m_drawables.end()) {
        LOG(WARNING) << "No such drawable: " << drawable->name();
        return false;
    }
    // The hook runs while the drawable is alive and still in the list; the entry goes before the
    // object is freed.
    removing_drawable(drawable);
    m_drawables.erase(pos);
    delete drawable;
    return true;
}

// Files that fail to load are skipped, and one success is enough for true. Files already in the
// viewer count too, because add_model returns their existing model.
bool Viewer::drop_event(const std::vector<std::string> &filenames) {
    if (filenames.empty())
        return false;
    int count = 0;
    for (const std::string &file : filenames)
        if (add_model(file, true))
            ++count;
    if (count == 0)
        return false;
    // A file that was already loaded adds nothing, so the last model is made current explicitly.
    m_modelIdx = static_cast<int>(m_models.size()) - 1;
    fit_screen(nullptr);
    return true;
}

// Joins the model's own box with those of its drawables, which may reach beyond the model. Without
// a renderer the model's box is returned alone.
Box3f Viewer::model_box(const Model *model) const {
    Box3f box = model->bounding_box(false);
    if (const Renderer *renderer = model->renderer()) {
        for (const Drawable *d : renderer->points_drawables())
            grow_by(box, d->bounding_box());
        for (const Drawable *d : renderer->lines_drawables())
            grow_by(box, d->bounding_box());
        for (const Drawable *d : renderer->triangles_drawables())
            grow_by(box, d->bounding_box());
    }
    return box;
}

// Frames one model, or with null all models and the viewer's own drawables. The box becomes the
// camera's scene, so framing a single model also changes the scene radius from which the arrow-key
// step is taken. When no box is valid the camera stays as it is.
void Viewer::fit_screen(const Model *model) {
    if (!model && m_models.empty() && m_drawables.empty()) {
        m_camera->showEntireScene();
        return;
    }
    Box3f box;
    if (model) {
        box = model_box(model);
    } else {
        for (const Model *m : m_models)
            merge(box, model_box(m));
        for (const Drawable *d : m_drawables)
            merge(box, d->bounding_box());
    }
    if (!box.is_valid())
        return;
    // The scene box must be set first, since showEntireScene frames whatever scene the camera
    // holds.
    m_camera->setSceneBoundingBox(box.min_point(), box.max_point());
    m_camera->showEntireScene();
    update();
}

bool Viewer::open() {
    // Entries come in pairs, a label and then its patterns; an added format needs both, and a
    // branch in add_model if the point cloud loader should not take it.
    const std::vector<std::string> filters = {"Surface Mesh (*.obj *.ply *.off *.stl *.sm *.geojson *.trilist)",
                                              "*.obj *.ply *.off *.stl *.sm *.geojson *.trilist",
                                              "Point Cloud (*.bin *.ply *.xyz *.bxyz *.las *.laz *.vg *.bvg *.ptx)",
                                              "*.bin *.ply *.xyz *.bxyz *.las *.laz *.vg *.bvg *.ptx",
                                              "Polyhedral Mesh (*.plm *.pm *.mesh)",
                                              "*.plm *.pm *.mesh",
                                              "Graph (*.ply)",
                                              "*.ply",
                                              "All Files (*.*)",
                                              "*"};
    const std::string folder = resource::directory() + "/data/";
    const std::vector<std::string> files = dialog::open("Please choose a file", folder, filters, true);
    if (files.empty())
        return false;
    int count = 0;
    // As with dropped files, one that fails is skipped, and the view is fitted once after the
    // loop, not per file.
    for (const std::string &file : files)
        if (add_model(file, true))
            ++count;
    if (count == 0)
        return false;
    fit_screen(nullptr);
    return true;
}

// Saves only the current model. False stands for no model, a cancelled dialog or a failed write
// alike; only the first is logged here.
bool Viewer::save() const {
    const Model *model = current_model();
    if (!model) {
        LOG(ERROR) << "No model exists";
        return false;
    }
    std::string default_name = model->name();
    // A name without an extension is offered as PLY, a format listed below for surface meshes,
    // point clouds and graphs.
    if (file_system::extension(default_name, true).empty())
        default_name += ".ply";

    const std::vector<std::string> filters = {"Surface Mesh (*.obj *.ply *.off *.stl *.sm)",
                                              "*.obj *.ply *.off *.stl *.sm",
                                              "Point Cloud (*.bin *.ply *.xyz *.bxyz *.las *.laz *.vg *.bvg)",
                                              "*.bin *.ply *.xyz *.bxyz *.las *.laz *.vg *.bvg",
                                              "Polyhedral Mesh (*.plm *.pm *.mesh)",
                                              "*.plm *.pm *.mesh",
                                              "Graph (*.ply)",
                                              "*.ply",
                                              "All Files (*.*)",
                                              "*"};
    const std::string file = dialog::save("Please choose a file name", default_name, filters, true);
    if (file.empty())
        return false;

    // The writer follows from the model's type, not from the filter chosen in the dialog. A model
    // of none of these types leaves saved at false.
    bool saved = false;
    if (const auto *cloud = dynamic_cast<const PointCloud *>(model))
        saved = PointCloudIO::save(file, cloud);
    else if (const auto *mesh = dynamic_cast<const SurfaceMesh *>(model))
        saved = SurfaceMeshIO::save(file, mesh);
    else if (const auto *graph = dynamic_cast<const Graph *>(model))
        saved = GraphIO::save(file, graph);
    else if (const auto *poly = dynamic_cast<const PolyMesh *>(model))
        saved = PolyMeshIO::save(file, poly);
    if (saved)
        LOG(INFO) << "File successfully saved";
    return saved;
}

} // namespace tq
