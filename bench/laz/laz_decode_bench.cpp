// Decoding a 10-million-point format 3 LAZ written by our encoder against reading the same
// records as plain LAS. Both fill the same per-point arrays; the points are those of the LAS
// benchmark's generated forest tile (seeded random points, survey offsets, GPS time in sequence).
// Counters: points per second; the ratio is the LAZ time over the LAS time. The real scans that
// come as LAS/LAZ twins are also loaded through load_las, as a user opens them.

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/laz/laz_codec.h>
#include <tavmar/fileio/point_cloud_io_las.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// TAV_LAZ_BENCH_POINTS overrides the point count (smaller runs under an instruction counter).
const uint64_t kPoints = [] {
    const char *text = std::getenv("TAV_LAZ_BENCH_POINTS");
    // An unset variable and text without a leading number both yield 0, which selects the default
    // of 10 million; "5000" yields 5000.
    const unsigned long long value = text != nullptr ? std::strtoull(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<uint64_t>(value) : uint64_t{10000000};
}();
// Format 3 is the 20-byte basic record plus 8 bytes of GPS time and 6 of colour.
constexpr uint16_t kRecordLength = 34;

std::string temp_file(const char *suffix) {
    // The suffix tells the two generated files apart, and the process id separates parallel runs.
    return (std::filesystem::temp_directory_path() / ("tav_laz_bench_" + std::to_string(getpid()) + suffix)).string();
}

// Format 3 records of the generated forest: 1 km tile, 40 m of height, millimetre steps.
std::vector<uint8_t> forest_records(uint64_t points) {
    // Zero-filled, because bytes 16 to 19 of each record are not written below and should be the
    // same on each run.
    std::vector<uint8_t> records(points * kRecordLength, 0);
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> horizontal(0.0, 1000.0), height(0.0, 40.0);
    std::uniform_int_distribution<int> word(0, 65535), returns(1, 5), classes(1, 5);
    for (uint64_t i = 0; i < points; ++i) {
        uint8_t *r = records.data() + i * kRecordLength;
        // Coordinates are stored as whole millimetres: 1000 m becomes 1000000, far inside the
        // int32 range. Braces evaluate left to right, so the random draws go to x, y and z in that
        // order.
        const int32_t xyz[3] = {static_cast<int32_t>(std::lround(horizontal(random) / 0.001)),
                                static_cast<int32_t>(std::lround(horizontal(random) / 0.001)),
                                static_cast<int32_t>(std::lround(height(random) / 0.001))};
        std::memcpy(r, xyz, 12);
        const uint16_t intensity = static_cast<uint16_t>(word(random));
        std::memcpy(r + 12, &intensity, 2);
        // Here number is the total of returns and goes into bits 3 to 5, while number_of is this
        // return's own number in the low three bits. The minimum keeps it from exceeding the
        // total: draws of 3 and then 5 give return 3 of 3, the byte 3 + 24 = 27.
        const int number = returns(random);
        const int number_of = std::min(returns(random), number);
        r[14] = static_cast<uint8_t>(number_of | (number << 3));
        r[15] = static_cast<uint8_t>(classes(random));
        // Steps of 10 microseconds, so 10 million points span 100 seconds of strictly rising
        // times.
        const double gps_time = 1.0e5 + static_cast<double>(i) * 1e-5;
        std::memcpy(r + 20, &gps_time, 8);
        for (int c = 0; c < 3; ++c) {
            const uint16_t value = static_cast<uint16_t>(word(random));
            std::memcpy(r + 28 + 2 * c, &value, 2);
        }
    }
    return records;
}

// The per-point arrays a loader fills.
struct Arrays {
    // Points and colours are interleaved triples, hence three entries per point. The vectors are
    // sized and zeroed here, so store() only assigns and needs i to be below n.
    explicit Arrays(uint64_t n)
        : points(3 * n), intensity(n), gps_time(n), return_number(n), number_of_returns(n), classification(n),
          color(3 * n) {}
    std::vector<float> points;
    std::vector<double> intensity, gps_time;
    std::vector<unsigned short> return_number, number_of_returns, classification;
    std::vector<float> color;

    // Both decoding benchmarks call this for each record, so the cost of unpacking is the same on
    // both sides and the difference between them lies in getting hold of the record bytes.
    void store(uint64_t i, const uint8_t *r) {
        int32_t xyz[3];
        std::memcpy(xyz, r, 12);
        // The factor is the millimetre step used by forest_records. No offset is added, since the
        // tile starts at zero and its values fit a float.
        for (int a = 0; a < 3; ++a)
            points[3 * i + a] = static_cast<float>(xyz[a] * 0.001);
        uint16_t value16;
        std::memcpy(&value16, r + 12, 2);
        intensity[i] = value16;
        return_number[i] = r[14] & 7;
        number_of_returns[i] = (r[14] >> 3) & 7;
        classification[i] = r[15] & 31;
        std::memcpy(&gps_time[i], r + 20, 8);
        uint16_t rgb[3];
        std::memcpy(rgb, r + 28, 6);
        for (int c = 0; c < 3; ++c)
            color[3 * i + c] = rgb[c] / 65535.0f;
    }
};

struct Files {
    std::string las;
    std::string laz;
    // Filled by write_files and needed again by the decoder, because the compressed file has no
    // header to carry it.
    tq::io::laz::LazVlr vlr;
};

Files &storage() {
    // Shared by the writer, the benchmarks and the cleanup in main. Empty paths mean that no files
    // were generated in this process.
    static Files f;
    return f;
}

bool write_files(const std::vector<uint8_t> &records) {
    Files &f = storage();
    // The paths are stored before anything can fail, so main can also remove files that were only
    // partly written.
    f.las = temp_file(".las.records");
    f.laz = temp_file(".laz.area");
    std::string error;
    if (!tq::io::laz::make_vlr(3, kRecordLength, f.vlr, error))
        return false;
    // Bare records with no LAS header, so a reader needs to know the record length and count
    // beforehand.
    std::ofstream las(f.las, std::ios::binary);
    las.write(reinterpret_cast<const char *>(records.data()), static_cast<std::streamsize>(records.size()));
    // Opened for reading as well as writing; trunc is what lets such a stream create a file that
    // does not exist yet.
    std::fstream laz(f.laz, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    tq::io::laz::PointCompressor compressor;
    if (!compressor.open(laz, f.vlr, error))
        return false;
    for (uint64_t i = 0; i < kPoints; ++i) {
        if (!compressor.write(records.data() + i * kRecordLength, error))
            return false;
    }
    // close has to run after the last record, and a failure here or an error on the plain file
    // counts as no files at all. Both streams are closed on return, before a benchmark opens the
    // files.
    return compressor.close(error) && las.good();
}

// The generated files, written on first use; null when they could not be written.
const Files *files() {
    // The static runs the writer once and remembers a failure too, so later calls do not try
    // again. The record buffer, 340 MB for 10 million points, is a temporary that is freed as soon
    // as the files are written.
    static const bool written = write_files(forest_records(kPoints));
    return written ? &storage() : nullptr;
}

void BM_LoadLasRecords(benchmark::State &state) {
    // The first benchmark to get here pays for generating both files, but outside its timed loop.
    const Files *f = files();
    if (f == nullptr) {
        state.SkipWithError("cannot write the benchmark files");
        return;
    }
    for (auto _ : state) {
        std::FILE *in = std::fopen(f->las.c_str(), "rb");
        // Allocated in each iteration, as in the LAZ benchmark, so both times include creating and
        // freeing the arrays.
        Arrays arrays(kPoints);
        // Whole records only: 30840 of them, just under 1 MiB.
        std::vector<uint8_t> block((1 << 20) / kRecordLength * kRecordLength);
        for (uint64_t done = 0; done < kPoints;) {
            const size_t records = std::min<uint64_t>(kPoints - done, block.size() / kRecordLength);
            // The null check comes first, so a file that failed to open is reported as a short
            // read without fread being called.
            if (in == nullptr || std::fread(block.data(), kRecordLength, records, in) != records) {
                state.SkipWithError("short read");
                break;
            }
            for (size_t k = 0; k < records; ++k)
                arrays.store(done + k, block.data() + k * kRecordLength);
            done += records;
        }
        if (in != nullptr)
            std::fclose(in);
        benchmark::DoNotOptimize(arrays.points.data());
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeLaz(benchmark::State &state) {
    const Files *f = files();
    if (f == nullptr) {
        state.SkipWithError("cannot write the benchmark files");
        return;
    }
    const uint64_t size = std::filesystem::file_size(f->laz);
    for (auto _ : state) {
        std::ifstream in(f->laz, std::ios::binary);
        tq::io::laz::PointDecompressor decompressor;
        std::string error;
        // The compressed data fills the file from byte 0 to its end, so the area passed in is the
        // whole file. The point count is handed over because the file does not state it in a
        // header.
        if (!decompressor.open(in, 0, size, f->vlr, kPoints, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        Arrays arrays(kPoints);
        uint8_t record[kRecordLength];
        for (uint64_t i = 0; i < kPoints; ++i) {
            // Records have to be decoded in sequence, one per call, and each is stored before the
            // next call overwrites the buffer.
            if (!decompressor.read(record, error)) {
                state.SkipWithError(error.c_str());
                break;
            }
            arrays.store(i, record);
        }
        benchmark::DoNotOptimize(arrays.points.data());
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["laz_MB"] = static_cast<double>(size) / 1e6;
}

// One real scan through load_las; compare each .laz with its .las twin.
void BM_LoadRealScan(benchmark::State &state, const char *name) {
    // The folder is a macro string fixed when the program is built.
    const std::string file = std::string(TAV_BENCH_DATA_DIR) + "/" + name;
    tq::Translator::instance()->mode = tq::Translator::FIRST_VERTEX;
    std::size_t points = 0;
    for (auto _ : state) {
        // A new cloud for each iteration, so no load starts with points or properties left from
        // the one before; freeing it is timed as well.
        tq::PointCloud cloud;
        if (!tq::io::load_las(file, &cloud)) {
            state.SkipWithError(("cannot load " + file).c_str());
            break;
        }
        points = cloud.vertices_size();
    }
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LoadLasRecords)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeLaz)->Unit(benchmark::kMillisecond)->Iterations(3);
// No iteration count is set for the scans, so the library repeats each load until the timing is
// steady enough. The second argument becomes the part of the benchmark's name after the slash.
BENCHMARK_CAPTURE(BM_LoadRealScan, Topography_las, "Topography.las")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRealScan, Topography_laz, "Topography.laz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRealScan, MixedConifer_las, "MixedConifer.las")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRealScan, MixedConifer_laz, "MixedConifer.laz")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRealScan, simple_las, "simple.las")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadRealScan, simple_laz, "simple.laz")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // warnings and errors only: the loader's information lines would bury the table
    tq::logging::initialize(false, true, true, false, "", 0);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The paths stay empty when the filter ran only the real scans, because files() was then never
    // called and there is nothing to remove.
    if (!storage().las.empty())
        std::remove(storage().las.c_str());
    if (!storage().laz.empty())
        std::remove(storage().laz.c_str());
    return 0;
}
