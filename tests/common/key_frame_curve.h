#ifndef TESTS_COMMON_KEY_FRAME_CURVE_H
#define TESTS_COMMON_KEY_FRAME_CURVE_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include <tavmar/core/spline_curve_fitting.h>
#include <tavmar/core/spline_curve_interpolation.h>
#include <tavmar/core/types.h>

namespace tav_test {

// The positions of a camera path built from its key frames' positions alone, step by step as the key-frame
// interpolator's algorithm states it (30 frames per second, speed 1): a straight line for two key frames, a spline
// through them over their chord lengths (fitting false) or an open-uniform B-spline of order 3 resampled by arc
// length (fitting true) for more. duration: the last key frame's time minus the first's, in seconds.
inline std::vector<tq::Vec3f> positions_curve(const std::vector<tq::Vec3f> &keys, float duration, bool fitting) {
    const float step = static_cast<float>(static_cast<int>(1000.0 / 30)) / 1000.0f;
    const int count = static_cast<int>(duration / step + 1.0f);
    const auto parameter = [count](int i) { return static_cast<float>(i) / static_cast<float>(count - 1); };
    std::vector<tq::Vec3f> path;
    if (keys.size() == 2) {
        for (int i = 0; i < count; ++i)
            path.push_back(keys[0] * (1.0f - parameter(i)) + keys[1] * parameter(i));
    } else if (!fitting) {
        std::vector<float> chord(keys.size(), 0.0f);
        for (std::size_t k = 1; k < keys.size(); ++k)
            chord[k] = chord[k - 1] + (keys[k] - keys[k - 1]).length();
        tq::SplineCurveInterpolation<tq::Vec3f> curve;
        curve.set_points(chord, keys, true);
        for (int i = 0; i < count; ++i)
            path.push_back(curve.eval_f(parameter(i)));
    } else {
        tq::SplineCurveFitting<tq::Vec3f> curve(3, tq::SplineCurveFitting<tq::Vec3f>::OPEN_UNIFORM);
        curve.set_ctrl_points(keys);
        for (const float u : curve.get_equally_spaced_parameters(static_cast<std::size_t>(count)))
            path.push_back(curve.eval_f(std::max(0.0f, std::min(1.0f, u))));
    }
    return path;
}

} // namespace tav_test

#endif
