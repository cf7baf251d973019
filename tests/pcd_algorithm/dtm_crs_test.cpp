// The coordinate reference system of the DTM products: carried from the cloud to the grids and the mesh, and
// written by the raster exports so that GDAL reads it, the cells staying where they were.

#include <pcd_algorithm/chm_generator.h>
#include <pcd_algorithm/crs_info.h>
#include <pcd_algorithm/dtm_export.h>
#include <pcd_algorithm/dtm_generator.h>
#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/point_cloud_io.h>

#include "dtm_test_support.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tests/common/log_records.h>
#include <tests/common/scoped_env.h>
#include <tests/common/test_data.h>

namespace tq {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The CRS of a reproducer among the bad inputs.
CoordinateSystem bad_input_crs(const std::string &name) {
    const std::unique_ptr<PointCloud> cloud(PointCloudIO::load(tav_test::bad_input_file(name)));
    CoordinateSystem crs;
    EXPECT_TRUE(cloud && crs_of(*cloud, crs)) << name;
    return crs;
}

// NAD83 / UTM zone 12N in WKT1, its EPSG identifier replaced by `code`.
std::string utm_wkt(const std::string &code) {
    return "PROJCS[\"NAD83 / UTM zone 12N\",GEOGCS[\"NAD83\",DATUM[\"North_American_Datum_1983\",SPHEROID[\"GRS "
           "1980\",6378137,298.257222101]],PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]],PROJECTION["
           "\"Transverse_Mercator\"],PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",-111],"
           "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],PARAMETER[\"false_northing\",0],"
           "UNIT[\"metre\",1],AUTHORITY[\"EPSG\",\"" +
           code + "\"]]";
}

// A GeoKey directory of keys held in place: {id, value} pairs.
std::vector<std::uint16_t> keys(const std::vector<std::pair<std::uint16_t, std::uint16_t>> &entries) {
    std::vector<std::uint16_t> d = {1, 1, 0, static_cast<std::uint16_t>(entries.size())};
    for (const auto &entry : entries)
        d.insert(d.end(), {entry.first, 0, 1, entry.second});
    return d;
}

// Questions to GDAL about exported rasters, asked side by side once all are queued.
class GdalQueries {
public:
    explicit GdalQueries(const tav_test::TempDir &dir) : dir_(dir) {}

    // The EPSG code that GDAL identifies for the raster's CRS (gdalsrsinfo).
    std::size_t ask_epsg(const std::string &path) { return queue({"gdalsrsinfo", "-e", "-o", "epsg", path}); }
    // Size, geotransform, CRS and value range of the raster (gdalinfo).
    std::size_t ask_info(const std::string &path) { return queue({"gdalinfo", "-json", "-mm", path}); }

    // Runs the queued programs; one that cannot be started is a failure.
    void run() {
        statuses_ = test::run_programs(runs_);
        for (std::size_t i = 0; i < statuses_.size(); ++i)
            if (statuses_[i] < 0)
                ADD_FAILURE() << runs_[i].first[0] << " did not run";
    }

    // 0 when GDAL finds no EPSG code, -1 when the raster has no CRS.
    int epsg(std::size_t query) const {
        if (statuses_.at(query) != 0)
            return -1;
        std::smatch match;
        const std::string text = test::read_file(runs_[query].second);
        if (!std::regex_search(text, match, std::regex(R"(EPSG:(-?\d+))")))
            return 0;
        return std::max(0, std::stoi(match[1]));
    }
    nlohmann::json info(std::size_t query) const {
        EXPECT_EQ(statuses_.at(query), 0) << "gdalinfo " << runs_[query].first.back();
        return nlohmann::json::parse(test::read_file(runs_[query].second), nullptr, false);
    }

private:
    std::size_t queue(const std::vector<std::string> &args) {
        runs_.emplace_back(args, dir_.file("gdal" + std::to_string(runs_.size()) + ".txt"));
        return runs_.size() - 1;
    }

    const tav_test::TempDir &dir_;
    std::vector<std::pair<std::vector<std::string>, std::string>> runs_;
    std::vector<int> statuses_;
};

// The raster as GDAL reads it stands where the grid does: its size, geotransform and value range.
void expect_cells_in_place(const nlohmann::json &info, const DtmGrid &grid) {
    ASSERT_FALSE(info.is_discarded());
    EXPECT_EQ(info["size"], nlohmann::json::array({grid.cols, grid.rows}));
    const std::vector<double> transform = info["geoTransform"];
    const std::vector<double> expected = {
        grid.origin_x, grid.cell_size, 0.0, grid.origin_y + grid.rows * grid.cell_size, 0.0, -grid.cell_size};
    ASSERT_EQ(transform.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(transform[i], expected[i], 1e-6 * std::max(1.0, std::abs(expected[i]))) << i;
    float low = std::numeric_limits<float>::max(), high = -low;
    for (const float h : grid.heights)
        if (!std::isnan(h)) {
            low = std::min(low, h);
            high = std::max(high, h);
        }
    const nlohmann::json &band = info["bands"][0];
    EXPECT_NEAR(band["computedMin"].get<double>(), low + grid.translation.z, 1e-3);
    EXPECT_NEAR(band["computedMax"].get<double>(), high + grid.translation.z, 1e-3);
}

// Each real file with a CRS: its DTM, exported in both formats, reads in GDAL as the file's EPSG code.
TEST(DtmCrs, RealFilesExportTheirOwnCrs) {
    struct Case {
        const char *file;
        int epsg;
        bool all_ground; // the file has no ground class: every point is made ground
        double resolution;
    };
    const Case cases[] = {
        {"MixedConifer.las", 26912, false, 1.0},
        {"Topography.las", 2949, false, 2.0},
        {"simple1_4.las", 4326, true, 2.0},
        {"1_4_w_evlr.las", 2903, false, 2.0},
    };
    tav_test::TempDir dir;
    GdalQueries gdal(dir);
    struct Asked {
        std::size_t tif_epsg, asc_epsg, tif_info;
    };
    std::vector<Asked> asked;
    std::vector<DtmGrid> dtms;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const auto cloud = test::load_data(c.file);
        ASSERT_TRUE(cloud);
        if (c.all_ground) {
            auto classification = cloud->get_vertex_property<unsigned short>("v:classification");
            ASSERT_TRUE(classification);
            std::fill(classification.vector().begin(), classification.vector().end(), 2);
        }
        DtmGenerator::Options options;
        options.resolution = c.resolution;
        DtmGrid dtm;
        DtmGenerator::Report report;
        std::string error;
        ASSERT_TRUE(DtmGenerator::generate(cloud.get(), options, dtm, report, error)) << error;
        CoordinateSystem crs;
        ASSERT_TRUE(crs_of(*cloud, crs));
        EXPECT_TRUE(dtm.crs == crs);
        EXPECT_NE(DtmExport::crs_name(dtm).find("EPSG:" + std::to_string(c.epsg)), std::string::npos)
            << DtmExport::crs_name(dtm);
        const std::string tif = dir.file(std::string(c.file) + ".tif");
        const std::string asc = dir.file(std::string(c.file) + ".asc");
        ASSERT_TRUE(DtmExport::save_geotiff(dtm, tif));
        ASSERT_TRUE(DtmExport::save_esri_ascii(dtm, asc));
        asked.push_back({gdal.ask_epsg(tif), gdal.ask_epsg(asc), gdal.ask_info(tif)});
        dtms.push_back(dtm);
    }
    gdal.run();
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(gdal.epsg(asked[i].tif_epsg), cases[i].epsg);
        EXPECT_EQ(gdal.epsg(asked[i].asc_epsg), cases[i].epsg);
        expect_cells_in_place(gdal.info(asked[i].tif_info), dtms[i]);
    }
}

// A 4 x 3 grid of 2.5 m cells at an absolute origin, one cell without data.
DtmGrid small_grid(const CoordinateSystem &crs) {
    DtmGrid grid = test::make_grid(4, 3, {1, 2, 3, 4, 5, kNaN, 7, 8, 9, 10, 11, 12}, 2.5);
    grid.origin_x = 481260.0;
    grid.origin_y = 3812920.0;
    grid.translation = Vec<3, double>(481000.0, 3812000.0, 100.0);
    grid.crs = crs;
    return grid;
}

// Each form a CRS can take: what the GeoTIFF keys and the sidecar hold, as GDAL reads them, and its label.
TEST(DtmCrs, ExportsWriteWhatTheCrsGives) {
    const auto autzen = test::load_data("autzen_trim.laz");
    ASSERT_TRUE(autzen);
    CoordinateSystem user_defined;
    ASSERT_TRUE(crs_of(*autzen, user_defined));
    const auto evlr = test::load_data("1_4_w_evlr.las");
    ASSERT_TRUE(evlr);
    CoordinateSystem wkt_only;
    ASSERT_TRUE(crs_of(*evlr, wkt_only));

    CoordinateSystem utm;
    utm.geo_keys = keys({{1024, 1}, {1025, 1}, {3072, 26912}, {4099, 9001}});
    CoordinateSystem pixel_is_point; // no model type, the raster type of a point cloud
    pixel_is_point.geo_keys = keys({{3072, 2949}, {1025, 2}});
    CoordinateSystem generic_wkt;
    generic_wkt.wkt = "GEOGCS[\"Geographic Coordinate System\",DATUM[\"D_WGS84\",SPHEROID[\"WGS84\",6378137,"
                      "298.257223560493]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.017453292519943295]]";
    CoordinateSystem broken_keys; // a directory of version 2
    broken_keys.geo_keys = keys({{3072, 26912}});
    broken_keys.geo_keys[0] = 2;
    CoordinateSystem unknown_code; // a code missing from the EPSG registry
    unknown_code.geo_keys = keys({{1024, 1}, {3072, 30000}});
    // WKT whose own code a key cannot hold; cut to 16 bits it would read 26912 and 28992
    // a private code, beyond the EPSG range: GDAL reads 40000 as EPSG:-25536 and finds no CRS
    CoordinateSystem private_code;
    private_code.geo_keys = keys({{1024, 1}, {3072, 40000}});
    // 2,000 doubles that no key uses: GDAL ignores keys with more than 1,000 doubles as corrupt
    CoordinateSystem many_doubles;
    many_doubles.geo_keys = keys({{1024, 1}, {3072, 32633}});
    many_doubles.geo_doubles.assign(2000, 1.5);
    CoordinateSystem negative_code;
    negative_code.wkt = utm_wkt("-38624");
    CoordinateSystem large_code;
    large_code.wkt = utm_wkt("94528");

    // GDAL's WKT of a CRS without a valid EPSG code: its name, datum and projection, which do not depend on
    // what a GDAL version finds the CRS to match.
    const std::vector<std::string> lambert = {
        "PROJCRS[\"NAD_1983_HARN_Lambert_Conformal_Conic\"", "ID[\"EPSG\",6152]", // NAD83 (HARN)
        "METHOD[\"Lambert Conic Conformal (2SP)\"", "PARAMETER[\"Latitude of 2nd standard parallel\",45.5,"};
    const std::vector<std::string> geographic = {"GEOGCRS[\"Geographic Coordinate System\"",
                                                 "ELLIPSOID[\"WGS84\",6378137,298.257223560493,"};
    const std::vector<std::string> utm_zone_12 = {
        "PROJCRS[\"NAD83 / UTM zone 12N\"", "ELLIPSOID[\"GRS 1980\",6378137,298.257222101,",
        "METHOD[\"Transverse Mercator\"", "PARAMETER[\"Longitude of natural origin\",-111,"};
    struct Case {
        const char *name;
        CoordinateSystem crs;
        int tif_epsg;      // -1: no CRS in the GeoTIFF, 0: a CRS without a valid EPSG code
        int prj_epsg;      // the same for the grid with its sidecar; -1 also means no sidecar
        const char *prj;   // text the sidecar starts with (null: no sidecar)
        const char *label; // DtmExport::crs_name
        bool tif_crs;      // DtmExport::writes_crs for the GeoTIFF
        bool asc_crs;      // and for the ASCII grid
        const std::vector<std::string> *wkt = nullptr; // what GDAL's WKT holds where the code is 0
    };
    const Case cases[] = {
        {"no CRS", CoordinateSystem(), 28992, 28992, "PROJCS[\"Amersfoort / RD New\"",
         "Amersfoort / RD New, EPSG:28992", true, true},
        {"EPSG keys", utm, 26912, 26912, "PROJCS[\"NAD83 / UTM zone 12N\"", "NAD83 / UTM zone 12N, EPSG:26912", true,
         true},
        {"pixel-is-point keys", pixel_is_point, 2949, 2949, "PROJCS[\"NAD83(CSRS) / MTM zone 7\"",
         "NAD83(CSRS) / MTM zone 7, EPSG:2949", true, true},
        {"WKT alone", wkt_only, 2903, 2903, "PROJCS[\"NAD83(HARN) / New Mexico Central (ftUS)\"",
         "NAD83(HARN) / New Mexico Central (ftUS), EPSG:2903", true, true},
        {"WKT without code", generic_wkt, -1, 0, "GEOGCS[\"Geographic Coordinate System\"",
         "Geographic Coordinate System", false, true, &geographic},
        // the keys' Lambert projection reaches the GeoTIFF with its parameters
        {"user-defined keys and WKT", user_defined, 0, 0, "PROJCS[\"NAD_1983_HARN_Lambert_Conformal_Conic\"",
         "NAD_1983_HARN_Lambert_Conformal_Conic", true, true, &lambert},
        {"broken keys", broken_keys, -1, -1, nullptr, "", false, false},
        // the keys are written as they are; PROJ has no WKT for the sidecar
        {"unknown EPSG code", unknown_code, 0, -1, nullptr, "EPSG:30000", true, false},
        {"private code", private_code, -1, -1, nullptr, "", false, false},
        {"2,000 doubles", many_doubles, 32633, 32633, "PROJCS[\"WGS 84 / UTM zone 33N\"",
         "WGS 84 / UTM zone 33N, EPSG:32633", true, true},
        // no keys; the sidecar holds the definition
        {"negative WKT code", negative_code, -1, 0, "PROJCS[\"NAD83 / UTM zone 12N\"", "NAD83 / UTM zone 12N", false,
         true, &utm_zone_12},
        {"WKT code over 16 bits", large_code, -1, 0, "PROJCS[\"NAD83 / UTM zone 12N\"", "NAD83 / UTM zone 12N", false,
         true, &utm_zone_12},
        // a projected key among 20,000 and 65,534 keys: a GeoTIFF holds 16,382, the code stands for them
        {"las_crs_20000_geokeys.las", bad_input_crs("las_crs_20000_geokeys.las"), 28992, 28992,
         "PROJCS[\"Amersfoort / RD New\"", "Amersfoort / RD New, EPSG:28992", true, true},
        {"las_crs_65534_geokeys.las", bad_input_crs("las_crs_65534_geokeys.las"), 28992, 28992,
         "PROJCS[\"Amersfoort / RD New\"", "Amersfoort / RD New, EPSG:28992", true, true},
        // 70,001 doubles for user-defined keys without a code: no keys
        {"las_crs_geodoubles_560kb.las", bad_input_crs("las_crs_geodoubles_560kb.las"), -1, -1, nullptr, "", false,
         false},
    };
    tav_test::TempDir dir;
    GdalQueries gdal(dir);
    // An EPSG code is asked for where the export writes a valid one (or no CRS), the WKT elsewhere.
    const auto ask = [&gdal](const Case &c, int epsg, const std::string &path) {
        return epsg == 0 && c.wkt != nullptr ? gdal.ask_info(path) : gdal.ask_epsg(path);
    };
    std::vector<std::pair<std::size_t, std::size_t>> asked;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DtmGrid grid = small_grid(c.crs);
        EXPECT_EQ(DtmExport::crs_name(grid), c.label);
        EXPECT_EQ(DtmExport::writes_crs(grid, RasterFormat::geotiff), c.tif_crs);
        EXPECT_EQ(DtmExport::writes_crs(grid, RasterFormat::esri_ascii), c.asc_crs);
        const std::string base = dir.file("case" + std::to_string(asked.size()));
        const std::string prj = base + ".prj";
        // a sidecar of an earlier grid, which must not label this one
        std::ofstream(prj) << "PROJCS[\"stale\"]";
        ASSERT_TRUE(DtmExport::save_geotiff(grid, base + ".tif"));
        ASSERT_TRUE(DtmExport::save_esri_ascii(grid, base + ".asc"));
        EXPECT_EQ(std::filesystem::exists(prj), c.prj != nullptr);
        if (c.prj != nullptr) {
            EXPECT_EQ(test::read_file(prj).rfind(c.prj, 0), 0u) << test::read_file(prj).substr(0, 80);
        }
        asked.emplace_back(ask(c, c.tif_epsg, base + ".tif"), ask(c, c.prj_epsg, base + ".asc"));
    }
    // A raster of pixel-is-point keys is written as the area raster it is.
    ASSERT_TRUE(DtmExport::save_geotiff(small_grid(pixel_is_point), dir.file("area.tif")));
    const std::size_t area = gdal.ask_info(dir.file("area.tif"));
    gdal.run();

    const auto expect_crs = [&gdal](std::size_t query, int epsg, const std::vector<std::string> *wkt) {
        if (epsg != 0 || wkt == nullptr) {
            EXPECT_EQ(gdal.epsg(query), epsg);
            return;
        }
        const nlohmann::json info = gdal.info(query);
        ASSERT_FALSE(info.is_discarded());
        const std::string text = info["coordinateSystem"].value("wkt", "");
        for (const std::string &part : *wkt)
            EXPECT_NE(text.find(part), std::string::npos) << part << " not in " << text;
    };
    for (std::size_t i = 0; i < asked.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        {
            SCOPED_TRACE("GeoTIFF");
            expect_crs(asked[i].first, cases[i].tif_epsg, cases[i].wkt);
        }
        {
            SCOPED_TRACE("grid and sidecar");
            expect_crs(asked[i].second, cases[i].prj_epsg, cases[i].wkt);
        }
    }
    const nlohmann::json area_info = gdal.info(area);
    ASSERT_FALSE(area_info.is_discarded());
    EXPECT_EQ(area_info["metadata"][""]["AREA_OR_POINT"], "Area");
}

// What crs_oracle.py reads for each source LAS file with its exports (and, where given, a LAS file saved from
// it), the runs side by side: one JSON object per source, discarded where the oracle failed.
std::vector<nlohmann::json> oracle_reads(const std::vector<std::vector<std::string>> &files,
                                         const tav_test::TempDir &dir) {
    std::vector<std::pair<std::vector<std::string>, std::string>> runs;
    for (const std::vector<std::string> &args : files) {
        std::vector<std::string> command = {"/usr/bin/python3", TAV_SOURCE_DIR "/tests/pcd_algorithm/crs_oracle.py"};
        command.insert(command.end(), args.begin(), args.end());
        runs.push_back({command, dir.file("oracle" + std::to_string(runs.size()) + ".json")});
    }
    const std::vector<int> statuses = test::run_programs(runs);
    std::vector<nlohmann::json> reads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(statuses[i], 0) << "crs_oracle.py: python3-gdal is missing? scripts/install-deps.sh installs it";
        reads.push_back(nlohmann::json::parse(test::read_file(runs[i].second), nullptr, false));
    }
    return reads;
}

// The grid's label and what its exports say they write agree with what GDAL and OSR read from the exports:
// the label gives the EPSG code GDAL finds, and is empty where GDAL finds no CRS.
void expect_label_as_read(const nlohmann::json &read, const DtmGrid &grid) {
    const bool has_crs = read["tif"]["crs"] != "none";
    const int epsg = read["tif"]["epsg"];
    const std::string label = DtmExport::crs_name(grid);
    if (epsg != 0)
        EXPECT_NE(label.find("EPSG:" + std::to_string(epsg)), std::string::npos) << label;
    else
        EXPECT_EQ(label.find("EPSG:"), std::string::npos) << label;
    EXPECT_EQ(label.empty(), !has_crs) << label;
    EXPECT_EQ(DtmExport::writes_crs(grid, RasterFormat::geotiff), has_crs);
    EXPECT_EQ(DtmExport::writes_crs(grid, RasterFormat::esri_ascii), read["prj"]["crs"] != "none");
}

// Each LAS file whose CRS is GeoTIFF keys, exported: GDAL reads the GeoTIFF as the CRS that OSR reads from
// the sidecar, which is the one GDAL reads from the file's own keys; the label gives its EPSG code where GDAL
// finds one. crs_oracle.py copies the file's keys verbatim into a GeoTIFF and compares with OSR.
TEST(DtmCrs, ExportsStateTheCrsOfTheSourceKeys) {
    struct Case {
        const char *file;
        bool bad_input;
        // -1: the CRS GDAL reads from the file's keys; else the EPSG code the export writes where GDAL ignores
        // the keys as corrupt for their number (the projected code among them stands for them)
        int epsg = -1;
    };
    const Case cases[] = {
        {"dtm_crs_user_tm.las", true},
        {"dtm_crs_dup_3072.las", true},
        {"dtm_crs_model_geo_with_3072.las", true},
        {"dtm_crs_model_proj_2048_only.las", true},
        {"dtm_crs_modeltype_34736.las", true},
        {"dtm_crs_keys_300.las", true, 32633},
        {"dtm_crs_wkt_pref_garbage_keys_utm.las", true},
        {"las_crs_geokeys_wkt_bit.las", true},
        {"las_crs_20000_geokeys.las", true, 28992},
        {"las_crs_65534_geokeys.las", true, 28992},
        {"las_crs_geodoubles_560kb.las", true},
        {"MixedConifer.las", false},
        {"Topography.las", false},
        {"Megaplot.laz", false},
        {"autzen_trim.laz", false},
        {"plane.laz", false},
        {"simple1_4.las", false},
        {"laz/1815.laz", false},
        {"laz/point-time.las", false},
    };
    tav_test::TempDir dir;
    std::vector<std::vector<std::string>> files;
    std::vector<DtmGrid> grids;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string source = c.bad_input ? tav_test::bad_input_file(c.file) : tav_test::data_file(c.file);
        const std::unique_ptr<PointCloud> cloud(PointCloudIO::load(source));
        ASSERT_TRUE(cloud);
        CoordinateSystem crs;
        ASSERT_TRUE(crs_of(*cloud, crs));
        grids.push_back(small_grid(crs));
        const std::string base = dir.file("case" + std::to_string(files.size()));
        ASSERT_TRUE(DtmExport::save_geotiff(grids.back(), base + ".tif"));
        ASSERT_TRUE(DtmExport::save_esri_ascii(grids.back(), base + ".asc"));
        files.push_back({source, base + ".tif", base + ".prj", dir.path()});
    }
    const std::vector<nlohmann::json> reads = oracle_reads(files, dir);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.file);
        const nlohmann::json &read = reads[i];
        ASSERT_FALSE(read.is_discarded());
        SCOPED_TRACE(read.dump());
        EXPECT_TRUE(read["tif_is_prj"].get<bool>());
        if (c.epsg < 0) {
            EXPECT_TRUE(read["tif_is_source"].get<bool>());
            EXPECT_TRUE(read["prj_is_source"].get<bool>());
        } else {
            EXPECT_EQ(read["tif"]["epsg"], c.epsg);
        }
        EXPECT_FALSE(read["prj_unreadable"].get<bool>());
        EXPECT_TRUE(read["tif_doubles_finite"].get<bool>());
        expect_label_as_read(read, grids[i]);
    }
}

// Without the PROJ database an EPSG code gives no well-known text: the grid is written without a sidecar (an
// old one is removed) and says so; the GeoTIFF keeps the code's keys.
TEST(DtmCrs, WithoutTheProjDatabaseTheGridHasNoSidecar) {
    tav_test::TempDir dir;
    CoordinateSystem utm;
    utm.geo_keys = keys({{1024, 1}, {3072, 26912}});
    const DtmGrid grid = small_grid(utm);
    std::ofstream(dir.file("dtm.prj")) << "PROJCS[\"stale\"]";
    {
        const tav_test::ScopedEnv no_database("PROJ_DATA", dir.path().c_str());
        EXPECT_EQ(DtmExport::crs_name(grid), "EPSG:26912");
        EXPECT_FALSE(DtmExport::writes_crs(grid, RasterFormat::esri_ascii));
        EXPECT_TRUE(DtmExport::writes_crs(grid, RasterFormat::geotiff));
        ASSERT_TRUE(DtmExport::save_esri_ascii(grid, dir.file("dtm.asc")));
        ASSERT_TRUE(DtmExport::save_geotiff(grid, dir.file("dtm.tif")));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("dtm.prj")));
    GdalQueries gdal(dir);
    const std::size_t tif = gdal.ask_epsg(dir.file("dtm.tif"));
    gdal.run();
    EXPECT_EQ(gdal.epsg(tif), 26912);
}

// A user-defined Transverse Mercator on WGS 84 (UTM zone 33N by its numbers, as dtm_crs_user_tm.las holds it)
// with the given false easting and northing, in metres or, for a unit size above 0, a user-defined unit of
// that many metres.
CoordinateSystem user_tm(double false_easting, double false_northing, double unit_size = 0.0) {
    CoordinateSystem crs;
    crs.geo_doubles = {15.0, 0.0, false_easting, false_northing, 0.9996, unit_size};
    const std::vector<std::array<std::uint16_t, 4>> entries = {
        {1024, 0, 1, 1},     {1025, 0, 1, 1},     {2048, 0, 1, 4326},  {3072, 0, 1, 32767}, {3074, 0, 1, 32767},
        {3075, 0, 1, 1},     {3076, 0, 1, 32767}, {3077, 34736, 1, 5}, {3080, 34736, 1, 0}, {3081, 34736, 1, 1},
        {3082, 34736, 1, 2}, {3083, 34736, 1, 3}, {3092, 34736, 1, 4}};
    crs.geo_keys = {1, 1, 0, 0};
    for (const auto &entry : entries) {
        if (entry[0] == 3077 && !(unit_size > 0.0))
            continue;
        if (entry[0] == 3076 && !(unit_size > 0.0))
            crs.geo_keys.insert(crs.geo_keys.end(), {3076, 0, 1, 9001});
        else
            crs.geo_keys.insert(crs.geo_keys.end(), entry.begin(), entry.end());
        ++crs.geo_keys[3];
    }
    return crs;
}

// A number of a user-defined geographic CRS.
enum class GeographicNumber { none, semi_major, semi_minor, inverse_flattening, prime_meridian, datum_shift };

// A user-defined geographic CRS (GRS 1980 by its semi-axes, a prime meridian at 0, degrees) with `number` set
// to `value` (the inverse flattening in place of the semi-minor axis; a datum shift of (value, 0, 0));
// `projected`: the base of a user-defined Transverse Mercator in metres (UTM zone 33N by its numbers).
CoordinateSystem user_crs(GeographicNumber number, double value, bool projected = false) {
    const auto is = [number, value](GeographicNumber n, double normal) { return number == n ? value : normal; };
    CoordinateSystem crs;
    std::map<std::uint16_t, std::array<std::uint16_t, 3>> entries = {
        {1024, {0, 1, static_cast<std::uint16_t>(projected ? 1 : 2)}},
        {1025, {0, 1, 1}},
        {2048, {0, 1, 32767}},
        {2050, {0, 1, 32767}},
        {2051, {0, 1, 32767}},
        {2054, {0, 1, 9102}},
        {2056, {0, 1, 32767}}};
    const auto add_doubles = [&crs, &entries](std::uint16_t id, const std::vector<double> &values) {
        entries[id] = {34736, static_cast<std::uint16_t>(values.size()),
                       static_cast<std::uint16_t>(crs.geo_doubles.size())};
        crs.geo_doubles.insert(crs.geo_doubles.end(), values.begin(), values.end());
    };
    add_doubles(2057, {is(GeographicNumber::semi_major, 6378137.0)});
    if (number == GeographicNumber::inverse_flattening)
        add_doubles(2059, {value});
    else
        add_doubles(2058, {is(GeographicNumber::semi_minor, 6356752.314140356)});
    add_doubles(2061, {is(GeographicNumber::prime_meridian, 0.0)});
    if (number == GeographicNumber::datum_shift)
        add_doubles(2062, {value, 0.0, 0.0});
    if (projected) {
        entries.insert({{3072, {0, 1, 32767}}, {3074, {0, 1, 32767}}, {3075, {0, 1, 1}}, {3076, {0, 1, 9001}}});
        add_doubles(3080, {15.0});
        add_doubles(3081, {0.0});
        add_doubles(3082, {500000.0});
        add_doubles(3083, {0.0});
        add_doubles(3092, {0.9996});
    }
    crs.geo_keys = {1, 1, 0, static_cast<std::uint16_t>(entries.size())};
    for (const auto &entry : entries)
        crs.geo_keys.insert(crs.geo_keys.end(), {entry.first, entry.second[0], entry.second[1], entry.second[2]});
    return crs;
}

// `crs` with a geographic citation, as its only ASCII parameters.
CoordinateSystem with_citation(CoordinateSystem crs, const std::string &citation) {
    std::vector<std::uint16_t> &d = crs.geo_keys;
    std::size_t at = 4;
    while (at < d.size() && d[at] < 2049)
        at += 4;
    d.insert(d.begin() + static_cast<std::ptrdiff_t>(at),
             {2049, 34737, static_cast<std::uint16_t>(citation.size()), 0});
    ++d[3];
    crs.geo_ascii = citation;
    return crs;
}

// A CRS of keys given whole ({id, location, count, value or index}) and doubles.
CoordinateSystem keys_crs(const std::vector<std::array<std::uint16_t, 4>> &entries,
                          const std::vector<double> &doubles = {}) {
    CoordinateSystem crs;
    crs.geo_keys = {1, 1, 0, static_cast<std::uint16_t>(entries.size())};
    for (const auto &entry : entries)
        crs.geo_keys.insert(crs.geo_keys.end(), entry.begin(), entry.end());
    crs.geo_doubles = doubles;
    return crs;
}

// Keys of a user-defined CRS with a number beyond any CRS (beyond 1e12 or not finite; libgeotiff would write
// such a projection number past the end of its buffers when it makes their PROJ string, which ended the
// application, and PROJ reads no Inf or NaN back from a WKT) define no CRS: no label, unit or WKT, and exports
// without one. Numbers up to 1e12 still define one, whose WKT PROJ reads back as the CRS of the keys.
TEST(DtmCrs, NumbersBeyondAnyCrsDefineNone) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        CoordinateSystem crs;
        bool defined;
    };
    const Case cases[] = {
        {"UTM zone 33N by its numbers", user_tm(500000.0, 0.0), true},
        {"false easting of 1e12 m", user_tm(1e12, 0.0), true},
        {"false easting and northing of 1e300 m", user_tm(1e300, 1e300), false},
        {"unit of 1e300 m", user_tm(500000.0, 0.0, 1e300), false},
        {"geographic", user_crs(GeographicNumber::none, 0.0), true},
        {"geographic, prime meridian at 1e12 degrees", user_crs(GeographicNumber::prime_meridian, 1e12), true},
        {"geographic, semi-major axis of 1e300 m", user_crs(GeographicNumber::semi_major, 1e300), false},
        {"geographic, semi-minor axis of Inf", user_crs(GeographicNumber::semi_minor, inf), false},
        {"geographic, inverse flattening of 1e13", user_crs(GeographicNumber::inverse_flattening, 1e13), false},
        {"geographic, prime meridian at 1e13 degrees", user_crs(GeographicNumber::prime_meridian, 1e13), false},
        {"geographic, prime meridian at NaN", user_crs(GeographicNumber::prime_meridian, nan), false},
        {"geographic, datum shift of 1e300 m", user_crs(GeographicNumber::datum_shift, 1e300), false},
        {"projected on a geographic", user_crs(GeographicNumber::none, 0.0, true), true},
        {"projected, semi-major axis of -Inf", user_crs(GeographicNumber::semi_major, -inf, true), false},
        {"projected, inverse flattening of 1e13", user_crs(GeographicNumber::inverse_flattening, 1e13, true), false},
        {"projected, prime meridian at 1e300 degrees", user_crs(GeographicNumber::prime_meridian, 1e300, true), false},
        {"projected, datum shift of NaN", user_crs(GeographicNumber::datum_shift, nan, true), false},
    };
    tav_test::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DtmGrid grid = small_grid(c.crs);
        EXPECT_EQ(DtmExport::crs_name(grid).empty(), !c.defined);
        EXPECT_EQ(DtmExport::writes_crs(grid, RasterFormat::geotiff), c.defined);
        EXPECT_EQ(DtmExport::writes_crs(grid, RasterFormat::esri_ascii), c.defined);
        EXPECT_EQ(CrsInfo::horizontal_unit(c.crs).empty(), !c.defined);
        const std::string wkt = CrsInfo::keys_wkt(c.crs);
        EXPECT_EQ(wkt.empty(), !c.defined);
        EXPECT_TRUE(DtmExport::save_geotiff(grid, dir.file("grid.tif")));
        if (c.defined) {
            // the WKT alone: PROJ reads it as a CRS of the same name
            CoordinateSystem stated;
            stated.wkt = wkt;
            EXPECT_EQ(DtmExport::crs_name(small_grid(stated)), DtmExport::crs_name(grid)) << wkt;
        }
    }
}

// Keys that define no CRS a reader can use, and keys of a CRS beside numbers that are not finite, exported
// and saved as LAS 1.4 point format 6 (which states the CRS as WKT): GDAL reads the GeoTIFF, and OSR the
// sidecar and the saved file's WKT, as the CRS GDAL reads from the source keys (none where GDAL reads none,
// one PROJ cannot read back, one whose ellipsoid it could not retrieve, or the geographic base of a projected
// code under a geographic model); PROJ reads every WKT written back;
// the GeoTIFF holds no number that is not finite. A save without a WKT of the keys keeps them and warns.
TEST(DtmCrs, OddKeysExportAndSaveTheCrsGdalReadsFromThem) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CoordinateSystem stray_double = user_tm(500000.0, 0.0); // a number on a key Transverse Mercator does not use
    stray_double.geo_keys[3] += 1;
    stray_double.geo_keys.insert(stray_double.geo_keys.end(),
                                 {3093, 34736, 1, static_cast<std::uint16_t>(stray_double.geo_doubles.size())});
    stray_double.geo_doubles.push_back(inf);
    // a prime meridian key of two doubles, a NaN after the value that GDAL and libgeotiff take
    CoordinateSystem meridian_then_nan = user_crs(GeographicNumber::prime_meridian, 2.33722917);
    for (std::size_t i = 4; i + 3 < meridian_then_nan.geo_keys.size(); i += 4)
        if (meridian_then_nan.geo_keys[i] == 2061)
            meridian_then_nan.geo_keys[i + 2] = 2;
    meridian_then_nan.geo_doubles.push_back(nan);
    // the semi-axes of Mars (the first two doubles): a body other than the Earth
    CoordinateSystem mars = user_crs(GeographicNumber::none, 0.0);
    mars.geo_doubles[0] = 3396190.0;
    mars.geo_doubles[1] = 3376200.0;
    CoordinateSystem projected_on_mars = user_crs(GeographicNumber::none, 0.0, true);
    projected_on_mars.geo_doubles[0] = 3396190.0;
    projected_on_mars.geo_doubles[1] = 3376200.0;
    struct Case {
        const char *name;     // a reproducer among the bad inputs, or what the keys hold
        CoordinateSystem crs; // the CRS of a source the test writes; empty for a reproducer
        int epsg;             // the CRS GDAL reads from the source keys: -1 none, 0 one without EPSG code
    };
    const Case cases[] = {
        // Inf semi-axes: GDAL's CRS has an ellipsoid of Inf, which PROJ does not read back
        {"las_crs_geographic_semiaxes_inf.las", {}, -1},
        {"las_crs_geographic_pm_nan.las", {}, -1},
        {"las_crs_epsg32633_false_easting_inf.las", {}, 32633},
        // a geographic model whose only code is a projected one: GDAL reads the code's geographic base, in
        // degrees over coordinates in metres, which the oracle counts as no usable CRS
        {"geographic model, projected code 28992", keys_crs({{1024, 0, 1, 2}, {3072, 0, 1, 28992}}), -1},
        {"geographic model, raster type, projected code 2949",
         keys_crs({{1024, 0, 1, 2}, {1025, 0, 1, 1}, {3072, 0, 1, 2949}}), -1},
        {"prime meridian of Inf", user_crs(GeographicNumber::prime_meridian, inf), -1},
        {"datum shift of Inf", user_crs(GeographicNumber::datum_shift, inf), -1},
        {"projected, prime meridian of NaN", user_crs(GeographicNumber::prime_meridian, nan, true), -1},
        {"EPSG:4326, semi-major axis of NaN",
         keys_crs({{1024, 0, 1, 2}, {2048, 0, 1, 4326}, {2057, 34736, 1, 0}}, {nan}), 4326},
        {"EPSG:32633, a double no key uses of -Inf", keys_crs({{1024, 0, 1, 1}, {3072, 0, 1, 32633}}, {1.5, -inf}),
         32633},
        {"Transverse Mercator, Inf on a key it does not use", stray_double, 0},
        // a datum of no EPSG code, and a prime meridian away from Greenwich, named as GDAL names them
        {"user-defined datum", user_crs(GeographicNumber::none, 0.0), 0},
        {"projected on a user-defined datum", user_crs(GeographicNumber::none, 0.0, true), 0},
        {"user-defined prime meridian at 2.337 degrees", user_crs(GeographicNumber::prime_meridian, 2.33722917), 0},
        {"user-defined datum named by its citation",
         with_citation(user_crs(GeographicNumber::none, 0.0),
                       "GCS Name = Foo|Datum = Bar|Ellipsoid = Baz|Primem = Qux|"),
         0},
        {"user-defined datum, prime meridian then NaN", meridian_then_nan, 0},
        // an unnamed prime meridian at 0 of another body than the Earth: GDAL names it "Reference meridian"
        {"user-defined datum on Mars", mars, 0},
        {"projected on a user-defined datum on Mars", projected_on_mars, 0},
        {"user-defined datum, semi-major axis at 1e12 m", user_crs(GeographicNumber::semi_major, 1e12), 0},
        // a model type of 0 is none; a user-defined one is a missing one, projected by its projected code
        {"model type 0, projected code 32633", keys_crs({{1024, 0, 1, 0}, {3072, 0, 1, 32633}}), -1},
        {"user-defined model type, projected code 32633", keys_crs({{1024, 0, 1, 32767}, {3072, 0, 1, 32633}}), 32633},
    };
    tav_test::TempDir dir;
    std::vector<std::vector<std::string>> files;
    std::vector<DtmGrid> grids;
    std::vector<CoordinateSystem> sources;
    std::vector<bool> warned;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.file("case" + std::to_string(files.size()));
        const std::string source = c.crs.empty() ? tav_test::bad_input_file(c.name) : base + "_source.las";
        if (!c.crs.empty()) {
            const auto written = test::make_cloud({{0.0f, 0.0f, 0.0f}, {10.0f, 0.0f, 1.0f}, {0.0f, 10.0f, 2.0f}});
            ASSERT_TRUE(set_crs(*written, c.crs));
            ASSERT_TRUE(PointCloudIO::save(source, written.get()));
        }
        const std::unique_ptr<PointCloud> cloud(PointCloudIO::load(source));
        ASSERT_TRUE(cloud);
        CoordinateSystem crs;
        ASSERT_TRUE(crs_of(*cloud, crs));
        sources.push_back(crs);
        grids.push_back(small_grid(crs));
        ASSERT_TRUE(DtmExport::save_geotiff(grids.back(), base + ".tif"));
        ASSERT_TRUE(DtmExport::save_esri_ascii(grids.back(), base + ".asc"));
        // a class beyond 5 bits needs point format 6
        auto classification = cloud->get_vertex_property<unsigned short>("v:classification");
        ASSERT_TRUE(classification);
        classification[PointCloud::Vertex(0)] = 40;
        const bool keys_stated = CrsInfo::add_keys_wkt(*cloud);
        const tav_test::LogRecords log;
        ASSERT_TRUE(PointCloudIO::save(base + "_saved.las", cloud.get()));
        warned.push_back(log.contains(el::Level::Warning, base + "_saved.las"));
        EXPECT_EQ(warned.back(), !keys_stated);
        files.push_back({source, base + ".tif", base + ".prj", dir.path(), base + "_saved.las"});
    }
    const std::vector<nlohmann::json> reads = oracle_reads(files, dir);
    for (std::size_t i = 0; i < reads.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const nlohmann::json &read = reads[i];
        ASSERT_FALSE(read.is_discarded());
        SCOPED_TRACE(read.dump());
        EXPECT_EQ(read["source"]["crs"] == "none", cases[i].epsg < 0);
        if (cases[i].epsg > 0) {
            EXPECT_EQ(read["source"]["epsg"], cases[i].epsg);
        }
        for (const char *same : {"tif_is_source", "prj_is_source", "tif_is_prj", "las_wkt_is_source"})
            EXPECT_TRUE(read[same].get<bool>()) << same;
        EXPECT_FALSE(read["prj_unreadable"].get<bool>());
        EXPECT_FALSE(read["las_wkt_unreadable"].get<bool>());
        EXPECT_TRUE(read["tif_doubles_finite"].get<bool>());
        expect_label_as_read(read, grids[i]);
        // the saved file keeps the keys as they came
        const std::unique_ptr<PointCloud> saved(PointCloudIO::load(files[i].back()));
        ASSERT_TRUE(saved);
        CoordinateSystem crs;
        ASSERT_TRUE(crs_of(*saved, crs));
        EXPECT_EQ(crs.geo_keys, sources[i].geo_keys);
        EXPECT_EQ(crs.wkt.empty(), warned[i]);
    }
}

// An export looks its CRS up once and hands it on: what the looked-up CRS answers, and the files written with
// it, are those of the calls that look it up themselves; one looked up for another CRS is not used.
TEST(DtmCrs, ACrsLookedUpOnceServesTheWholeExport) {
    CoordinateSystem utm;
    utm.geo_keys = keys({{1024, 1}, {3072, 26912}});
    CoordinateSystem wkt;
    wkt.wkt = utm_wkt("26912");
    // a NaN is not equal to itself, yet the same CRS
    CoordinateSystem nan_double = utm;
    nan_double.geo_doubles = {std::nan("")};
    const std::vector<std::pair<const char *, CoordinateSystem>> cases = {
        {"none", CoordinateSystem()},
        {"EPSG keys", utm},
        {"WKT", wkt},
        {"user-defined keys", bad_input_crs("dtm_crs_user_tm.las")},
        {"keys that define none", bad_input_crs("dtm_crs_modeltype_34736.las")},
        {"NaN double", nan_double},
    };
    tav_test::TempDir dir;
    const auto written = [&dir](const std::string &name) {
        const std::string path = dir.file(name);
        return std::filesystem::exists(path) ? test::read_file(path) : std::string("(none)");
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        const DtmGrid grid = small_grid(c.second);
        const ExportCrs crs(grid.crs);
        EXPECT_EQ(crs.name(), DtmExport::crs_name(grid));
        for (const RasterFormat format : {RasterFormat::esri_ascii, RasterFormat::geotiff})
            EXPECT_EQ(crs.writes(format), DtmExport::writes_crs(grid, format));
        ASSERT_TRUE(DtmExport::save_geotiff(grid, crs, dir.file("once.tif")));
        ASSERT_TRUE(DtmExport::save_esri_ascii(grid, crs, dir.file("once.asc")));
        ASSERT_TRUE(DtmExport::save_geotiff(grid, dir.file("own.tif")));
        ASSERT_TRUE(DtmExport::save_esri_ascii(grid, dir.file("own.asc")));
        EXPECT_EQ(written("once.tif"), written("own.tif"));
        EXPECT_EQ(written("once.asc"), written("own.asc"));
        EXPECT_EQ(written("once.prj"), written("own.prj"));
    }

    const DtmGrid grid = small_grid(utm);
    const ExportCrs other(wkt);
    ASSERT_TRUE(DtmExport::save_geotiff(grid, other, dir.file("other.tif")));
    ASSERT_TRUE(DtmExport::save_esri_ascii(grid, other, dir.file("other.asc")));
    ASSERT_TRUE(DtmExport::save_geotiff(grid, dir.file("own.tif")));
    ASSERT_TRUE(DtmExport::save_esri_ascii(grid, dir.file("own.asc")));
    EXPECT_EQ(written("other.tif"), written("own.tif"));
    EXPECT_EQ(written("other.prj"), written("own.prj"));
}

// The DTM carries the cloud's CRS, and hands it on to its mesh (with the translation), the CHM and what is
// derived from them.
TEST(DtmCrs, DerivedProductsCarryTheCrs) {
    const Vec<3, double> translation(481000.0, 3812000.0, 50.0);
    std::vector<Vec<3, float>> points;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x)
            points.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.1f * static_cast<float>(x));
    const auto cloud = test::make_cloud(points, 2, &translation);
    // one tree point over the middle of the terrain
    const PointCloud::Vertex top = cloud->add_vertex(Vec<3, float>(5.0f, 5.0f, 12.0f));
    cloud->get_vertex_property<unsigned short>("v:classification")[top] = 3;
    CoordinateSystem crs;
    crs.geo_keys = keys({{1024, 1}, {3072, 26912}});
    ASSERT_TRUE(set_crs(*cloud, crs));

    DtmGrid dtm;
    DtmGenerator::Report report;
    std::string error;
    ASSERT_TRUE(DtmGenerator::generate(cloud.get(), DtmGenerator::Options(), dtm, report, error)) << error;
    EXPECT_TRUE(dtm.crs == crs);

    const std::unique_ptr<SurfaceMesh> mesh(DtmGenerator::create_mesh(dtm));
    ASSERT_TRUE(mesh);
    CoordinateSystem mesh_crs;
    ASSERT_TRUE(crs_of(*mesh, mesh_crs));
    EXPECT_TRUE(mesh_crs == crs);
    Vec<3, double> mesh_translation;
    ASSERT_TRUE(translation_of(*mesh, mesh_translation));
    EXPECT_EQ(mesh_translation, translation);
    DtmGenerator::SlopeReport slope;
    ASSERT_TRUE(DtmGenerator::add_slope(dtm, mesh.get(), slope));
    ASSERT_TRUE(crs_of(*mesh, mesh_crs));

    DtmGrid chm;
    ChmGenerator::Report chm_report;
    ASSERT_TRUE(ChmGenerator::generate(cloud.get(), dtm, ChmGenerator::Options(), chm, chm_report, error)) << error;
    EXPECT_TRUE(chm.crs == crs);

    // A cloud without CRS gives products without one.
    PointCloud plain(*cloud);
    ASSERT_TRUE(set_crs(plain, CoordinateSystem()));
    ASSERT_TRUE(DtmGenerator::generate(&plain, DtmGenerator::Options(), dtm, report, error)) << error;
    EXPECT_TRUE(dtm.crs.empty());
    const std::unique_ptr<SurfaceMesh> plain_mesh(DtmGenerator::create_mesh(dtm));
    ASSERT_TRUE(plain_mesh);
    EXPECT_FALSE(crs_of(*plain_mesh, mesh_crs));
}

} // namespace
} // namespace tq
