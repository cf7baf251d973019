/*
 * Picks the reader or writer of a graph by the file name's extension and logs the outcome with the
 * time taken. load() and save() both look the extension up in kFormats, and the extension lists
 * come from the same table. The file work itself is left to the functions in the table.
 */
#include <tavmar/fileio/graph_io.h>

#include <memory>

#include <tavmar/core/graph.h>
#include <tavmar/fileio/file_formats.h>
#include <tavmar/fileio/graph_io_ply.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/stop_watch.h>

namespace tq {

namespace {

// save_ply takes a third argument, so a lambda fits it to the table and fixes the format to
// binary.
const io::internal::FileFormat<Graph> kFormats[] = {
    {"ply", io::load_ply, [](const std::string &f, const Graph *g) { return io::save_ply(f, g, true); }},
};

} // namespace

Graph *GraphIO::load(const std::string &file_name) {
    auto graph = std::make_unique<Graph>();
    graph->set_name(file_name);
    const StopWatch watch;

    const std::string extension = file_system::extension(file_name, true);
    bool success = false;
    if (const io::internal::FileFormat<Graph> *format = io::internal::find_format(kFormats, extension)) {
        // A file that reads well but yields no vertex counts as a failure.
        success = format->load(file_name, graph.get()) && graph->n_vertices() > 0;
    } else if (extension.empty()) {
        LOG(ERROR) << "Unknown file format: no extension";
    } else {
        LOG(ERROR) << "Unknown file format: " << extension << ". Only PLY format is supported for Graph";
        return nullptr;
    }

    if (!success) {
        LOG(WARNING) << "Load graph failed: " << file_name;
        return nullptr;
    }
    LOG(INFO) << "Graph loaded (#vertex: " << graph->n_vertices() << ", #edge: " << graph->n_edges() << "). "
              << watch.time_string(1);
    // Ownership passes to the caller only here; the earlier returns free the graph.
    return graph.release();
}

bool GraphIO::save(const std::string &file_name, const Graph *graph) {
    if (!graph || graph->n_vertices() == 0) {
        LOG(ERROR) << "Graph is null";
        return false;
    }
    const StopWatch watch;
    std::string name = file_name;
    const std::string extension = file_system::extension(name, true);
    if (extension.empty()) {
        LOG(ERROR) << "No extension specified. Default to ply";
        name += ".ply";
    } else if (!io::internal::find_format(kFormats, extension)) {
        LOG(ERROR) << "Unknown file format: " << extension << ". Only PLY format is supported for Graph";
        LOG(INFO) << "Save model failed";
        return false;
    }

    // Looked up again because name may have gained its extension above; an unknown extension has
    // already returned.
    if (!io::internal::find_format(kFormats, file_system::extension(name, true))->save(name, graph)) {
        LOG(INFO) << "Save model failed";
        return false;
    }
    LOG(INFO) << "Save model done. " << watch.time_string(1);
    return true;
}

std::vector<std::string> GraphIO::readable_extensions() {
    return io::internal::extensions(kFormats, false);
}

std::vector<std::string> GraphIO::writable_extensions() {
    return io::internal::extensions(kFormats, true);
}

} // namespace tq
