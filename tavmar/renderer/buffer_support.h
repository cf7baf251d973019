#ifndef TAVMAR_RENDERER_BUFFER_SUPPORT_H
#define TAVMAR_RENDERER_BUFFER_SUPPORT_H

// Private to the upload sources: scalar properties by value type, and their colour-map range as a
// drawable's state asks for it.

#include <limits>
#include <string>
#include <vector>

#include <tavmar/core/types.h>
#include <tavmar/renderer/buffer_arrays.h>
#include <tavmar/renderer/buffer_clamp.h>
#include <tavmar/renderer/state.h>

namespace tq {

namespace buffer {

namespace internal {

// The range of a field for the state's colour map: the state's fixed range when it has one, else clipped at
// the state's fractions when its clamp is on, the whole range when it is off. Double, as the values are
// mapped relative to min before they become float.
template <class T> void scalar_range(const State &state, const std::vector<T> &values, double &min, double &max) {
    if (state.has_fixed_scalar_range()) {
        min = state.fixed_scalar_min();
        max = state.fixed_scalar_max();
        return;
    }
    min = static_cast<double>(std::numeric_limits<float>::max());
    max = -min;
    const float lower = state.clamp_range() ? state.clamp_lower() : 0.0f;
    const float upper = state.clamp_range() ? state.clamp_upper() : 0.0f;
    clamp_scalar_field(values, min, max, lower, upper);
}

template <class T> struct Type { using type = T; };

template <class T, class Get, class F> bool visit_as(const Get &get, F &f) {
    const auto property = get(Type<T>());
    if (!property)
        return false;
    f(property.vector());
    return true;
}

// Calls f with the value array of the first property get(Type<T>()) finds, trying T = float, double, int,
// unsigned int, char, unsigned short (when `unsigned_short`), unsigned char, bool in this order; false
// when none is found.
template <class Get, class F> bool visit_scalar(const Get &get, bool unsigned_short, F &&f) {
    return visit_as<float>(get, f) || visit_as<double>(get, f) || visit_as<int>(get, f) ||
           visit_as<unsigned int>(get, f) || visit_as<char>(get, f) ||
           (unsigned_short && visit_as<unsigned short>(get, f)) || visit_as<unsigned char>(get, f) ||
           visit_as<bool>(get, f);
}

// The colour-map coordinate (u, 0.5) of every value of the first scalar property get finds (as
// visit_scalar tries them), over the range the state asks for; false when there is none.
template <class Get>
bool scalar_coordinates(const State &state, const Get &get, bool unsigned_short, std::vector<Vec2f> &coordinates) {
    return visit_scalar(get, unsigned_short, [&state, &coordinates](const auto &values) {
        double min = 0.0;
        double max = 0.0;
        scalar_range(state, values, min, max);
        scalar_texcoords(values, min, max, coordinates);
    });
}

// As scalar_coordinates, the coordinates left to be written straight into the buffer at the hand-over
// (the property's values must not change until then).
template <class Get>
bool scalar_coordinates(const State &state, const Get &get, bool unsigned_short, Array<Vec2f> &coordinates) {
    return visit_scalar(get, unsigned_short, [&state, &coordinates](const auto &values) {
        double min = 0.0;
        double max = 0.0;
        scalar_range(state, values, min, max);
        coordinates.generate(values.size(),
                             [&values, min, max](Vec2f *target) { scalar_texcoords(values, min, max, target); });
    });
}

// get(Type<T>()) for the vertex (or edge, face) properties of a model by name.
template <class M> auto vertex_lookup(const M &model, const std::string &name) {
    return
        [&model, &name](auto type) { return model.template get_vertex_property<typename decltype(type)::type>(name); };
}
template <class M> auto edge_lookup(const M &model, const std::string &name) {
    return [&model, &name](auto type) { return model.template get_edge_property<typename decltype(type)::type>(name); };
}
template <class M> auto face_lookup(const M &model, const std::string &name) {
    return [&model, &name](auto type) { return model.template get_face_property<typename decltype(type)::type>(name); };
}

} // namespace internal

} // namespace buffer

} // namespace tq

#endif
