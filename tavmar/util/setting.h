#ifndef TAVMAR_UTIL_SETTING_H
#define TAVMAR_UTIL_SETTING_H

#include <string>

#include <nlohmann/json_fwd.hpp>

#include <tavmar/basic/vec.h>
#include <tavmar/util/export.h>

namespace tq {

// The conversions between a colour (or homogeneous position) and a JSON array of four numbers, found
// by argument-dependent lookup. from_json never throws: a value that is not an array of at least four
// numbers (booleans count as 1 and 0) leaves `v` unchanged and logs a warning.
TAV_UTIL_EXPORT void to_json(nlohmann::json &j, const Vec<4, float> &v);
TAV_UTIL_EXPORT void from_json(const nlohmann::json &j, Vec<4, float> &v);

// The process-wide rendering defaults. Plain unsynchronised globals: set up by initialize() on the
// thread that starts the program, then read (and light_position written) on the GUI thread. Colours are
// red, green, blue, alpha in 0..1.
namespace setting {

// "global"
TAV_UTIL_EXPORT extern Vec<4, float> background_color;
TAV_UTIL_EXPORT extern Vec<4, float> highlight_color;
TAV_UTIL_EXPORT extern Vec<4, float> light_position; // homogeneous (x, y, z, w)
TAV_UTIL_EXPORT extern Vec<4, float> material_ambient;
TAV_UTIL_EXPORT extern Vec<4, float> material_specular;
TAV_UTIL_EXPORT extern float material_shininess;

// "effect"
TAV_UTIL_EXPORT extern float effect_ssao_radius;
TAV_UTIL_EXPORT extern float effect_ssao_intensity;
TAV_UTIL_EXPORT extern float effect_ssao_bias;
TAV_UTIL_EXPORT extern float effect_ssao_sharpness;
TAV_UTIL_EXPORT extern float effect_shadow_light_distance;
TAV_UTIL_EXPORT extern float effect_shadow_softness;
TAV_UTIL_EXPORT extern float effect_shadow_darkness;

// "points drawable"
TAV_UTIL_EXPORT extern bool points_drawable_two_side_lighting;
TAV_UTIL_EXPORT extern bool points_drawable_distinct_backside_color;
TAV_UTIL_EXPORT extern Vec<4, float> points_drawable_backside_color;

// "lines drawable"
TAV_UTIL_EXPORT extern bool lines_drawable_two_side_lighting;
TAV_UTIL_EXPORT extern bool lines_drawable_distinct_backside_color;
TAV_UTIL_EXPORT extern Vec<4, float> lines_drawable_backside_color;

// "triangles drawable"
TAV_UTIL_EXPORT extern bool triangles_drawable_two_side_lighting;
TAV_UTIL_EXPORT extern bool triangles_drawable_distinct_backside_color;
TAV_UTIL_EXPORT extern Vec<4, float> triangles_drawable_backside_color;

// "point cloud"
TAV_UTIL_EXPORT extern bool point_cloud_vertices_visible;
TAV_UTIL_EXPORT extern Vec<4, float> point_cloud_vertices_color;
TAV_UTIL_EXPORT extern bool point_cloud_vertices_impostors; // spelled "impostors", unlike the others
TAV_UTIL_EXPORT extern float point_cloud_vertices_size;

// "surface mesh"
TAV_UTIL_EXPORT extern bool surface_mesh_faces_phong_shading;
TAV_UTIL_EXPORT extern bool surface_mesh_faces_visible;
TAV_UTIL_EXPORT extern Vec<4, float> surface_mesh_faces_color;
TAV_UTIL_EXPORT extern float surface_mesh_faces_opacity;
TAV_UTIL_EXPORT extern bool surface_mesh_vertices_visible;
TAV_UTIL_EXPORT extern Vec<4, float> surface_mesh_vertices_color;
TAV_UTIL_EXPORT extern bool surface_mesh_vertices_imposters;
TAV_UTIL_EXPORT extern float surface_mesh_vertices_size;
TAV_UTIL_EXPORT extern bool surface_mesh_edges_visible;
TAV_UTIL_EXPORT extern Vec<4, float> surface_mesh_edges_color;
TAV_UTIL_EXPORT extern bool surface_mesh_edges_imposters;
TAV_UTIL_EXPORT extern float surface_mesh_edges_size;
TAV_UTIL_EXPORT extern bool surface_mesh_borders_visible;
TAV_UTIL_EXPORT extern Vec<4, float> surface_mesh_borders_color;
TAV_UTIL_EXPORT extern bool surface_mesh_borders_imposters;
TAV_UTIL_EXPORT extern float surface_mesh_borders_size;

// "graph"
TAV_UTIL_EXPORT extern bool graph_vertices_visible;
TAV_UTIL_EXPORT extern Vec<4, float> graph_vertices_color;
TAV_UTIL_EXPORT extern bool graph_vertices_imposters;
TAV_UTIL_EXPORT extern float graph_vertices_size;
TAV_UTIL_EXPORT extern bool graph_edges_visible;
TAV_UTIL_EXPORT extern Vec<4, float> graph_edges_color;
TAV_UTIL_EXPORT extern bool graph_edges_imposters;
TAV_UTIL_EXPORT extern float graph_edges_size;

// "polyhedral mesh"
TAV_UTIL_EXPORT extern bool poly_mesh_faces_visible;
TAV_UTIL_EXPORT extern Vec<4, float> poly_mesh_faces_color;
TAV_UTIL_EXPORT extern bool poly_mesh_vertices_visible;
TAV_UTIL_EXPORT extern Vec<4, float> poly_mesh_vertices_color;
TAV_UTIL_EXPORT extern bool poly_mesh_vertices_imposters;
TAV_UTIL_EXPORT extern float poly_mesh_vertices_size;
TAV_UTIL_EXPORT extern bool poly_mesh_edges_visible;
TAV_UTIL_EXPORT extern Vec<4, float> poly_mesh_edges_color;
TAV_UTIL_EXPORT extern bool poly_mesh_edges_imposters;
TAV_UTIL_EXPORT extern float poly_mesh_edges_size;

// "clipping plane"
TAV_UTIL_EXPORT extern Vec<4, float> clipping_plane_color;

// not stored in the file
TAV_UTIL_EXPORT extern bool effect_edl_enabled;
TAV_UTIL_EXPORT extern bool effect_transparency_enabled;
TAV_UTIL_EXPORT extern bool effect_shadow_enabled;

// Chooses the settings file and loads it over the defaults, or creates it from the current values.
// file_name: "default" for <exe dir>/<exe base name>.ini, "" for no file, anything else unchanged.
// A file that is not valid JSON (also an empty one) is reported, the values keep what they had and the
// file is written anew.
TAV_UTIL_EXPORT void initialize(const std::string &file_name = "default");

// Reads the file and assigns every stored variable found in it (a missing section or key: a warning,
// the variable keeps its value; a value of the wrong kind, a number a float cannot hold, or one outside
// the variable's range: a warning naming it, the variable keeps its value). Ranges: colour components
// from 0 to 1, sizes and the two distances above 0, the other numbers 0 or more, except the opacity and
// the shadow's softness and darkness (0 to 1) and the light position (any float). False when the file
// cannot be opened or does not hold valid JSON.
TAV_UTIL_EXPORT bool load(const std::string &file_name);

// Writes the 61 stored variables as JSON (sorted keys, indent 4, no final newline) through a
// temporary file beside the target that is renamed over it, so an interrupted save never leaves a
// partial file. False when the file cannot be written.
TAV_UTIL_EXPORT bool save(const std::string &file_name);

} // namespace setting

} // namespace tq

#endif
