#ifndef TAVMAR_CORE_STANDARD_PROPERTIES_H
#define TAVMAR_CORE_STANDARD_PROPERTIES_H

// The properties that several libraries share, each named once with its value type, and the model's
// coordinate offset ("translation": stored positions + translation = absolute coordinates).
//
//   auto colors = tq::get_property(*cloud, tq::prop::color);           // VertexProperty<Vec3f>, null if absent
//   auto terrain = tq::property(*cloud, tq::prop::terrain, 0);        // got, or added with the default
//   auto normals = tq::add_property(*mesh, tq::prop::face_normal);     // null if the name exists already
//   tq::remove_property(*cloud, tq::prop::gpstime);
//
//   tq::Vec3d offset;
//   if (tq::translation_of(*cloud, offset)) ...                        // false (offset zero) without one
//   tq::set_translation(*mesh, offset);                                // adds or overwrites it
//
// The functions take any model with the usual accessors (PointCloud, SurfaceMesh, Graph, PolyMesh); the key
// chooses the element kind and the value type, so a name can no longer meet the wrong type.

#include <tavmar/basic/vec.h>

namespace tq {

template <class T> struct VertexKey { const char *name; };
template <class T> struct HalfedgeKey { const char *name; };
template <class T> struct EdgeKey { const char *name; };
template <class T> struct FaceKey { const char *name; };
template <class T> struct ModelKey { const char *name; };

namespace internal {
// Keeps a default value from taking part in deducing T: the key alone gives the type.
template <class T> struct KeyValue { using type = T; };
} // namespace internal

namespace prop {

// Positions, normals, colours (channels in [0, 1]) and texture coordinates.
inline constexpr VertexKey<Vec3f> point{"v:point"};
inline constexpr VertexKey<Vec3f> normal{"v:normal"};
inline constexpr VertexKey<Vec3f> color{"v:color"};
inline constexpr VertexKey<Vec2f> texcoord{"v:texcoord"};
inline constexpr HalfedgeKey<Vec2f> halfedge_texcoord{"h:texcoord"};
inline constexpr FaceKey<Vec3f> face_normal{"f:normal"};
inline constexpr FaceKey<Vec3f> face_color{"f:color"};
inline constexpr VertexKey<bool> deleted{"v:deleted"};
inline constexpr VertexKey<bool> locked{"v:locked"};
inline constexpr VertexKey<bool> selected{"v:selected"};

// LAS attributes.
inline constexpr VertexKey<double> intensity{"v:intensity"};
inline constexpr VertexKey<unsigned short> return_number{"v:return_number"};
inline constexpr VertexKey<unsigned short> number_of_returns{"v:number_of_returns"};
inline constexpr VertexKey<unsigned short> classification{"v:classification"};
inline constexpr VertexKey<double> gpstime{"v:gpstime"};
// The time scale of "v:gpstime": true for Adjusted Standard GPS Time (GPS seconds less 10^9, bit 0 of a LAS
// header's global encoding); false or absent for seconds of the GPS week.
inline constexpr ModelKey<bool> gpstime_adjusted{"gpstime_adjusted"};

// Results of the algorithms.
inline constexpr VertexKey<float> height{"v:height"};
inline constexpr VertexKey<float> slope{"v:slope"};
inline constexpr VertexKey<float> curvature{"v:curvature"};
inline constexpr VertexKey<unsigned short> terrain{"v:terrain"};
inline constexpr VertexKey<int> primitive_type{"v:primitive_type"};
inline constexpr VertexKey<int> primitive_index{"v:primitive_index"};

// Coordinate offset of the model (absolute = stored + translation).
inline constexpr ModelKey<Vec3d> translation{"translation"};

} // namespace prop

template <class M, class T> auto get_property(const M &model, VertexKey<T> key) {
    return model.template get_vertex_property<T>(key.name);
}
template <class M, class T> auto get_property(const M &model, HalfedgeKey<T> key) {
    return model.template get_halfedge_property<T>(key.name);
}
template <class M, class T> auto get_property(const M &model, EdgeKey<T> key) {
    return model.template get_edge_property<T>(key.name);
}
template <class M, class T> auto get_property(const M &model, FaceKey<T> key) {
    return model.template get_face_property<T>(key.name);
}
template <class M, class T> auto get_property(const M &model, ModelKey<T> key) {
    return model.template get_model_property<T>(key.name);
}

template <class M, class T>
auto property(M &model, VertexKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template vertex_property<T>(key.name, value);
}
template <class M, class T>
auto property(M &model, HalfedgeKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template halfedge_property<T>(key.name, value);
}
template <class M, class T>
auto property(M &model, EdgeKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template edge_property<T>(key.name, value);
}
template <class M, class T>
auto property(M &model, FaceKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template face_property<T>(key.name, value);
}
template <class M, class T>
auto property(M &model, ModelKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template model_property<T>(key.name, value);
}

template <class M, class T>
auto add_property(M &model, VertexKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template add_vertex_property<T>(key.name, value);
}
template <class M, class T>
auto add_property(M &model, HalfedgeKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template add_halfedge_property<T>(key.name, value);
}
template <class M, class T>
auto add_property(M &model, EdgeKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template add_edge_property<T>(key.name, value);
}
template <class M, class T>
auto add_property(M &model, FaceKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template add_face_property<T>(key.name, value);
}
template <class M, class T>
auto add_property(M &model, ModelKey<T> key, const typename internal::KeyValue<T>::type &value = T()) {
    return model.template add_model_property<T>(key.name, value);
}

template <class M, class T> bool remove_property(M &model, VertexKey<T> key) {
    return model.remove_vertex_property(key.name);
}
template <class M, class T> bool remove_property(M &model, FaceKey<T> key) {
    return model.remove_face_property(key.name);
}
template <class M, class T> bool remove_property(M &model, ModelKey<T> key) {
    return model.remove_model_property(key.name);
}

// The model's offset; false, with `offset` zero, when it has none (absolute coordinates).
template <class M> bool translation_of(const M &model, Vec3d &offset) {
    const auto property = get_property(model, prop::translation);
    offset = property ? property[0] : Vec3d(0, 0, 0);
    return static_cast<bool>(property);
}

// Adds or overwrites the model's offset; false when "translation" exists with another value type.
template <class M> bool set_translation(M &model, const Vec3d &offset) {
    auto property = tq::property(model, prop::translation, Vec3d(0, 0, 0));
    if (!property)
        return false;
    property[0] = offset;
    return true;
}

} // namespace tq

#endif
