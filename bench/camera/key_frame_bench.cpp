/*
 * Times how a key-frame interpolator turns 1000 camera key frames into a path of 18000 frames,
 * once per interpolation method. Both benchmarks go through build_path, which fills the
 * interpolator before the clock starts and then invalidates and rebuilds the path in each
 * iteration. A path of any other length ends the run with an exception.
 */
#include <cmath>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include <tavmar/renderer/frame.h>
#include <tavmar/renderer/key_frame_interpolator.h>
#include <tavmar/util/logging.h>

namespace {

constexpr int kKeyFrames = 1000;
constexpr std::size_t kPathFrames = 18000;

// A camera flying a helix around a plot and turning to look at its centre; 593.98 s at 30 frames per second
// gives 18,000 path frames.
void add_helix(tq::KeyFrameInterpolator &kfi) {
    const float duration = 593.98f;
    for (int k = 0; k < kKeyFrames; ++k) {
        // The last key, k = 999, stands at 49.95 radians, just under eight turns, and at height
        // 69.95.
        const float a = 0.05f * static_cast<float>(k);
        const tq::Vec3f position(100.0f * std::cos(a), 100.0f * std::sin(a), 20.0f + 0.05f * static_cast<float>(k));
        tq::Quatf orientation;
        // Turns the camera's viewing direction, local -z, towards the origin.
        orientation.set_from_to(tq::Vec3f(0, 0, -1), -position);
        kfi.add_keyframe(tq::Frame(position, orientation),
                         duration * static_cast<float>(k) / static_cast<float>(kKeyFrames - 1));
    }
}

void build_path(benchmark::State &state, tq::KeyFrameInterpolator::Method method) {
    // Keeps info messages out of the timed loop; the other levels stay as they are.
    el::Loggers::reconfigureAllLoggers(el::Level::Info, el::ConfigurationType::Enabled, "false");
    tq::KeyFrameInterpolator kfi(nullptr);
    add_helix(kfi);
    kfi.set_interpolation_method(method);
    for (auto _ : state) {
        kfi.set_interpolation_speed(1.0f); // invalidates the path
        const std::vector<tq::Frame> &path = kfi.interpolate();
        if (path.size() != kPathFrames)
            throw std::runtime_error("unexpected path length " + std::to_string(path.size()));
        benchmark::DoNotOptimize(path.data());
    }
    state.counters["frames"] = static_cast<double>(kPathFrames);
}

void BM_PathInterpolation(benchmark::State &state) { build_path(state, tq::KeyFrameInterpolator::INTERPOLATION); }
void BM_PathFitting(benchmark::State &state) { build_path(state, tq::KeyFrameInterpolator::FITTING); }

} // namespace

BENCHMARK(BM_PathInterpolation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathFitting)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
