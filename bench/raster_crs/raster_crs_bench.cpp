// One GeoTIFF export of a 4 x 3 grid in the CRS of a real file, with the questions the application asks
// around it (the CRS's name for the label and the log, whether the file states it): each question looking
// the CRS up in the PROJ database, against one lookup shared by all. autzen_trim.laz has a Lambert projection
// without an EPSG code, for which the lookup searches the registry; MixedConifer.las names EPSG:26912;
// dtm_crs_user_tm.las is a user-defined Transverse Mercator.
//   bench_raster_crs [--benchmark_filter=Once]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include <pcd_algorithm/dtm_export.h>
#include <tavmar/core/coordinate_system.h>
#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io.h>

namespace {

const char *const kFiles[] = {"data/autzen_trim.laz", "data/MixedConifer.las", "bad-input/dtm_crs_user_tm.las"};

tq::DtmGrid grid_of(const std::string &file) {
    tq::DtmGrid grid;
    grid.cols = 4;
    grid.rows = 3;
    grid.heights.assign(12, 1.0f);
    const std::unique_ptr<tq::PointCloud> cloud(tq::PointCloudIO::load(std::string(TAV_BENCH_SHARED_DIR "/") + file));
    if (cloud)
        tq::crs_of(*cloud, grid.crs);
    return grid;
}

std::string target() {
    return "/tmp/bench_raster_crs_" + std::to_string(::getpid()) + ".tif";
}

void EachQuestionLooksUp(benchmark::State &state) {
    const tq::DtmGrid grid = grid_of(kFiles[state.range(0)]);
    const std::string path = target();
    for (auto _ : state) {
        bool ok = tq::DtmExport::save_geotiff(grid, path);
        ok = ok && !tq::DtmExport::crs_name(grid).empty();
        ok = ok && tq::DtmExport::writes_crs(grid, tq::RasterFormat::geotiff);
        benchmark::DoNotOptimize(ok);
    }
    std::remove(path.c_str());
    state.SetLabel(kFiles[state.range(0)]);
}

void Once(benchmark::State &state) {
    const tq::DtmGrid grid = grid_of(kFiles[state.range(0)]);
    const std::string path = target();
    for (auto _ : state) {
        const tq::ExportCrs crs(grid.crs);
        bool ok = tq::DtmExport::save_geotiff(grid, crs, path);
        ok = ok && !crs.name().empty();
        ok = ok && crs.writes(tq::RasterFormat::geotiff);
        benchmark::DoNotOptimize(ok);
    }
    std::remove(path.c_str());
    state.SetLabel(kFiles[state.range(0)]);
}

BENCHMARK(EachQuestionLooksUp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Once)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
