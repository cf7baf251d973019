#ifndef TAVMAR_FILEIO_GRAPH_IO_H
#define TAVMAR_FILEIO_GRAPH_IO_H

#include <string>
#include <vector>

#include <tavmar/fileio/export.h>

namespace tq {

class Graph;

// Reads and writes graphs; PLY is the only format. Runs on the caller's thread; the PLY reader uses
// the process-wide coordinate translator.
class TAV_FILEIO_EXPORT GraphIO {
public:
    // A new graph named `file_name`, owned by the caller; nullptr when the extension is not "ply" (any
    // case), the file cannot be read or it yields no vertex.
    static Graph *load(const std::string &file_name);

    // Writes binary PLY; a name without extension gets ".ply". False for a null graph, a graph without
    // vertices, another extension or a failed write.
    static bool save(const std::string &file_name, const Graph *graph);

    // The extensions (lower case, no dot) that load() reads and save() writes, for open and save dialogs.
    static std::vector<std::string> readable_extensions();
    static std::vector<std::string> writable_extensions();

    GraphIO() = delete;
};

} // namespace tq

#endif
