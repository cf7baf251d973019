#ifndef TAVMAR_FILEIO_OBJ_PARSER_H
#define TAVMAR_FILEIO_OBJ_PARSER_H

#include <stddef.h>

#include <tavmar/fileio/export.h>

// A reader of Wavefront OBJ text and its MTL material files into one record of flat arrays, with a
// plain function interface. Positions, texture coordinates and normals start with a dummy entry at
// index 0, so the file's 1-based indices address them directly; all counts include it. Indices
// are not checked against the arrays: the user of the record checks them (negative indices are
// resolved against the count at their line; one that falls before the first entry reads as
// 0xFFFFFFFF). Numbers are read without the process locale. Logs nothing.

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char *name; // as written in the material file
    char *path; // base directory + name
} fast_obj_texture_map;

typedef struct {
    char *name;
    double Ka[3], Kd[3], Ks[3], Ke[3], Kt[3];
    double Ns, Ni;
    double Tf[3];
    double d;
    int illum;
    fast_obj_texture_map map_Ka, map_Kd, map_Ks, map_Ke, map_Kt, map_Ns, map_Ni, map_d, map_bump;
} fast_obj_material;

// Consecutive faces of one "g" (or "o") section; name is null before the first such line.
typedef struct {
    char *name;
    unsigned int face_count;
    unsigned int face_offset;
    unsigned int index_offset;
} fast_obj_group;

// A face corner: position, texture-coordinate and normal index; 0 when not given.
typedef struct {
    unsigned int p, t, n;
} fast_obj_index;

typedef struct {
    unsigned int position_count;
    double *positions; // 3 per position
    unsigned int texcoord_count;
    double *texcoords; // 2 per entry
    unsigned int normal_count;
    double *normals; // 3 per normal; entry 0 is (0, 0, 1)
    unsigned int face_count;
    unsigned int *face_vertices;  // corners per face
    unsigned int *face_materials; // material of each face (0 before any "usemtl")
    fast_obj_index *indices;      // the corners of all faces, face after face
    unsigned int material_count;
    fast_obj_material *materials;
    unsigned int object_count;
    fast_obj_group *objects;
    unsigned int group_count;
    fast_obj_group *groups;
    // "file contains N NaN coordinates (changed to zeros)" when N numbers held no digit; else null.
    char *message;
    // The first position whose line holds, where a coordinate stands, text that is no number (such as
    // nan or inf) or a number beyond the range of a double; 0 when there is none.
    unsigned int unreadable_position;
} fast_obj_mesh;

typedef struct {
    void *(*file_open)(const char *path, void *user_data);
    void (*file_close)(void *file, void *user_data);
    size_t (*file_read)(void *file, void *dst, size_t bytes, void *user_data);
    unsigned long (*file_size)(void *file, void *user_data);
} fast_obj_callbacks;

// A new record, or null when the file cannot be opened or memory runs out. Release it with
// fast_obj_destroy.
TAV_FILEIO_EXPORT fast_obj_mesh *fast_obj_read(const char *path);
// The same through the caller's file operations; null also without callbacks.
TAV_FILEIO_EXPORT fast_obj_mesh *fast_obj_read_with_callbacks(const char *path, const fast_obj_callbacks *callbacks,
                                                              void *user_data);
TAV_FILEIO_EXPORT void fast_obj_destroy(fast_obj_mesh *mesh);

#ifdef __cplusplus
}
#endif

#endif
