// Loading and saving a 1001 x 1000 vertex grid mesh (1,001,000 vertices, 1,998,000 triangles) through
// the surface-mesh readers and writers: binary PLY, OFF, binary STL (saved as ASCII, the only STL the
// writer makes) and SM. Counters: triangles per second and the peak resident memory the call added.
// The input files are written once into a temporary folder that is removed at the end.

#include <tavmar/core/surface_mesh.h>
#include <tavmar/fileio/surface_mesh_io_off.h>
#include <tavmar/fileio/surface_mesh_io_ply.h>
#include <tavmar/fileio/surface_mesh_io_sm.h>
#include <tavmar/fileio/surface_mesh_io_stl.h>
#include <tavmar/fileio/translator.h>
#include <tavmar/util/logging.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kColumns = 1001;
constexpr int kRows = 1000;
// Two triangles for each of 1000 x 999 cells make 1,998,000, which a double holds exactly, so
// load_case can cast it and compare for equality.
constexpr double kTriangles = 2.0 * (kColumns - 1) * (kRows - 1);

const std::string &folder() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("tav_smio_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        return dir.string();
    }();
    return path;
}

std::string file(const std::string &name) {
    return folder() + "/" + name;
}

// A gently curved height field, two triangles per cell.
std::unique_ptr<tq::SurfaceMesh> make_mesh() {
    auto mesh = std::make_unique<tq::SurfaceMesh>();
    // Upper bounds for the grid: it has 2,998,999 edges against the 3,003,000 reserved, and
    // 1,998,000 triangles against 2,002,000.
    mesh->reserve(kColumns * kRows, 3 * kColumns * kRows, 2 * kColumns * kRows);
    // Vertices go in row by row, so vertex (i, j) has index j * kColumns + i; the face loop below
    // counts on this order. The remainder keeps heights within 0.976 either way: at i = j = 0,
    // 250000 % 977 is 865, a height of 0.865.
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i)
            mesh->add_vertex(tq::Vec3f(0.5f * static_cast<float>(i), 0.5f * static_cast<float>(j),
                                       0.001f * static_cast<float>((i - 500) * (j - 500) % 977)));
    for (int j = 0; j + 1 < kRows; ++j) {
        for (int i = 0; i + 1 < kColumns; ++i) {
            // The corners run around the cell: 0, 1, 1002, 1001 for the first one. The two
            // triangles cross their shared edge a-c in opposite directions, which gives them the
            // same orientation.
            const tq::SurfaceMesh::Vertex a(j * kColumns + i), b(j * kColumns + i + 1), c((j + 1) * kColumns + i + 1),
                d((j + 1) * kColumns + i);
            mesh->add_triangle(a, b, c);
            mesh->add_triangle(a, c, d);
        }
    }
    return mesh;
}

// The grid as binary STL (the writer makes ASCII STL only).
void write_binary_stl(const tq::SurfaceMesh &mesh, const std::string &name) {
    // The layout is an 80-byte header, a 4-byte count and 50 bytes per triangle, 99,900,084 bytes
    // for this grid. Numbers go out in the machine's byte order, so the host must be
    // little-endian, as STL is.
    std::ofstream out(name, std::ios::binary);
    char header[80] = "binary STL for the benchmark";
    out.write(header, 80);
    const std::uint32_t count = mesh.n_faces();
    out.write(reinterpret_cast<const char *>(&count), 4);
    for (const tq::SurfaceMesh::Face f : mesh.faces()) {
        // A fixed normal (0, 0, 1), not the facet's own, then nine corner coordinates. There is
        // room for three corners, so the faces must be triangles.
        float record[12] = {0, 0, 1};
        int k = 3;
        for (const tq::SurfaceMesh::Vertex v : mesh.vertices(f))
            for (int axis = 0; axis < 3; ++axis)
                record[k++] = mesh.position(v)[axis];
        out.write(reinterpret_cast<const char *>(record), sizeof(record));
        // Written apart from the floats, because a struct of 48 + 2 bytes would be padded to 52
        // and break the record length.
        const std::uint16_t attribute = 0;
        out.write(reinterpret_cast<const char *>(&attribute), 2);
    }
}

// The first call builds the mesh and writes the four input files; later calls return the same
// mesh. Both case functions call it before their timed loops, so this work is not measured.
const tq::SurfaceMesh &source_mesh() {
    static const std::unique_ptr<tq::SurfaceMesh> mesh = [] {
        auto m = make_mesh();
        tq::io::save_ply(file("grid.ply"), m.get(), true);
        tq::io::save_off(file("grid.off"), m.get());
        tq::io::save_sm(file("grid.sm"), m.get());
        write_binary_stl(*m, file("grid.stl"));
        return m;
    }();
    return *mesh;
}

// The key includes the colon. In a line such as "VmHWM:   2048 kB", stoull skips the blanks and
// stops before the unit, giving 2048 * 1024 = 2,097,152 bytes. Without a matching line the result
// is 0.
std::size_t status_bytes(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t key_length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, key_length, key) == 0)
            return static_cast<std::size_t>(std::stoull(line.substr(key_length + 1))) * 1024;
    return 0;
}

// Starts a fresh peak measurement; returns the current resident size.
std::size_t reset_peak() {
    // Freed heap goes back to the system first, so that leftovers of the previous iteration do not
    // raise the baseline.
    malloc_trim(0);
    // On Linux, writing 5 here resets VmHWM to the current resident size. The temporary stream
    // closes at the end of the statement, so the reset is done before VmRSS is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_bytes("VmRSS:");
}

using Loader = bool (*)(const std::string &, tq::SurfaceMesh *);

void load_case(benchmark::State &state, Loader load, const std::string &name) {
    source_mesh();
    tq::Translator::instance()->mode = tq::Translator::FIRST_VERTEX;
    std::size_t baseline = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baseline = reset_peak();
        state.ResumeTiming();
        tq::SurfaceMesh mesh;
        if (!load(file(name), &mesh) || mesh.n_faces() != static_cast<unsigned int>(kTriangles))
            state.SkipWithError("load failed");
        // The peak is read while the mesh is still alive. The mesh is destroyed at the end of the
        // loop body, after timing resumes, so freeing it counts in the time.
        state.PauseTiming();
        peak = status_bytes("VmHWM:");
        state.ResumeTiming();
    }
    // The count is multiplied by the iterations before the division by time: two loads in one
    // second give 3,996,000 per second.
    state.counters["triangles_per_s"] = benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = static_cast<double>(peak - baseline) / 1e6;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file(name))) / 1e6;
}

// The cases write to out.* names, which leaves the grid.* inputs of the load cases untouched.
template <class Save> void save_case(benchmark::State &state, Save save, const std::string &name) {
    const tq::SurfaceMesh &mesh = source_mesh();
    std::size_t baseline = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        baseline = reset_peak();
        state.ResumeTiming();
        if (!save(file(name), &mesh))
            state.SkipWithError("save failed");
        state.PauseTiming();
        peak = status_bytes("VmHWM:");
        state.ResumeTiming();
    }
    state.counters["triangles_per_s"] = benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_MB"] = static_cast<double>(peak - baseline) / 1e6;
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file(name))) / 1e6;
}

// save_case passes only a name and a mesh, so the flag for binary output is bound here.
bool save_binary_ply(const std::string &name, const tq::SurfaceMesh *mesh) {
    return tq::io::save_ply(name, mesh, true);
}

void BM_LoadPly(benchmark::State &state) {
    load_case(state, tq::io::load_ply, "grid.ply");
}
void BM_LoadOff(benchmark::State &state) {
    load_case(state, tq::io::load_off, "grid.off");
}
void BM_LoadStl(benchmark::State &state) {
    load_case(state, tq::io::load_stl, "grid.stl");
}
void BM_LoadSm(benchmark::State &state) {
    load_case(state, tq::io::load_sm, "grid.sm");
}
void BM_SavePly(benchmark::State &state) {
    save_case(state, save_binary_ply, "out.ply");
}
void BM_SaveOff(benchmark::State &state) {
    save_case(state, tq::io::save_off, "out.off");
}
void BM_SaveStlAscii(benchmark::State &state) {
    save_case(state, tq::io::save_stl, "out.stl");
}
void BM_SaveSm(benchmark::State &state) {
    save_case(state, tq::io::save_sm, "out.sm");
}

BENCHMARK(BM_LoadPly)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadOff)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadStl)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadSm)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SavePly)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveOff)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveStlAscii)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SaveSm)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv) {
    // The readers log per load; keep the benchmark's table readable.
    el::Loggers::reconfigureAllLoggers(el::Level::Info, el::ConfigurationType::Enabled, "false");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing after the results are printed.
    std::filesystem::remove_all(folder(), ec);
    return 0;
}
