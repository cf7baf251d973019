#ifndef TAVMAR_CORE_COORDINATE_SYSTEM_H
#define TAVMAR_CORE_COORDINATE_SYSTEM_H

// The coordinate reference system of a model's absolute coordinates (stored positions + "translation"),
// in the forms a LAS file states it: GeoTIFF keys (the GeoKeyDirectoryTag with its double and ASCII
// parameters) and OGC well-known text. It is the model property "crs"; a model without it has no known CRS.
// Models derived from another carry its value on.
//
//   tq::CoordinateSystem crs;
//   if (tq::crs_of(*cloud, crs)) ...          // false (crs empty) without one
//   tq::set_crs(*mesh, crs);                  // adds or overwrites it; an empty crs removes it

#include <tavmar/core/export.h>
#include <tavmar/core/standard_properties.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tq {

struct TAV_CORE_EXPORT CoordinateSystem {
    // GeoKeyDirectoryTag as stored: version, revision, minor revision, key count, then four shorts per key
    // (key id, location tag, count, value or index). Empty when the source gave no keys.
    std::vector<std::uint16_t> geo_keys;
    // GeoDoubleParamsTag and GeoAsciiParamsTag, the values that keys with location 34736 and 34737 index.
    std::vector<double> geo_doubles;
    std::string geo_ascii;
    // OGC well-known text, without a terminating zero.
    std::string wkt;
    // The source said that the WKT, not the keys, defines the CRS (the WKT bit of a LAS 1.4 header).
    bool wkt_preferred = false;
    // WKT of the CRS that the keys define, made by whoever can read keys (the PROJ database), for a writer
    // that must state keys as WKT (LAS 1.4 point formats 6 to 10). Not a form the source gave: empty() and the
    // comparisons leave it out.
    std::string keys_wkt;

    bool empty() const { return geo_keys.empty() && geo_doubles.empty() && geo_ascii.empty() && wkt.empty(); }
    // Whether the WKT defines the CRS: it was preferred, or there are no keys.
    bool uses_wkt() const { return !wkt.empty() && (wkt_preferred || geo_keys.empty()); }

    bool operator==(const CoordinateSystem &other) const {
        return geo_keys == other.geo_keys && geo_doubles == other.geo_doubles && geo_ascii == other.geo_ascii &&
               wkt == other.wkt && wkt_preferred == other.wkt_preferred;
    }
    bool operator!=(const CoordinateSystem &other) const { return !(*this == other); }
};

namespace prop {
inline constexpr ModelKey<CoordinateSystem> crs{"crs"};
} // namespace prop

// The model's CRS; false, with `crs` empty, when it has none.
template <class M> bool crs_of(const M &model, CoordinateSystem &crs) {
    const auto property = get_property(model, prop::crs);
    crs = property ? property[0] : CoordinateSystem();
    return property && !crs.empty();
}

// Adds or overwrites the model's CRS; an empty one removes the property. False when "crs" exists with
// another value type.
template <class M> bool set_crs(M &model, const CoordinateSystem &crs) {
    if (crs.empty()) {
        if (get_property(model, prop::crs))
            remove_property(model, prop::crs);
        return true;
    }
    auto property = tq::property(model, prop::crs, CoordinateSystem());
    if (!property)
        return false;
    property[0] = crs;
    return true;
}

} // namespace tq

#endif
