#ifndef TAVMAR_FILEIO_FILE_FORMATS_H
#define TAVMAR_FILEIO_FILE_FORMATS_H

#include <string>
#include <vector>

namespace tq {
namespace io {
namespace internal {

// One row of a facade's table: the lower-case extension and its reader and writer (null when the format
// is only read or only written).
template <class Model> struct FileFormat {
    const char *extension;
    bool (*load)(const std::string &file_name, Model *model);
    bool (*save)(const std::string &file_name, const Model *model);
};

template <class Model, std::size_t N>
const FileFormat<Model> *find_format(const FileFormat<Model> (&table)[N], const std::string &extension) {
    for (const FileFormat<Model> &format : table)
        if (extension == format.extension)
            return &format;
    return nullptr;
}

// The extensions whose reader (or writer) exists, in table order.
template <class Model, std::size_t N>
std::vector<std::string> extensions(const FileFormat<Model> (&table)[N], bool writers) {
    std::vector<std::string> out;
    for (const FileFormat<Model> &format : table)
        if (writers ? format.save != nullptr : format.load != nullptr)
            out.emplace_back(format.extension);
    return out;
}

} // namespace internal
} // namespace io
} // namespace tq

#endif
