#include <pcd_algorithm/raster_crs.h>

#include <pcd_algorithm/geokey_crs.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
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
// A parameter index of a key is a short.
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

// Key ids of the GeoTIFF 1.0 and 1.1 registry (configuration, geographic, projected, vertical).
bool is_known_key(std::uint16_t id) {
    return (id >= 1024 && id <= 1026) || (id >= 2048 && id <= 2062) || (id >= 3072 && id <= 3096) ||
           (id >= 4096 && id <= 4099);
}

bool is_projection_key(std::uint16_t id) {
    return id >= 3072 && id <= 3096;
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

// The horizontal CRS of a parsed one: the base of a CRS bound to WGS 84, the first part of a compound one.
ProjObject horizontal_crs(PJ_CONTEXT *context, ProjObject crs) {
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS)
        crs = ProjObject(proj_get_source_crs(context, crs.get()));
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_COMPOUND_CRS)
        crs = ProjObject(proj_crs_get_sub_crs(context, crs.get(), 0));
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

// The EPSG code of a CRS: its own identifier, or, with `search`, the one EPSG CRS that PROJ finds equivalent
// with full confidence (the search through the database is the slow part); 0 otherwise, and for a code that a
// GeoTIFF key cannot hold.
int identify_epsg(PJ_CONTEXT *context, const PJ *crs, bool search) {
    const char *authority = proj_get_id_auth_name(crs, 0);
    const char *code = proj_get_id_code(crs, 0);
    if (authority != nullptr && code != nullptr && std::string(authority) == "EPSG") {
        const int own = parse_code(code);
        return is_key_code(own) ? own : 0;
    }
    if (!search)
        return 0;
    int *confidence = nullptr;
    PJ_OBJ_LIST *candidates = proj_identify(context, crs, "EPSG", nullptr, &confidence);
    int found = 0;
    const int count = candidates != nullptr ? proj_list_get_count(candidates) : 0;
    for (int i = 0; i < count && found == 0; ++i) {
        if (confidence[i] < 100)
            continue;
        const ProjObject candidate(proj_list_get(context, candidates, i));
        const char *candidate_code = candidate ? proj_get_id_code(candidate.get(), 0) : nullptr;
        if (candidate_code != nullptr)
            found = parse_code(candidate_code);
    }
    proj_int_list_destroy(confidence);
    proj_list_destroy(candidates);
    return is_key_code(found) ? found : 0;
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

// The name, WKT (WKT1 as GDAL writes it, else WKT2) and horizontal unit of a CRS.
void describe(PJ_CONTEXT *context, const PJ *crs, RasterCrs &out) {
    out.name = proj_get_name(crs) != nullptr ? proj_get_name(crs) : "";
    const char *const options[] = {"MULTILINE=NO", nullptr};
    const char *wkt = proj_as_wkt(context, crs, PJ_WKT1_GDAL, options);
    if (wkt == nullptr)
        wkt = proj_as_wkt(context, crs, PJ_WKT2_2019, options);
    out.wkt = wkt != nullptr ? wkt : "";
    const ProjObject cs(proj_crs_get_coordinate_system(context, crs));
    const char *unit = nullptr;
    if (cs &&
        proj_cs_get_axis_info(context, cs.get(), 0, nullptr, nullptr, nullptr, nullptr, &unit, nullptr, nullptr) != 0 &&
        unit != nullptr)
        out.unit = unit;
}

// The horizontal CRS of a WKT; null when PROJ finds none in it.
ProjObject parse_wkt(PJ_CONTEXT *context, const std::string &wkt) {
    const char *const options[] = {"STRICT=NO", nullptr};
    PROJ_STRING_LIST warnings = nullptr, errors = nullptr;
    ProjObject parsed(proj_create_from_wkt(context, wkt.c_str(), options, &warnings, &errors));
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    ProjObject crs = horizontal_crs(context, std::move(parsed));
    return crs && proj_is_crs(crs.get()) ? std::move(crs) : ProjObject();
}

// Keys, doubles and ASCII parameters of a CRS given by keys, for a raster whose pixels are areas.
void copy_keys(const CoordinateSystem &crs, const std::vector<Key> &keys, RasterCrs &out) {
    out.geo_keys = directory(area_raster_keys(keys));
    out.geo_doubles = crs.geo_doubles;
    out.geo_ascii = crs.geo_ascii;
    if (!out.geo_ascii.empty() && out.geo_ascii.back() != '\0')
        out.geo_ascii.push_back('\0');
}

// How many of the doubles of a key, from its first, are finite.
std::uint16_t finite_doubles(const CoordinateSystem &crs, const Key &key) {
    const auto first = crs.geo_doubles.begin() + key[3];
    return static_cast<std::uint16_t>(
        std::find_if(first, first + key[2], [](double value) { return !std::isfinite(value); }) - first);
}

// The keys a GeoTIFF reader knows, each once with its last value (as a reader takes a key given twice), and
// only the parameters they use; without the projection keys for a geographic CRS; with `finite`, a key of
// doubles with those before the first one that is not finite, and without it where that is its first (the
// CRS read from them uses no number that is not finite, or it would be none).
CoordinateSystem cleaned_keys(const CoordinateSystem &crs, const std::vector<Key> &keys, bool geographic, bool finite) {
    std::map<std::uint16_t, Key> last;
    for (const Key &key : keys)
        if (is_known_key(key[0]) && !(geographic && is_projection_key(key[0])))
            last[key[0]] = key;
    for (auto entry = last.begin(); entry != last.end();) {
        Key &key = entry->second;
        const std::uint16_t kept = finite && key[1] == kDoubleParamsTag ? finite_doubles(crs, key) : key[2];
        if (kept == 0 && key[2] > 0) {
            entry = last.erase(entry);
            continue;
        }
        key[2] = kept;
        ++entry;
    }
    CoordinateSystem out;
    std::vector<Key> kept;
    for (const auto &entry : last) {
        Key key = entry.second;
        if (key[1] == kDoubleParamsTag) {
            const auto first = crs.geo_doubles.begin() + key[3];
            key[3] = static_cast<std::uint16_t>(out.geo_doubles.size());
            out.geo_doubles.insert(out.geo_doubles.end(), first, first + key[2]);
        } else if (key[1] == kAsciiParamsTag) {
            key[3] = static_cast<std::uint16_t>(out.geo_ascii.size());
            out.geo_ascii.append(crs.geo_ascii, entry.second[3], key[2]);
        }
        if (out.geo_doubles.size() > kMaxTagValues || out.geo_ascii.size() > kMaxTagValues)
            return CoordinateSystem();
        kept.push_back(key);
    }
    out.geo_keys = directory(kept);
    return out;
}

bool has_repeated_key(const std::vector<Key> &keys) {
    std::map<std::uint16_t, int> seen;
    return std::any_of(keys.begin(), keys.end(), [&seen](const Key &key) { return ++seen[key[0]] > 1; });
}

// What keys that define the CRS give: its EPSG code, its WKT, name and unit, and the keys for the GeoTIFF,
// which state the CRS that was read: the keys themselves, or, where a reader would take them otherwise (a key
// given twice, projection keys beside a geographic model, too many keys) or they hold a number that is not
// finite, those of its EPSG code or the keys that define it. False, `out` untouched, when the keys define no
// CRS.
bool from_keys(PJ_CONTEXT *context, const CoordinateSystem &crs, const std::vector<Key> &keys, bool search,
               RasterCrs &out) {
    GeoKeyCrs read = read_geokeys(context, crs.geo_keys, crs.geo_doubles, crs.geo_ascii);
    bool as_given = true;
    bool geographic = false; // the keys written leave out the projection keys
    if (!read.read) {
        // refused for its size: what the keys a reader knows define
        const CoordinateSystem known = cleaned_keys(crs, keys, false, false);
        read = read_geokeys(context, known.geo_keys, known.geo_doubles, known.geo_ascii);
        as_given = false;
    } else if (has_repeated_key(keys) ||
               (!read.projected &&
                std::any_of(keys.begin(), keys.end(), [](const Key &key) { return is_projection_key(key[0]); })) ||
               !std::all_of(crs.geo_doubles.begin(), crs.geo_doubles.end(),
                            [](double value) { return std::isfinite(value); })) {
        geographic = !read.projected;
        as_given = false;
    }
    if (!read.crs && read.epsg == 0)
        return false;
    out.epsg = read.epsg;
    if (read.crs) {
        describe(context, read.crs.get(), out);
        if (out.epsg == 0)
            out.epsg = identify_epsg(context, read.crs.get(), search);
    }
    if (as_given) {
        copy_keys(crs, keys, out);
        return true;
    }
    if (read.epsg != 0) {
        out.geo_keys = epsg_keys(read.epsg, read.projected);
        return true;
    }
    const CoordinateSystem cleaned = cleaned_keys(crs, keys, geographic, true);
    std::vector<Key> cleaned_list;
    if (read_keys(cleaned, cleaned_list))
        copy_keys(cleaned, cleaned_list, out);
    return true;
}

// The keys for the GeoTIFF of a CRS that a WKT defines: those of its EPSG code, else keys beside it that
// define the same CRS.
void keys_for_wkt_crs(PJ_CONTEXT *context, const PJ *wkt_crs, const CoordinateSystem &crs, const std::vector<Key> &keys,
                      bool search, RasterCrs &out) {
    if (!is_projected(wkt_crs) && !is_geographic(wkt_crs))
        return;
    out.epsg = identify_epsg(context, wkt_crs, search);
    if (out.epsg != 0) {
        out.geo_keys = epsg_keys(out.epsg, is_projected(wkt_crs));
        return;
    }
    if (keys.empty())
        return;
    const GeoKeyCrs read = read_geokeys(context, crs.geo_keys, crs.geo_doubles, crs.geo_ascii);
    RasterCrs given;
    if (read.crs &&
        proj_is_equivalent_to_with_ctx(context, read.crs.get(), wkt_crs,
                                       PJ_COMP_EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS) != 0 &&
        from_keys(context, crs, keys, search, given)) {
        out.geo_keys = given.geo_keys;
        out.geo_doubles = given.geo_doubles;
        out.geo_ascii = given.geo_ascii;
    }
}

} // namespace

RasterCrs raster_crs(const CoordinateSystem &crs, bool search) {
    RasterCrs out;
    if (crs.empty()) {
        out.geo_keys = epsg_keys(kRdNewEpsg, true);
        out.wkt = kRdNewWkt;
        out.name = kRdNewName;
        out.epsg = kRdNewEpsg;
        out.unit = "metre";
        return out;
    }
    const ProjContext context = make_proj_context();
    std::vector<Key> keys;
    const bool keys_valid = read_keys(crs, keys);
    if (!context) {
        // nothing can be checked: the WKT and the keys as they are
        if (!crs.wkt.empty()) {
            out.wkt = crs.wkt;
            out.name = wkt_name(crs.wkt);
        }
        if (keys_valid && !crs.uses_wkt())
            copy_keys(crs, keys, out);
        return out;
    }
    // The WKT where it defines the CRS and is one; else the keys; else a WKT beside keys that define none.
    const ProjObject wkt_crs = crs.wkt.empty() ? ProjObject() : parse_wkt(context.get(), crs.wkt);
    if (wkt_crs && (crs.uses_wkt() || !keys_valid)) {
        describe(context.get(), wkt_crs.get(), out);
        out.wkt = crs.wkt;
        keys_for_wkt_crs(context.get(), wkt_crs.get(), crs, keys_valid ? keys : std::vector<Key>(), search, out);
        return out;
    }
    if (keys_valid && from_keys(context.get(), crs, keys, search, out)) {
        if (out.wkt.empty() && wkt_crs) {
            // an EPSG code that PROJ does not know: the WKT beside the keys states it
            out.wkt = crs.wkt;
            if (out.name.empty() && proj_get_name(wkt_crs.get()) != nullptr)
                out.name = proj_get_name(wkt_crs.get());
        }
        // the citation of the ASCII parameters, up to its first separator
        if (out.name.empty())
            out.name = crs.geo_ascii.substr(0, crs.geo_ascii.find_first_of(std::string("|\0", 2)));
        return out;
    }
    out = RasterCrs();
    if (wkt_crs) {
        describe(context.get(), wkt_crs.get(), out);
        out.wkt = crs.wkt;
        keys_for_wkt_crs(context.get(), wkt_crs.get(), crs, std::vector<Key>(), search, out);
    }
    return out;
}

} // namespace internal
} // namespace tq
