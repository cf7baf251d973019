#include <tavmar/fileio/surface_mesh_io_geojson.h>
#include <tavmar/fileio/surface_mesh_io_geojson_polygon.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <new>
#include <vector>

#include <nlohmann/json.hpp>

#include <tavmar/core/surface_mesh.h>
#include <tavmar/core/surface_mesh_builder.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>

namespace tq {
namespace io {

namespace internal {

namespace {

// Appends the numbers of the array `values` (nested arrays depth first, in document order) to
// `coordinates`, then rewrites the part from `clean` on as x, y pairs: an odd number left over is
// dropped, a pair within 1e-5 in both x and y of the pair kept before it is dropped and reported on
// standard output. `clean` is then the new length: the list is clean up to there.
void extract_polygon(const nlohmann::json &values, std::vector<double> &coordinates, std::size_t &clean) {
    for (const nlohmann::json &value : values) {
        if (value.is_array())
            extract_polygon(value, coordinates, clean);
        else if (value.is_number())
            coordinates.push_back(value.get<double>());
    }
    std::size_t kept = clean;
    for (std::size_t i = clean; i + 1 < coordinates.size(); i += 2) {
        const double x = coordinates[i], y = coordinates[i + 1];
        if (kept >= 2 && std::abs(x - coordinates[kept - 2]) <= 1e-5 && std::abs(y - coordinates[kept - 1]) <= 1e-5) {
            std::cout << "Duplicated points: (" << x << ", " << y << ")" << std::endl;
            continue;
        }
        coordinates[kept] = x;
        coordinates[kept + 1] = y;
        kept += 2;
    }
    coordinates.resize(kept);
    clean = kept;
}

} // namespace

// The whole list rewritten: extract_polygon above, starting from a list that is not yet clean.
void extract_polygon(const nlohmann::json::const_iterator &it, std::vector<double> &coordinates) {
    std::size_t clean = 0;
    extract_polygon(*it, coordinates, clean);
}

} // namespace internal

namespace {

constexpr int max_depth = 256;

// The length of the first complete JSON value of `text` when it is an object or an array (0 for
// anything else), or -1 when its brackets nest deeper than max_depth. Strings are skipped.
long long first_value_length(const std::string &text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > max_depth)
                return -1;
        } else if (c == '}' || c == ']') {
            if (--depth <= 0)
                return static_cast<long long>(i + 1);
        } else if (depth == 0 && !std::isspace(static_cast<unsigned char>(c))) {
            return 0;
        }
    }
    return 0;
}

bool is_polygon_feature(const nlohmann::json &feature) {
    if (!feature.is_object())
        return false;
    const auto type = feature.find("type");
    if (type == feature.end() || !type->is_string() || *type != "Feature")
        return false;
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end() || !geometry->is_object())
        return false;
    const auto coordinates = geometry->find("coordinates");
    if (coordinates == geometry->end() || !coordinates->is_array())
        return false;
    const auto geometry_type = geometry->find("type");
    return geometry_type != geometry->end() && geometry_type->is_string() &&
           (*geometry_type == "Polygon" || *geometry_type == "MultiPolygon");
}

using Face = std::vector<Vec3d>;

// One face per polygon feature with at least three points after cleaning.
std::vector<Face> collect_faces(const nlohmann::json &features) {
    std::vector<Face> faces;
    for (const nlohmann::json &feature : features) {
        if (!is_polygon_feature(feature))
            continue;
        const nlohmann::json &geometry = *feature.find("geometry");
        std::vector<double> coordinates;
        internal::extract_polygon(geometry.find("coordinates"), coordinates);
        // The last pair is the closing position of the ring.
        const std::size_t point_count = coordinates.size() >= 2 ? coordinates.size() / 2 - 1 : 0;
        if (point_count < 3) {
            LOG(WARNING) << "Face has " << point_count << " vertices";
            continue;
        }
        Face face;
        face.reserve(point_count);
        for (std::size_t i = 0; i < point_count; ++i)
            face.emplace_back(coordinates[2 * i], coordinates[2 * i + 1], 0.0);
        faces.push_back(std::move(face));
    }
    return faces;
}

// False, with the vertex named (the mesh's vertex index), when a corner cannot be stored less `offset`.
bool check_corners(const std::vector<Face> &faces, const Vec3d &offset, const std::string &file_name) {
    std::size_t index = 0;
    for (const Face &face : faces) {
        for (const Vec3d &p : face) {
            if (!internal::storable_point(p, offset)) {
                internal::log_unstorable_vertex("load_geojson", file_name, index, p);
                return false;
            }
            ++index;
        }
    }
    return true;
}

// False when a corner cannot be stored; the mesh is then left empty.
bool build_mesh(const std::vector<Face> &faces, SurfaceMesh *mesh, const std::string &file_name) {
    internal::PointTranslation translation;
    if (translation.take(faces[0][0], false) == internal::Reference::unusable) {
        internal::log_unusable_reference("load_geojson", file_name, faces[0][0]);
        return false;
    }
    if (!check_corners(faces, translation.offset(), file_name))
        return false;
    translation.publish();

    SurfaceMeshBuilder builder(mesh);
    builder.begin_surface();
    std::vector<SurfaceMesh::Vertex> vertices;
    for (const Face &face : faces) {
        vertices.clear();
        for (const Vec3d &p : face)
            vertices.push_back(builder.add_vertex(translation.store(p)));
        builder.add_face(vertices);
    }
    translation.record(mesh);
    builder.end_surface(true);
    return true;
}

} // namespace

bool load_geojson(const std::string &file_name, SurfaceMesh *mesh) {
    if (!mesh) {
        LOG(ERROR) << "Null mesh pointer";
        return false;
    }
    if (!file_system::is_file(file_name)) {
        LOG(ERROR) << "File does not exist: " << file_name;
        return false;
    }
    std::ifstream input(file_name, std::ios::binary);
    if (!input.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    mesh->clear();
    LOG(WARNING) << "Note: only polygons are extracted from the GeoJSON file and all other attributes are ignored";

    try {
        const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
        if (input.bad()) {
            LOG(ERROR) << "load_geojson: " << file_name << ": reading failed";
            return false;
        }
        const long long length = first_value_length(text);
        if (length < 0) {
            LOG(ERROR) << "load_geojson: " << file_name << ": nested deeper than " << max_depth << " levels";
            return false;
        }
        // Text after the first complete value is ignored.
        const auto end = length > 0 ? text.begin() + length : text.end();
        const nlohmann::json document = nlohmann::json::parse(text.begin(), end, nullptr, false);
        if (document.is_discarded()) {
            LOG(ERROR) << "load_geojson: " << file_name << ": not a valid JSON document";
            return false;
        }
        if (!document.is_object())
            return false;
        const auto features = document.find("features");
        if (features == document.end() || !features->is_array())
            return false;

        const std::vector<Face> faces = collect_faces(*features);
        if (faces.empty()) {
            LOG(ERROR) << "No valid faces found in the file: " << file_name;
            return false;
        }
        if (!build_mesh(faces, mesh, file_name))
            return false;
    } catch (const std::bad_alloc &) {
        mesh->clear();
        LOG(ERROR) << "load_geojson: " << file_name << ": not enough memory";
        return false;
    } catch (const nlohmann::json::exception &error) {
        mesh->clear();
        LOG(ERROR) << "load_geojson: " << file_name << ": " << error.what();
        return false;
    }
    return mesh->n_faces() > 0;
}

} // namespace io
} // namespace tq
