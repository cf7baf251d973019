#include <pcd_algorithm/raster_crs.h>

#include <proj.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>

namespace tq {
namespace internal {

namespace {

constexpr std::uint16_t kModelTypeKey = 1024;
constexpr std::uint16_t kRasterTypeKey = 1025;
constexpr std::uint16_t kGeographicTypeKey = 2048;
constexpr std::uint16_t kProjectedTypeKey = 3072;
constexpr std::uint16_t kModelProjected = 1;
constexpr std::uint16_t kModelGeographic = 2;
constexpr std::uint16_t kRasterPixelIsArea = 1;
constexpr std::uint16_t kDoubleParamsTag = 34736;
constexpr std::uint16_t kAsciiParamsTag = 34737;
// Codes of the EPSG registry that a key holds; 32767 marks a user-defined CRS, higher ones are private.
constexpr int kMaxEpsgCode = 32766;
// GeoTIFF readers (libtiff) take the key directory and the double parameters with a 16-bit count and drop
// a longer tag.
constexpr std::size_t kMaxTagValues = 65535;

const char *const kRdNewName = "Amersfoort / RD New";
constexpr int kRdNewEpsg = 28992;
const char *const kRdNewWkt =
    "PROJCS[\"Amersfoort / RD New\",GEOGCS[\"Amersfoort\",DATUM[\"Amersfoort\",SPHEROID[\"Bessel "
    "1841\",6377397.155,299.1528128],TOWGS84[565.2369,50.0087,465.658,-0.406857330322398,0.350732676542563,-1."
    "8703473836068,4.0812]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION[\"Oblique_"
    "Stereographic\"],PARAMETER[\"latitude_of_origin\",52.1561605555556],PARAMETER[\"central_meridian\",5."
    "38763888888889],PARAMETER[\"scale_factor\",0.9999079],PARAMETER[\"false_easting\",155000],PARAMETER["
    "\"false_northing\",463000],UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"28992\"]]";

using Key = std::array<std::uint16_t, 4>; // id, location, count, value or index

struct ContextDeleter {
    void operator()(PJ_CONTEXT *context) const { proj_context_destroy(context); }
};
struct ObjectDeleter {
    void operator()(PJ *object) const { proj_destroy(object); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Object = std::unique_ptr<PJ, ObjectDeleter>;

// A context of its own per export: quiet, offline.
Context make_context() {
    Context context(proj_context_create());
    if (context) {
        proj_log_level(context.get(), PJ_LOG_NONE);
        proj_context_set_enable_network(context.get(), 0);
    }
    return context;
}

// The keys of a well-formed directory (version 1, whole entries, every value where its location says), in
// directory order; false for anything else.
bool read_keys(const CoordinateSystem &crs, std::vector<Key> &keys) {
    const std::vector<std::uint16_t> &d = crs.geo_keys;
    if (d.size() < 4 || d[0] != 1 || d.size() < 4 + 4 * static_cast<std::size_t>(d[3]))
        return false;
    keys.clear();
    for (std::size_t i = 0; i < d[3]; ++i) {
        const Key key = {d[4 + 4 * i], d[5 + 4 * i], d[6 + 4 * i], d[7 + 4 * i]};
        const std::size_t end = static_cast<std::size_t>(key[3]) + key[2];
        const bool placed = (key[1] == 0 && key[2] == 1) ||
                            (key[1] == kDoubleParamsTag && end <= crs.geo_doubles.size()) ||
                            (key[1] == kAsciiParamsTag && end <= crs.geo_ascii.size());
        if (!placed)
            return false;
        keys.push_back(key);
    }
    return true;
}

// The value of a key held in place, 0 when absent.
std::uint16_t key_value(const std::vector<Key> &keys, std::uint16_t id) {
    for (const Key &key : keys)
        if (key[0] == id && key[1] == 0)
            return key[3];
    return 0;
}

std::vector<std::uint16_t> directory(const std::vector<Key> &keys) {
    std::vector<std::uint16_t> d = {1, 1, 0, static_cast<std::uint16_t>(keys.size())};
    for (const Key &key : keys)
        d.insert(d.end(), key.begin(), key.end());
    return d;
}

// The keys of a raster whose tie point is a cell corner: pixel is area, and the model type the CRS keys
// imply when it is missing; sorted by id, as a GeoTIFF holds them.
std::vector<Key> area_raster_keys(std::vector<Key> keys) {
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const Key &key) { return key[0] == kRasterTypeKey; }),
               keys.end());
    keys.push_back({kRasterTypeKey, 0, 1, kRasterPixelIsArea});
    const bool has_model =
        std::any_of(keys.begin(), keys.end(), [](const Key &key) { return key[0] == kModelTypeKey; });
    if (!has_model && key_value(keys, kProjectedTypeKey) != 0)
        keys.push_back({kModelTypeKey, 0, 1, kModelProjected});
    else if (!has_model && key_value(keys, kGeographicTypeKey) != 0)
        keys.push_back({kModelTypeKey, 0, 1, kModelGeographic});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) { return a[0] < b[0]; });
    return keys;
}

bool is_key_code(int code) {
    return code > 0 && code <= kMaxEpsgCode;
}

// The EPSG code the keys name (projected first, then geographic), 0 for none or a user-defined one.
int keys_epsg(const std::vector<Key> &keys) {
    for (const std::uint16_t id : {kProjectedTypeKey, kGeographicTypeKey}) {
        const int code = key_value(keys, id);
        if (is_key_code(code))
            return code;
    }
    return 0;
}

// The horizontal CRS of a parsed one: the base of a CRS bound to WGS 84, the first part of a compound one.
Object horizontal_crs(PJ_CONTEXT *context, Object crs) {
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS)
        crs = Object(proj_get_source_crs(context, crs.get()));
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_COMPOUND_CRS)
        crs = Object(proj_crs_get_sub_crs(context, crs.get(), 0));
    return crs;
}

bool is_projected(const PJ *crs) {
    return proj_get_type(crs) == PJ_TYPE_PROJECTED_CRS;
}

bool is_geographic(const PJ *crs) {
    const PJ_TYPE type = proj_get_type(crs);
    return type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// A code as an int, 0 when it is not a whole decimal number that fits.
int parse_code(const char *text) {
    int code = 0;
    const char *const end = text + std::strlen(text);
    const auto result = std::from_chars(text, end, code);
    return result.ec == std::errc() && result.ptr == end ? code : 0;
}

// The EPSG code of a CRS: its own identifier, or the one EPSG CRS that PROJ finds equivalent with full
// confidence; 0 otherwise, and for a code that a GeoTIFF key cannot hold.
int identify_epsg(PJ_CONTEXT *context, const PJ *crs) {
    const char *authority = proj_get_id_auth_name(crs, 0);
    const char *code = proj_get_id_code(crs, 0);
    if (authority != nullptr && code != nullptr && std::string(authority) == "EPSG") {
        const int own = parse_code(code);
        return is_key_code(own) ? own : 0;
    }
    int *confidence = nullptr;
    PJ_OBJ_LIST *candidates = proj_identify(context, crs, "EPSG", nullptr, &confidence);
    int found = 0;
    const int count = candidates != nullptr ? proj_list_get_count(candidates) : 0;
    for (int i = 0; i < count && found == 0; ++i) {
        if (confidence[i] < 100)
            continue;
        const Object candidate(proj_list_get(context, candidates, i));
        const char *candidate_code = candidate ? proj_get_id_code(candidate.get(), 0) : nullptr;
        if (candidate_code != nullptr)
            found = parse_code(candidate_code);
    }
    proj_int_list_destroy(confidence);
    proj_list_destroy(candidates);
    return is_key_code(found) ? found : 0;
}

// WKT of an EPSG CRS from the PROJ database (WKT1 as GDAL writes it, else WKT2); empty when unknown.
std::string epsg_wkt(PJ_CONTEXT *context, int code, std::string &name) {
    const Object crs(
        proj_create_from_database(context, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr));
    if (!crs)
        return std::string();
    if (const char *crs_name = proj_get_name(crs.get()))
        name = crs_name;
    const char *const options[] = {"MULTILINE=NO", nullptr};
    const char *wkt = proj_as_wkt(context, crs.get(), PJ_WKT1_GDAL, options);
    if (wkt == nullptr)
        wkt = proj_as_wkt(context, crs.get(), PJ_WKT2_2019, options);
    return wkt != nullptr ? std::string(wkt) : std::string();
}

// The keys that name an EPSG CRS, projected or geographic, in a raster whose pixels are areas; none for a
// code that a key cannot hold.
std::vector<std::uint16_t> epsg_keys(int code, bool projected) {
    if (!is_key_code(code))
        return {};
    return directory({{kModelTypeKey, 0, 1, projected ? kModelProjected : kModelGeographic},
                      {kRasterTypeKey, 0, 1, kRasterPixelIsArea},
                      {projected ? kProjectedTypeKey : kGeographicTypeKey, 0, 1, static_cast<std::uint16_t>(code)}});
}

// The name a WKT gives its CRS: the first quoted text.
std::string wkt_name(const std::string &wkt) {
    const std::size_t open = wkt.find('"');
    const std::size_t close = open == std::string::npos ? open : wkt.find('"', open + 1);
    return close == std::string::npos ? std::string() : wkt.substr(open + 1, close - open - 1);
}

// Keys, doubles and ASCII parameters of a CRS given by keys, for a raster whose pixels are areas. Keys or
// doubles too many for a GeoTIFF give way to the keys of the EPSG code the keys name, or to none.
void copy_keys(const CoordinateSystem &crs, const std::vector<Key> &keys, RasterCrs &out) {
    const std::vector<Key> area_keys = area_raster_keys(keys);
    if (4 + 4 * area_keys.size() > kMaxTagValues || crs.geo_doubles.size() > kMaxTagValues) {
        const int code = keys_epsg(keys);
        out.geo_keys = epsg_keys(code, key_value(keys, kProjectedTypeKey) == code);
        return;
    }
    out.geo_keys = directory(area_keys);
    out.geo_doubles = crs.geo_doubles;
    out.geo_ascii = crs.geo_ascii;
    if (!out.geo_ascii.empty() && out.geo_ascii.back() != '\0')
        out.geo_ascii.push_back('\0');
}

// What a WKT gives: the sidecar text and its name; with `identify`, also the EPSG code that PROJ finds for it
// and that code's keys (the search through the database is the slow part).
void from_wkt(PJ_CONTEXT *context, const std::string &wkt, RasterCrs &out, bool identify) {
    out.wkt = wkt;
    out.name = wkt_name(wkt);
    if (context == nullptr)
        return;
    const char *const options[] = {"STRICT=NO", nullptr};
    PROJ_STRING_LIST warnings = nullptr, errors = nullptr;
    Object parsed(proj_create_from_wkt(context, wkt.c_str(), options, &warnings, &errors));
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    const Object crs = horizontal_crs(context, std::move(parsed));
    if (!crs)
        return;
    if (const char *name = proj_get_name(crs.get()))
        out.name = name;
    const bool projected = is_projected(crs.get());
    if (!identify || (!projected && !is_geographic(crs.get())))
        return;
    out.epsg = identify_epsg(context, crs.get());
    if (out.epsg != 0)
        out.geo_keys = epsg_keys(out.epsg, projected);
}

} // namespace

RasterCrs raster_crs(const CoordinateSystem &crs) {
    RasterCrs out;
    if (crs.empty()) {
        out.geo_keys = epsg_keys(kRdNewEpsg, true);
        out.wkt = kRdNewWkt;
        out.name = kRdNewName;
        out.epsg = kRdNewEpsg;
        return out;
    }
    const Context context = make_context();
    std::vector<Key> keys;
    const bool keys_valid = read_keys(crs, keys);
    if (crs.uses_wkt() || !keys_valid) {
        if (!crs.wkt.empty())
            from_wkt(context.get(), crs.wkt, out, true);
        if (out.geo_keys.empty() && keys_valid)
            copy_keys(crs, keys, out);
        return out;
    }
    copy_keys(crs, keys, out);
    out.epsg = keys_epsg(keys);
    if (out.epsg != 0 && context)
        out.wkt = epsg_wkt(context.get(), out.epsg, out.name);
    if (out.wkt.empty() && !crs.wkt.empty()) {
        // the keys state the code: of the WKT only its text and name are taken
        RasterCrs given;
        from_wkt(context.get(), crs.wkt, given, false);
        out.wkt = given.wkt;
        if (out.name.empty())
            out.name = given.name;
    }
    // the citation of the ASCII parameters, up to its first separator
    if (out.name.empty())
        out.name = crs.geo_ascii.substr(0, crs.geo_ascii.find_first_of(std::string("|\0", 2)));
    return out;
}

} // namespace internal
} // namespace tq
