// Loading a 10-million-point LAS 1.2 format 3 file through tq::io::load_las, against a reference
// loop that only decodes the same records into plain arrays of the same types. Counters: points
// per second, peak resident memory added by the load, and the size of the loaded arrays.

#include <bench/support/las_bench_file.h>

#include <tavmar/core/point_cloud.h>
#include <tavmar/fileio/point_cloud_io_las.h>
#include <tavmar/fileio/translator.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint64_t kPoints = 10000000;

std::string bench_file() {
    // The process id keeps parallel runs apart. Within one process the path is the same at each
    // call, which is how main and both benchmarks agree on the file.
    return (std::filesystem::temp_directory_path() / ("tav_las_bench_" + std::to_string(getpid()) + ".las")).string();
}

// Resident-set figures of this process in bytes, from /proc/self/status.
std::size_t status_bytes(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The key has to include the colon, as in "VmRSS:", because the number is taken from one
    // character past the key's end. stoull skips the padding and stops before " kB", and the
    // factor 1024 turns the kernel's KiB into bytes.
    const std::size_t key_length = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, key_length, key) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(key_length + 1))) * 1024;
    }
    // Reached when the key is not found or the status file cannot be opened.
    return 0;
}

// Starts a fresh peak measurement; returns the current resident size. Freed heap memory is handed
// back first, so that it does not hide in the baseline.
std::size_t reset_peak() {
    malloc_trim(0);
    // Writing 5 makes the kernel lower VmHWM to the current resident size. The temporary stream is
    // flushed and closed at the end of this statement, so the reset is done before the baseline is
    // read below.
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_bytes("VmRSS:");
}

template <class T> std::size_t bytes_of(const std::vector<T> &v) {
    // Capacity counts what was really allocated, including growth beyond the size. It does not
    // suit vector<bool>, which packs bits, so callers add the flags separately as one eighth of a
    // byte per point.
    return v.capacity() * sizeof(T);
}

void report(benchmark::State &state, std::size_t baseline, std::size_t peak, std::size_t arrays) {
    // This counter kind multiplies by the number of iterations before dividing by the time, so the
    // points of one iteration are passed here.
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(kPoints), benchmark::Counter::kIsIterationInvariantRate);
    // All sizes are unsigned, so the peak must be no lower than the baseline.
    state.counters["peak_MB"] = static_cast<double>(peak - baseline) / 1e6;
    state.counters["arrays_MB"] = static_cast<double>(arrays) / 1e6;
    // A value near 1 means the load needed little beyond the arrays it leaves behind; 2 would mean
    // as much again in temporary memory.
    state.counters["peak_per_arrays"] = static_cast<double>(peak - baseline) / static_cast<double>(arrays);
}

void BM_LoadLas(benchmark::State &state) {
    const std::string file = bench_file();
    // Overwritten in each iteration, so the report shows the memory of the last one.
    std::size_t baseline = 0, peak = 0, arrays = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Done with the clock paused and before the cloud exists, so neither the reset nor the
        // previous iteration's memory counts towards the load.
        baseline = reset_peak();
        tq::Translator::instance()->mode = tq::Translator::FIRST_VERTEX;
        state.ResumeTiming();
        tq::PointCloud cloud;
        if (!tq::io::load_las(file, &cloud))
            state.SkipWithError("load_las failed");
        state.PauseTiming();
        // Read first, while the cloud is still alive, so that the property lookups below cannot
        // raise the peak.
        peak = status_bytes("VmHWM:");
        // Adds up the same arrays as the reference loop: the factor 3 stands for three unsigned
        // short arrays of equal length, and the last term for one flag bit per point. With tightly
        // sized arrays that is 12 + 8 + 8 + 12 + 6 + 0.125 = 46.125 bytes per point, about 461 MB
        // for 10 million.
        arrays = bytes_of(cloud.points()) + bytes_of(cloud.get_vertex_property<double>("v:intensity").vector()) +
                 bytes_of(cloud.get_vertex_property<double>("v:gpstime").vector()) +
                 bytes_of(cloud.get_vertex_property<tq::Vec3f>("v:color").vector()) +
                 3 * bytes_of(cloud.get_vertex_property<unsigned short>("v:classification").vector()) +
                 cloud.vertices_size() / 8;
        // Timing resumes before the cloud goes out of scope, so freeing it is timed, as is the
        // freeing of the arrays in the reference loop.
        state.ResumeTiming();
    }
    report(state, baseline, peak, arrays);
}

// Reads the records in 1 MiB blocks and decodes them into arrays of the cloud's value types,
// translated by the first point: the least work a loader must do.
void BM_ReferenceDecode(benchmark::State &state) {
    const std::string file = bench_file();
    std::size_t baseline = 0, peak = 0, arrays = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baseline = reset_peak();
        state.ResumeTiming();
        std::FILE *in = std::fopen(file.c_str(), "rb");
        uint8_t header[227];
        if (in == nullptr || std::fread(header, 1, sizeof(header), in) != sizeof(header)) {
            state.SkipWithError("cannot read the file");
            break;
        }
        uint32_t offset = 0, count = 0;
        uint16_t record_length = 0;
        double scale[3], shift[3];
        // The header is packed, and fields such as those at 105 and 107 are not aligned, so they
        // are copied out bytewise. The values are taken in host byte order, which requires a
        // little-endian machine.
        std::memcpy(&offset, header + 96, 4);
        std::memcpy(&record_length, header + 105, 2);
        std::memcpy(&count, header + 107, 4);
        std::memcpy(scale, header + 131, 24);
        std::memcpy(shift, header + 155, 24);
        std::fseek(in, offset, SEEK_SET);

        std::vector<tq::Vec3f> points(count);
        // Never read; it is here so that the reference allocates the same kinds of arrays as the
        // cloud.
        std::vector<bool> deleted(count);
        std::vector<double> intensity(count), gpstime(count);
        std::vector<unsigned short> return_number(count), number_of_returns(count), classification(count);
        std::vector<tq::Vec3f> color(count);
        // Rounds 1 MiB down to whole records so that none straddles two blocks. With 34-byte
        // records that is 30840 records, or 1048560 bytes.
        std::vector<uint8_t> block((1 << 20) / record_length * record_length);
        double reference[3] = {0.0, 0.0, 0.0};
        for (uint32_t done = 0; done < count;) {
            // The last block is usually partial: 10 million records leave 7840 after 324 full
            // blocks of 30840.
            const std::size_t records = std::min<std::size_t>(count - done, block.size() / record_length);
            if (std::fread(block.data(), record_length, records, in) != records) {
                state.SkipWithError("short read");
                break;
            }
            for (std::size_t k = 0; k < records; ++k) {
                const uint8_t *r = block.data() + k * record_length;
                const std::size_t i = done + k;
                int32_t xyz[3];
                std::memcpy(xyz, r, 12);
                double p[3];
                for (int a = 0; a < 3; ++a)
                    p[a] = xyz[a] * scale[a] + shift[a];
                // The first point becomes the origin, so it decodes to (0, 0, 0) and the others
                // are relative to it.
                if (i == 0)
                    std::memcpy(reference, p, sizeof(p));
                // The subtraction happens in double and only the small difference is narrowed,
                // because a float's 24 significant bits would lose the fine digits of large survey
                // coordinates.
                points[i] = tq::Vec3f(static_cast<float>(p[0] - reference[0]), static_cast<float>(p[1] - reference[1]),
                                      static_cast<float>(p[2] - reference[2]));
                uint16_t value16;
                std::memcpy(&value16, r + 12, 2);
                intensity[i] = value16;
                // The low three bits hold the return number and the next three the number of
                // returns: a byte of 26 is return 2 of 3.
                return_number[i] = r[14] & 7;
                number_of_returns[i] = (r[14] >> 3) & 7;
                // The class is in the low five bits; the mask drops the three flag bits above it.
                classification[i] = r[15] & 31;
                std::memcpy(&gpstime[i], r + 20, 8);
                uint16_t rgb[3];
                std::memcpy(rgb, r + 28, 6);
                color[i] = tq::Vec3f(rgb[0] / 65535.0f, rgb[1] / 65535.0f, rgb[2] / 65535.0f);
            }
            done += static_cast<uint32_t>(records);
        }
        std::fclose(in);
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(color.data());
        state.PauseTiming();
        // Must come while the arrays are still in scope and before the bookkeeping below.
        peak = status_bytes("VmHWM:");
        arrays = bytes_of(points) + bytes_of(intensity) + bytes_of(gpstime) + bytes_of(color) +
                 3 * bytes_of(classification) + count / 8;
        state.ResumeTiming();
    }
    report(state, baseline, peak, arrays);
}

// A fixed count of 5 gives both benchmarks the same number of runs, so their times and rates
// compare directly.
BENCHMARK(BM_ReferenceDecode)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadLas)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const std::string file = bench_file();
    // The file is written once, before any benchmark runs. Memory used for it cannot distort the
    // results, since each iteration resets the peak first.
    if (!tq::bench::generate_las_file(file, kPoints)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(file.c_str());
    return 0;
}
