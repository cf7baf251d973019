#include <pcd_algorithm/geokey_crs.h>

#include <geotiff/geo_normalize.h>
#include <geotiff/geo_simpletags.h>
#include <geotiff/geo_tiffp.h>
#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>

#include <proj_experimental.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tq {
namespace internal {

namespace {

constexpr int kUserDefined = 32767;
constexpr int kMaxEpsgCode = 32766;
constexpr int kModelProjected = 1;
constexpr int kModelGeographic = 2;
constexpr int kKeyDirectoryTag = 34735;
constexpr int kDoubleParamsTag = 34736;
constexpr int kAsciiParamsTag = 34737;
const double kDegree = M_PI / 180.0;
// The largest size of a number of a CRS made from keys. libgeotiff writes the numbers of a projection into
// fixed buffers with %f when it makes their PROJ string: a value far beyond any real CRS, as a false easting
// of 1e300, would run past them; and PROJ reads no Inf or NaN back from a WKT. Keys holding one define no CRS.
constexpr double kMaxCrsNumber = 1e12;

// libgeotiff reports what it finds odd in a directory it still reads; only the outcome counts here.
void ignore_message(GTIF *, int, const char *, ...) {}

struct TagsDeleter {
    void operator()(ST_TIFF *tags) const { ST_Destroy(tags); }
};
struct GtifDeleter {
    void operator()(GTIF *gtif) const { GTIFFree(gtif); }
};
using Tags = std::unique_ptr<ST_TIFF, TagsDeleter>;
using Gtif = std::unique_ptr<GTIF, GtifDeleter>;

bool is_code(int code) {
    return code > 0 && code <= kMaxEpsgCode;
}

// The value of a key held as a short; `missing` when the key is missing.
int short_key(GTIF *gtif, geokey_t key, int missing = 0) {
    unsigned short value = 0;
    return GTIFKeyGetSHORT(gtif, key, &value, 0, 1) == 1 ? value : missing;
}

std::string ascii_key(GTIF *gtif, geokey_t key, std::size_t longest) {
    std::string text(longest + 1, '\0');
    const int length = GTIFKeyGetASCII(gtif, key, &text[0], static_cast<int>(text.size()));
    text.resize(length > 0 ? std::min(static_cast<std::size_t>(length), longest) : 0);
    const std::size_t end = text.find('\0');
    return end == std::string::npos ? text : text.substr(0, end);
}

std::string trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The name a citation gives: its text up to the first separator, "GCS Name = " taken off; empty when it
// names nothing.
std::string citation_name(const std::string &citation) {
    std::string name = trimmed(citation.substr(0, citation.find('|')));
    const std::string prefix = "GCS Name = ";
    if (name.compare(0, prefix.size(), prefix) == 0)
        name = trimmed(name.substr(prefix.size()));
    return name == "unnamed" || name == "unknown" ? std::string() : name;
}

// The text of an item "<label> = <text>" among the items of a citation, which separators divide; empty
// without one.
std::string citation_item(const std::string &citation, const std::string &label) {
    for (std::size_t start = 0; start < citation.size();) {
        const std::size_t end = std::min(citation.find('|', start), citation.size());
        const std::string item = trimmed(citation.substr(start, end - start));
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos && trimmed(item.substr(0, equals)) == label)
            return trimmed(item.substr(equals + 1));
        start = end + 1;
    }
    return std::string();
}

ProjObject from_database(PJ_CONTEXT *context, int code, PJ_CATEGORY category) {
    if (context == nullptr || !is_code(code))
        return ProjObject();
    return ProjObject(proj_create_from_database(context, "EPSG", std::to_string(code).c_str(), category, 0, nullptr));
}

std::string name_of(const PJ *object) {
    const char *name = object != nullptr ? proj_get_name(object) : nullptr;
    return name != nullptr ? name : std::string();
}

// A unit of the EPSG registry, else one of the given size without a name.
void unit_of(PJ_CONTEXT *context, int code, double fallback, std::string &name, double &factor) {
    const char *unit_name = nullptr;
    double unit_factor = 0.0;
    if (is_code(code) &&
        proj_uom_get_info_from_database(context, "EPSG", std::to_string(code).c_str(), &unit_name, &unit_factor,
                                        nullptr) != 0 &&
        unit_name != nullptr && unit_factor > 0.0) {
        name = unit_name;
        factor = unit_factor;
        return;
    }
    name = "unknown";
    factor = fallback;
}

double inverse_flattening(const GTIFDefn &defn) {
    return defn.SemiMajor == defn.SemiMinor ? 0.0 : defn.SemiMajor / (defn.SemiMajor - defn.SemiMinor);
}

// Whether every number of a user-defined CRS is one a CRS can have: finite and at most 1e12 in size. Those of
// the geographic CRS (semi-axes, inverse flattening, prime meridian, units, datum shift) and, for a projected
// one, the parameters of its projection.
bool bounded_numbers(const GTIFDefn &defn, bool projected) {
    const auto bounded = [](double value) { return std::isfinite(value) && std::abs(value) <= kMaxCrsNumber; };
    const int shifts = std::clamp(static_cast<int>(defn.TOWGS84Count), 0, static_cast<int>(std::size(defn.TOWGS84)));
    return bounded(defn.SemiMajor) && bounded(defn.SemiMinor) && bounded(inverse_flattening(defn)) &&
           bounded(defn.PMLongToGreenwich) && bounded(defn.UOMAngleInDegrees) && bounded(defn.UOMLengthInMeters) &&
           std::all_of(defn.TOWGS84, defn.TOWGS84 + shifts, bounded) &&
           (!projected || std::all_of(std::begin(defn.ProjParm), std::end(defn.ProjParm), bounded));
}

// The geographic CRS of the keys: its EPSG code, else its EPSG datum, else its ellipsoid; null without one.
ProjObject geographic_crs(PJ_CONTEXT *context, GTIF *gtif, const GTIFDefn &defn, std::size_t longest) {
    if (ProjObject crs = from_database(context, defn.GCS, PJ_CATEGORY_CRS))
        return crs;
    std::string unit_name;
    double unit_factor = 0.0;
    unit_of(context, defn.UOMAngle, defn.UOMAngleInDegrees * kDegree, unit_name, unit_factor);
    const ProjObject cs(
        proj_create_ellipsoidal_2D_cs(context, PJ_ELLPS2D_LATITUDE_LONGITUDE, unit_name.c_str(), unit_factor));
    if (!cs)
        return ProjObject();
    const std::string citation = ascii_key(gtif, GeogCitationGeoKey, longest);
    std::string name = citation_name(citation);
    if (const ProjObject datum = from_database(context, defn.Datum, PJ_CATEGORY_DATUM)) {
        if (name.empty())
            name = name_of(datum.get());
        return ProjObject(proj_create_geographic_crs_from_datum(context, name.c_str(), datum.get(), cs.get()));
    }
    int size = 0;
    tagtype_t type = TYPE_UNKNOWN;
    const bool has_axis = GTIFKeyInfo(gtif, GeogSemiMajorAxisGeoKey, &size, &type) > 0;
    if ((!has_axis && !is_code(defn.Ellipsoid)) || !(defn.SemiMajor > 0.0) || !(defn.SemiMinor > 0.0))
        return ProjObject();
    // Names that neither the registry nor the citation gives are those a GeoTIFF reader gives them: a datum
    // of another name is another datum, and so is a prime meridian of another name. A prime meridian without
    // one is left to PROJ, which names it as for a reader: at 0 the reference meridian of the ellipsoid's body
    // ("Greenwich" on the Earth, "Reference meridian" elsewhere), else "unnamed".
    const auto named = [&citation](const ProjObject &object, const char *label, const char *otherwise) {
        if (object)
            return name_of(object.get());
        const std::string item = citation_item(citation, label);
        return item.empty() ? std::string(otherwise) : item;
    };
    const std::string datum_name = named(ProjObject(), "Datum", "unnamed");
    const std::string ellipsoid_name =
        named(from_database(context, defn.Ellipsoid, PJ_CATEGORY_ELLIPSOID), "Ellipsoid", "unnamed");
    const std::string meridian_name = named(from_database(context, defn.PM, PJ_CATEGORY_PRIME_MERIDIAN), "Primem", "");
    return ProjObject(proj_create_geographic_crs(context, name.empty() ? "unknown" : name.c_str(), datum_name.c_str(),
                                                 ellipsoid_name.c_str(), defn.SemiMajor, inverse_flattening(defn),
                                                 meridian_name.empty() ? nullptr : meridian_name.c_str(),
                                                 defn.PMLongToGreenwich, "degree", kDegree, cs.get()));
}

// The projected CRS of user-defined keys: their geographic CRS, their projection (as libgeotiff states it
// for PROJ), their linear unit and name; null when a part is missing.
ProjObject projected_crs(PJ_CONTEXT *context, GTIF *gtif, GTIFDefn &defn, std::size_t longest) {
    char *proj_text = GTIFGetProj4Defn(&defn);
    const std::string definition = proj_text != nullptr ? trimmed(proj_text) : std::string();
    GTIFFreeMemory(proj_text);
    if (definition.empty())
        return ProjObject();
    ProjObject parsed(proj_create(context, (definition + " +type=crs").c_str()));
    if (parsed && proj_get_type(parsed.get()) == PJ_TYPE_BOUND_CRS)
        parsed = ProjObject(proj_get_source_crs(context, parsed.get()));
    if (!parsed || proj_get_type(parsed.get()) != PJ_TYPE_PROJECTED_CRS)
        return ProjObject();
    const ProjObject conversion(proj_crs_get_coordoperation(context, parsed.get()));
    const ProjObject base = geographic_crs(context, gtif, defn, longest);
    if (!conversion || !base)
        return ProjObject();
    std::string unit_name;
    double unit_factor = 0.0;
    unit_of(context, defn.UOMLength, defn.UOMLengthInMeters, unit_name, unit_factor);
    const ProjObject cs(
        proj_create_cartesian_2D_cs(context, PJ_CART2D_EASTING_NORTHING, unit_name.c_str(), unit_factor));
    if (!cs || !(unit_factor > 0.0))
        return ProjObject();
    std::string name = citation_name(ascii_key(gtif, PCSCitationGeoKey, longest));
    if (name.empty())
        name = citation_name(ascii_key(gtif, GTCitationGeoKey, longest));
    if (name.empty()) {
        const char *method = nullptr;
        proj_coordoperation_get_method_info(context, conversion.get(), &method, nullptr, nullptr);
        name = name_of(base.get()) + " / " + (method != nullptr ? method : "unknown projection");
    }
    return ProjObject(proj_create_projected_crs(context, name.c_str(), base.get(), conversion.get(), cs.get()));
}

} // namespace

ProjContext make_proj_context() {
    ProjContext context(proj_context_create());
    if (context) {
        proj_log_level(context.get(), PJ_LOG_NONE);
        proj_context_set_enable_network(context.get(), 0);
    }
    return context;
}

GeoKeyCrs read_geokeys(PJ_CONTEXT *context, const std::vector<std::uint16_t> &keys, const std::vector<double> &doubles,
                       const std::string &ascii) {
    GeoKeyCrs out;
    const Tags tags(ST_Create());
    if (keys.empty() || !tags)
        return out;
    // the tags are copied in
    ST_SetKey(tags.get(), kKeyDirectoryTag, static_cast<int>(keys.size()), STT_SHORT,
              const_cast<std::uint16_t *>(keys.data()));
    if (!doubles.empty())
        ST_SetKey(tags.get(), kDoubleParamsTag, static_cast<int>(doubles.size()), STT_DOUBLE,
                  const_cast<double *>(doubles.data()));
    if (!ascii.empty())
        ST_SetKey(tags.get(), kAsciiParamsTag, static_cast<int>(ascii.size()), STT_ASCII,
                  const_cast<char *>(ascii.data()));
    TIFFMethod methods;
    GTIFSetSimpleTagsMethods(&methods);
    const Gtif gtif(GTIFNewWithMethodsEx(tags.get(), &methods, ignore_message, nullptr));
    if (!gtif)
        return out;
    out.read = true;
    if (context == nullptr)
        return out;
    GTIFAttachPROJContext(gtif.get(), context);
    // The raw codes: the normalised definition holds them as signed shorts. A missing model type is a
    // user-defined one, which a projected code makes projected; a model type of 0 is none.
    const int model = short_key(gtif.get(), GTModelTypeGeoKey, kUserDefined);
    const int projected_code = short_key(gtif.get(), ProjectedCSTypeGeoKey);
    const int geographic_code = short_key(gtif.get(), GeographicTypeGeoKey);
    const bool projected = model == kModelProjected || (model == kUserDefined && is_code(projected_code));
    const int code = projected ? projected_code : geographic_code;
    out.projected = projected;
    if (!projected && model != kModelGeographic)
        return out;
    // A geographic model whose only code is a projected one: the coordinates are in the projected CRS's units,
    // which its geographic base (what a GeoTIFF reader takes from such keys) does not state.
    if (!projected && geographic_code == 0 && is_code(projected_code))
        return out;
    if (is_code(code)) {
        out.epsg = code;
        out.crs = from_database(context, code, PJ_CATEGORY_CRS);
        return out;
    }
    GTIFDefn defn{};
    if ((code != 0 && code != kUserDefined) || !GTIFGetDefn(gtif.get(), &defn) || !defn.DefnSet)
        return out;
    if (!bounded_numbers(defn, projected))
        return out;
    const std::size_t longest = ascii.size();
    out.crs = projected ? projected_crs(context, gtif.get(), defn, longest)
                        : geographic_crs(context, gtif.get(), defn, longest);
    return out;
}

} // namespace internal
} // namespace tq
