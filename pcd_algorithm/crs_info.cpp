/*
 * Answers questions about the units and WKT of a coordinate system from its GeoTIFF keys, its WKT
 * and the PROJ database. The height unit is sought in the form that defines the CRS, then in the
 * other form, then taken from the horizontal unit. The helpers tell "nothing stated" (no value)
 * apart from "stated but not known" (empty string), and that difference steers the search.
 */
#include <pcd_algorithm/crs_info.h>

#include <pcd_algorithm/geokey_crs.h>
#include <pcd_algorithm/raster_crs.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tq {

namespace {

constexpr std::uint16_t kVerticalCsTypeKey = 4096;
constexpr std::uint16_t kVerticalUnitsKey = 4099;
constexpr int kMaxEpsgCode = 32766;

// The value of a key held in place, the last one given (as a GeoTIFF reader takes a key given twice); 0 when
// it is absent or the directory is not a whole one of version 1.
int key_value(const std::vector<std::uint16_t> &d, std::uint16_t id) {
    // d[3] is the number of entries, each four values long after a header of four, so two entries
    // need at least 12 values. The length is tested before d[0] and d[3] are read.
    if (d.size() < 4 || d[0] != 1 || d.size() < 4 + 4 * static_cast<std::size_t>(d[3]))
        return 0;
    int value = 0;
    // An entry is id, location, count, value. Location 0 with count 1 means the value itself sits
    // in the fourth place; other entries with this id are passed over.
    for (std::size_t i = 0; i < d[3]; ++i)
        if (d[4 + 4 * i] == id && d[5 + 4 * i] == 0 && d[6 + 4 * i] == 1)
            value = d[7 + 4 * i];
    return value;
}

// The name of a length unit of the EPSG registry; empty for any other code.
std::string length_unit(PJ_CONTEXT *context, int code) {
    const char *name = nullptr;
    const char *category = nullptr;
    if (code <= 0 || code > kMaxEpsgCode ||
        proj_uom_get_info_from_database(context, "EPSG", std::to_string(code).c_str(), &name, nullptr, &category) ==
            0 ||
        name == nullptr || category == nullptr || std::string(category) != "linear")
        return std::string();
    return name;
}

bool is_length_unit(PJ_CONTEXT *context, const std::string &name) {
    int count = 0;
    PROJ_UNIT_INFO **units = proj_get_units_from_database(context, "EPSG", "linear", 1, &count);
    bool found = false;
    for (int i = 0; i < count && !found; ++i)
        found = units[i]->name != nullptr && name == units[i]->name;
    proj_unit_list_destroy(units);
    return found;
}

// The unit of an axis of a CRS; empty when it has no such axis.
std::string axis_unit(PJ_CONTEXT *context, const PJ *crs, int axis) {
    const internal::ProjObject cs(proj_crs_get_coordinate_system(context, crs));
    const char *unit = nullptr;
    if (!cs || axis >= proj_cs_get_axis_count(context, cs.get()) ||
        proj_cs_get_axis_info(context, cs.get(), axis, nullptr, nullptr, nullptr, nullptr, &unit, nullptr, nullptr) ==
            0 ||
        unit == nullptr)
        return std::string();
    return unit;
}

// Unwraps one level: a CRS bound to a transformation hides its real type, which the type tests of
// the callers need. Null passes through.
internal::ProjObject unbound(PJ_CONTEXT *context, internal::ProjObject crs) {
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_BOUND_CRS)
        crs = internal::ProjObject(proj_get_source_crs(context, crs.get()));
    return crs;
}

// The vertical unit the keys state: nothing when they state none, empty when it is not of the registry.
std::optional<std::string> keys_vertical_unit(PJ_CONTEXT *context, const CoordinateSystem &crs) {
    // A unit key wins over the vertical CRS key. Once either is non-zero the result holds a value,
    // if need be an empty one, which keeps height_unit from falling back to another source.
    if (const int units = key_value(crs.geo_keys, kVerticalUnitsKey); units != 0)
        return length_unit(context, units);
    const int code = key_value(crs.geo_keys, kVerticalCsTypeKey);
    if (code == 0)
        return std::nullopt;
    const internal::ProjObject vertical(
        code <= kMaxEpsgCode
            ? proj_create_from_database(context, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0, nullptr)
            : nullptr);
    if (!vertical || proj_get_type(vertical.get()) != PJ_TYPE_VERTICAL_CRS)
        return std::string();
    return axis_unit(context, vertical.get(), 0);
}

// The vertical unit a WKT states: nothing when it states none.
std::optional<std::string> wkt_vertical_unit(PJ_CONTEXT *context, const std::string &wkt) {
    if (wkt.empty())
        return std::nullopt;
    const char *const options[] = {"STRICT=NO", nullptr};
    PROJ_STRING_LIST warnings = nullptr, errors = nullptr;
    internal::ProjObject crs(proj_create_from_wkt(context, wkt.c_str(), options, &warnings, &errors));
    proj_string_list_destroy(warnings);
    proj_string_list_destroy(errors);
    crs = unbound(context, std::move(crs));
    // Part 1 of a compound CRS is the vertical one, and it can be bound in its own right, hence
    // the second unwrapping.
    if (crs && proj_get_type(crs.get()) == PJ_TYPE_COMPOUND_CRS)
        crs = unbound(context, internal::ProjObject(proj_crs_get_sub_crs(context, crs.get(), 1)));
    if (!crs || !proj_is_crs(crs.get()))
        return std::nullopt;
    if (proj_get_type(crs.get()) == PJ_TYPE_VERTICAL_CRS)
        return axis_unit(context, crs.get(), 0);
    // Index 2 is the third axis: a 2D CRS has none, and its empty answer becomes "nothing stated"
    // so that the search goes on.
    const std::string third = axis_unit(context, crs.get(), 2);
    return third.empty() ? std::nullopt : std::optional<std::string>(third);
}

} // namespace

std::string CrsInfo::horizontal_unit(const CoordinateSystem &crs) {
    return internal::raster_crs(crs, false).unit;
}

std::string CrsInfo::height_unit(const CoordinateSystem &crs) {
    const internal::ProjContext context = internal::make_proj_context();
    if (!context)
        return crs.empty() ? "metre" : std::string();
    if (!crs.empty()) {
        const bool wkt_first = crs.uses_wkt();
        std::optional<std::string> vertical =
            wkt_first ? wkt_vertical_unit(context.get(), crs.wkt) : keys_vertical_unit(context.get(), crs);
        // Only a missing value leads to the other form. When the keys come first and hold an
        // unknown unit code, their empty string is returned as it is and the WKT is not asked.
        if (!vertical)
            vertical = wkt_first ? keys_vertical_unit(context.get(), crs) : wkt_vertical_unit(context.get(), crs.wkt);
        if (vertical)
            return *vertical;
    }
    const std::string horizontal = horizontal_unit(crs);
    // A projected CRS in metres gives "metre" for heights too, while "degree" is not a length and
    // gives an empty string.
    return is_length_unit(context.get(), horizontal) ? horizontal : std::string();
}

std::string CrsInfo::keys_wkt(const CoordinateSystem &crs) {
    if (crs.geo_keys.empty())
        return std::string();
    CoordinateSystem keys = crs;
    keys.wkt.clear();
    keys.wkt_preferred = false;
    return internal::raster_crs(keys, false).wkt;
}

bool CrsInfo::add_keys_wkt(PointCloud &cloud) {
    CoordinateSystem crs;
    if (!crs_of(cloud, crs) || crs.geo_keys.empty())
        return false;
    if (crs.keys_wkt.empty())
        crs.keys_wkt = keys_wkt(crs);
    return !crs.keys_wkt.empty() && set_crs(cloud, crs);
}

} // namespace tq
