#ifndef PCD_ALGORITHM_GEOKEY_CRS_H
#define PCD_ALGORITHM_GEOKEY_CRS_H

// The CRS that a GeoKey directory with its double and ASCII parameters defines, read as GDAL reads the keys
// of a GeoTIFF (through libgeotiff's normalised definition) and made a PROJ object. Internal to the library.

#include <proj.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tq {
namespace internal {

struct ProjContextDeleter {
    void operator()(PJ_CONTEXT *context) const { proj_context_destroy(context); }
};
struct ProjObjectDeleter {
    void operator()(PJ *object) const { proj_destroy(object); }
};
using ProjContext = std::unique_ptr<PJ_CONTEXT, ProjContextDeleter>;
using ProjObject = std::unique_ptr<PJ, ProjObjectDeleter>;

// A context of its own per call: quiet, offline.
ProjContext make_proj_context();

struct GeoKeyCrs {
    // libgeotiff took the directory; false for one it refuses (malformed, or more keys or doubles than a
    // GeoTIFF reader takes), which defines nothing.
    bool read = false;
    // The EPSG code the keys define the CRS by (1 to 32766), also when PROJ does not know it: that of their
    // model type; 0 for a user-defined CRS or none.
    int epsg = 0;
    bool projected = false;
    // The CRS; null when the keys define none (a local or unknown model type, a projected model without a
    // projection, a private code, a user-defined CRS with a number beyond 1e12 or not finite) or only an
    // EPSG code that PROJ does not know.
    ProjObject crs;
};

// Reads the keys as a GeoTIFF reader does: a key given twice counts with its last value; the model type
// decides between the projected and the geographic codes, and a missing or user-defined one counts as
// projected only where a projected code is given; a model type of 0 defines none. A user-defined CRS keeps
// the EPSG datum, ellipsoid, prime meridian and units its keys name, its projection and the name its citation
// gives (else "<geographic name> / <method>").
GeoKeyCrs read_geokeys(PJ_CONTEXT *context, const std::vector<std::uint16_t> &keys, const std::vector<double> &doubles,
                       const std::string &ascii);

} // namespace internal
} // namespace tq

#endif
