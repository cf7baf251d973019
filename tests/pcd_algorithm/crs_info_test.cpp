// The unit of a CRS's heights: the vertical unit its keys or WKT state, else its horizontal unit where that
// is a length.

#include <pcd_algorithm/crs_info.h>
#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>

#include "dtm_test_support.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tq {
namespace {

// A GeoKey directory of keys held in place: {id, value} pairs, in the order given.
CoordinateSystem keys(const std::vector<std::pair<std::uint16_t, std::uint16_t>> &entries) {
    CoordinateSystem crs;
    // The header is version 1, revision 1.0 and the number of keys; each key then takes four
    // values: id, location 0 (the value sits in the entry itself), count 1, value. {{1024, 1},
    // {3072, 26912}} becomes 1, 1, 0, 2, 1024, 0, 1, 1, 3072, 0, 1, 26912.
    crs.geo_keys = {1, 1, 0, static_cast<std::uint16_t>(entries.size())};
    // Entries are neither sorted nor merged, so a case can hold the same key twice and test which
    // one counts.
    for (const auto &entry : entries)
        crs.geo_keys.insert(crs.geo_keys.end(), {entry.first, 0, 1, entry.second});
    return crs;
}

// `crs` with a WKT beside whatever keys it holds. It is taken by value, so the keys stay as they
// were; `preferred` tells which of the two goes first where both state a vertical unit.
CoordinateSystem with_wkt(CoordinateSystem crs, const std::string &wkt, bool preferred) {
    crs.wkt = wkt;
    crs.wkt_preferred = preferred;
    return crs;
}

// Purely horizontal: its only length unit is the metre and it has no VERT_CS, so a vertical unit
// has to come from elsewhere. It also serves as the horizontal part of compound_wkt().
const char kUtmWkt[] =
    "PROJCS[\"NAD83 / UTM zone 12N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS "
    "1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION["
    "\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-111],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],"
    "UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"26912\"]]";

// UTM zone 12N with heights of NAVD88 in US survey feet.
std::string compound_wkt() {
    // The horizontal CRS is nested whole, so the last bracket of the text closes COMPD_CS. Its
    // metres differ from the vertical feet, which shows which of the two units was taken.
    return std::string("COMPD_CS[\"NAD83 / UTM zone 12N + NAVD88 height (ftUS)\",") + kUtmWkt +
           ",VERT_CS[\"NAVD88 height (ftUS)\",VERT_DATUM[\"North American Vertical Datum 1988\",2005],UNIT[\"US "
           "survey foot\",0.304800609601219],AXIS[\"Gravity-related height\",UP]]]";
}

// WGS 84 with its ellipsoidal height (EPSG:4979) in WKT2.
const char kGeographic3dWkt[] =
    "GEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\",6378137,298.257223563]],"
    "CS[ellipsoidal,3],AXIS[\"latitude\",north,ANGLEUNIT[\"degree\",0.0174532925199433]],AXIS[\"longitude\","
    "east,ANGLEUNIT[\"degree\",0.0174532925199433]],AXIS[\"ellipsoidal height\",up,LENGTHUNIT[\"metre\",1]]]";

// The keys and the WKT of a real file.
CoordinateSystem file_crs(const char *name) {
    const auto cloud = test::load_data(name);
    CoordinateSystem crs;
    // A failed load is reported here, since the empty CRS then returned has heights in "metre" and
    // a case expecting that would still pass. The null check comes first because the cloud is
    // dereferenced next.
    EXPECT_TRUE(cloud && crs_of(*cloud, crs)) << name;
    return crs;
}

TEST(CrsInfo, HeightUnitIsTheVerticalUnitElseTheHorizontalLength) {
    struct Case {
        const char *name;
        CoordinateSystem crs;
        std::string unit;
    };
    // Key 4099 (vertical unit) goes before 4096 (vertical CRS), and both before the horizontal
    // unit: 2249 alone gives US survey feet, with 4099 = 9001 it gives metres. A user-defined 4099
    // gives an empty unit and does not fall back to the horizontal metre. With keys and WKT
    // together, the one without a vertical part yields to the other, whatever the preference.
    const Case cases[] = {
        {"no CRS: that of EPSG:28992", CoordinateSystem(), "metre"},
        {"UTM keys", keys({{1024, 1}, {3072, 26912}}), "metre"},
        {"keys of a CRS in US feet", keys({{1024, 1}, {3072, 2249}}), "US survey foot"},
        {"vertical unit foot over metres", keys({{1024, 1}, {3072, 26912}, {4099, 9002}}), "foot"},
        {"vertical unit metre over US feet", keys({{1024, 1}, {3072, 2249}, {4099, 9001}}), "metre"},
        {"vertical CRS in US feet", keys({{1024, 1}, {3072, 26912}, {4096, 6360}}), "US survey foot"},
        {"vertical unit before the vertical CRS", keys({{1024, 1}, {3072, 26912}, {4096, 6360}, {4099, 9001}}),
         "metre"},
        {"vertical unit given twice: the last", keys({{1024, 1}, {3072, 26912}, {4099, 9001}, {4099, 9002}}), "foot"},
        {"user-defined vertical unit", keys({{1024, 1}, {3072, 26912}, {4099, 32767}}), ""},
        {"an angle is no height unit", keys({{1024, 2}, {2048, 4326}}), ""},
        {"geographic keys with vertical metres", keys({{1024, 2}, {2048, 4326}, {4099, 9001}}), "metre"},
        {"compound WKT", with_wkt(CoordinateSystem(), compound_wkt(), true), "US survey foot"},
        {"3D geographic WKT", with_wkt(CoordinateSystem(), kGeographic3dWkt, true), "metre"},
        {"compound WKT beside keys without a vertical part",
         with_wkt(keys({{1024, 1}, {3072, 26912}}), compound_wkt(), false), "US survey foot"},
        {"keys beside a preferred WKT without a vertical part",
         with_wkt(keys({{1024, 1}, {3072, 26912}, {4099, 9002}}), kUtmWkt, true), "foot"},
        {"a preferred compound WKT before the keys",
         with_wkt(keys({{1024, 1}, {3072, 26912}, {4099, 9001}}), compound_wkt(), true), "US survey foot"},
        {"autzen_trim.laz: keys and WKT in feet, nothing vertical", file_crs("autzen_trim.laz"), "foot"},
        {"MixedConifer.las: vertical metres", file_crs("MixedConifer.las"), "metre"},
        {"simple1_4.las: geographic, vertical metres", file_crs("simple1_4.las"), "metre"},
        {"test1_4.las: WKT in US feet with a vertical CRS", file_crs("test1_4.las"), "US survey foot"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Names are compared exactly, as "foot" (0.3048 m) and "US survey foot" (0.304800609601219
        // m) are different units.
        EXPECT_EQ(CrsInfo::height_unit(c.crs), c.unit);
    }
}

} // namespace
} // namespace tq
