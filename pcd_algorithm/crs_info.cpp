#include <pcd_algorithm/crs_info.h>

#include <pcd_algorithm/raster_crs.h>

namespace tq {

std::string CrsInfo::horizontal_unit(const CoordinateSystem &crs) {
    return internal::raster_crs(crs, false).unit;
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
