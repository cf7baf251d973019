#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include <tavmar/renderer/buffer_clamp.h>
#include <tavmar/util/logging.h>

namespace {

constexpr std::size_t kPoints = 10000000;

template <class T> std::vector<T> heights() {
    std::mt19937 rng(1);
    std::normal_distribution<double> height(20.0, 8.0);
    std::vector<T> v(kPoints);
    for (T &h : v)
        h = static_cast<T>(height(rng));
    return v;
}

template <class T> void BM_ScalarColouring(benchmark::State &state) {
    el::Loggers::reconfigureAllLoggers(el::Level::Info, el::ConfigurationType::Enabled, "false");
    const std::vector<T> values = heights<T>();
    std::vector<tq::Vec2f> uv;
    const float fraction = static_cast<float>(state.range(0)) / 100.0f;
    for (auto _ : state) {
        float min = 3.4028235e38f;
        float max = -3.4028235e38f;
        tq::buffer::internal::clamp_scalar_field(values, min, max, fraction, fraction);
        tq::buffer::internal::scalar_texcoords(values, min, max, uv);
        benchmark::DoNotOptimize(uv.data());
    }
}

} // namespace

BENCHMARK_TEMPLATE(BM_ScalarColouring, float)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScalarColouring, double)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ScalarColouring, unsigned short)->Arg(0)->Arg(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
