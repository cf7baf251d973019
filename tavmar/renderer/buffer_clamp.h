#ifndef TAVMAR_RENDERER_BUFFER_CLAMP_H
#define TAVMAR_RENDERER_BUFFER_CLAMP_H

// Scalar-field colouring: the colour-map range of a field and the colour-map coordinate of each value.
// Pure computation, no OpenGL; any thread, one call at a time per argument set.

#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

namespace buffer {

namespace internal {

// Sets [min, max], the values at the two ends of the colour map, to the field's range with the lowest
// fraction `lower` and the highest fraction `upper` of its sorted values cut off (0.05 cuts 5 per cent).
// With the n finite values sorted ascending and N = float(n - 1): min = sorted[trunc(N x lower)],
// max = sorted[trunc(N - N x upper)], both indices kept inside the field; when that range is empty (min not
// below max) the full range is taken, and a bool field that is still empty gets [0, 1]. Fractions are
// limited to [0, 1]. Non-finite values (NaN marks missing data) take no part in the range; a double beyond
// the float range counts as non-finite. When a fraction cuts something and the field is not constant, the
// range is logged at info level ("Scalar field range [1, 20] clamped (5%, 5%) to [1, 19]").
// An empty field logs the warning "Empty property", a field without finite values "Scalar field has no
// finite value"; both leave min and max as they came. The values are not changed and not copied whole:
// the ranks are found by selection in O(n), and by a min/max scan when both fractions are 0.
// T: char, unsigned char, unsigned short, int, unsigned int, float, double, bool; values order as T does.
// Doubles and 32-bit integers are ranked in double precision.
template <class T>
TAV_RENDERER_EXPORT void clamp_scalar_field(const std::vector<T> &values, float &min, float &max, float lower,
                                            float upper);
// The same range kept in double: the one the uploads use, since a float cannot hold the ends of a field
// whose values lie close together far from zero (GPS times of 2.2e8 s span a few seconds; floats there are
// 16 s apart).
template <class T>
TAV_RENDERER_EXPORT void clamp_scalar_field(const std::vector<T> &values, double &min, double &max, float lower,
                                            float upper);

// The colour-map coordinate u of a value on [min, max]: (value - min) / (max - min), not limited to [0, 1].
// Doubles and 32-bit integers are computed in double precision relative to min and only then rounded to
// float, so that values far from zero keep their place on the map; floats and the small types, whose values
// a float holds, in single precision with the ends taken as floats. A range without width (a constant field) gives 0.5. A value that maps to no
// finite u (NaN, infinities) goes to the end of the map it lies towards: 1 for +inf, 0 for NaN and -inf.
template <class T> inline float scalar_coordinate(T value, double min, double max) {
    if constexpr (sizeof(T) <= 2 || std::is_same<T, float>::value) {
        // Every value of these types is a float, and so are ends taken from them: single precision keeps
        // their place on the map at twice the speed.
        const float width = static_cast<float>(max) - static_cast<float>(min);
        if (!(width > 0.0f))
            return 0.5f;
        const float u = (static_cast<float>(value) - static_cast<float>(min)) / width;
        if (!(std::fabs(u) <= std::numeric_limits<float>::max()))
            return u > 0.0f ? 1.0f : 0.0f;
        return u;
    }
    const double width = max - min;
    if (!(width > 0.0))
        return 0.5f;
    const double u = (static_cast<double>(value) - min) / width;
    if (!(std::fabs(u) <= static_cast<double>(std::numeric_limits<float>::max())))
        return u > 0.0 ? 1.0f : 0.0f;
    return static_cast<float>(u);
}

// (scalar_coordinate(value), 0.5) for every value, in index order; `texcoords` is replaced.
template <class T>
TAV_RENDERER_EXPORT void scalar_texcoords(const std::vector<T> &values, double min, double max,
                                          std::vector<Vec2f> &texcoords);
// The same written into `texcoords`, which holds room for values.size() of them.
template <class T>
TAV_RENDERER_EXPORT void scalar_texcoords(const std::vector<T> &values, double min, double max, Vec2f *texcoords);

} // namespace internal

} // namespace buffer

} // namespace tq

#endif
