#ifndef TAVMAR_RENDERER_TRANSFORM_H
#define TAVMAR_RENDERER_TRANSFORM_H

#include <tavmar/core/types.h>
#include <tavmar/renderer/export.h>

namespace tq {

// The 4x4 matrices of the OpenGL pipeline (column-major, column vectors, right-handed eye space looking along -z,
// clip depth -1 to 1), the normal matrix, the mapping between object and window coordinates, and the
// decomposition of a transformation matrix. Angles in radians. No state; any thread.
namespace transform {

// glFrustum.
TAV_RENDERER_EXPORT Mat4f frustum(float left, float right, float bottom, float top, float near, float far);
// gluPerspective: fovy vertical, aspect = width / height.
TAV_RENDERER_EXPORT Mat4f perspective(float fovy, float aspect, float near, float far);
TAV_RENDERER_EXPORT Mat4f perspective(float fov, float width, float height, float near, float far);
TAV_RENDERER_EXPORT Mat4f infinite_perspective(float fovy, float aspect, float near);
// glOrtho.
TAV_RENDERER_EXPORT Mat4f ortho(float left, float right, float bottom, float top, float near, float far);
// gluOrtho2D: depth range -1 to 1.
TAV_RENDERER_EXPORT Mat4f ortho(float left, float right, float bottom, float top);
// gluLookAt.
TAV_RENDERER_EXPORT Mat4f look_at(const Vec3f &eye, const Vec3f &center, const Vec3f &up);
// Normalised device x, y to pixels with the origin at the top-left corner; z unchanged.
TAV_RENDERER_EXPORT Mat4f viewport(float width, float height);
// Maps the pick rectangle of size delta around center onto the whole clip volume (identity for an empty delta).
// viewport: (x, y, width, height).
TAV_RENDERER_EXPORT Mat4f pick_matrix(const Vec2f &center, const Vec2f &delta, const Vec4f &viewport);

// The transposed inverse of the upper-left 3x3 of m.
TAV_RENDERER_EXPORT Mat3f normal_matrix(const Mat4f &m);
// The same as 4 rows by 3 columns, each column followed by a 0 (a 3x3 matrix in a uniform block).
TAV_RENDERER_EXPORT Mat<4, 3, float> normal_matrix_padded(const Mat4f &m);

// Object to window coordinates and back; viewport is (x, y, width, height). lowerleft: window y grows upwards
// from the viewport's lower edge (OpenGL); otherwise downwards from its top, as the camera's window coordinates.
// A point that maps to w = 0, or a singular matrix, is logged and gives non-finite values.
TAV_RENDERER_EXPORT Vec3f project(const Vec3f &obj, const Mat4f &model, const Mat4f &proj, const int viewport[4],
                                  bool lowerleft);
TAV_RENDERER_EXPORT Vec3f project(const Vec3f &obj, const Mat4f &mvp, const int viewport[4], bool lowerleft);
TAV_RENDERER_EXPORT Vec3f unproject(const Vec3f &win, const Mat4f &model, const Mat4f &proj, const int viewport[4],
                                    bool lowerleft);
TAV_RENDERER_EXPORT Vec3f unproject(const Vec3f &win, const Mat4f &mvp, const int viewport[4], bool lowerleft);

// m = translation x rotation x scaling. The scaling is negated as a whole for a mirroring matrix.
TAV_RENDERER_EXPORT void decompose(const Mat4f &m, Vec3f &scaling, Mat3f &rotation, Vec3f &translation);
TAV_RENDERER_EXPORT void decompose(const Mat4f &m, Vec3f &scaling, Quatf &rotation, Vec3f &translation);
// The full decomposition (translation, rotation, scaling, skew and perspective). False, with the outputs partly
// written, for a zero homogeneous coefficient or a singular upper 3x3 part (its determinant at most 1e-6 of the
// product of its column lengths).
TAV_RENDERER_EXPORT bool decompose(const Mat4f &m, Vec3f &scaling, Quatf &rotation, Vec3f &translation, Vec3f &skew,
                                   Vec4f &persp);
// rotation: the upper-left 3x3 as stored.
TAV_RENDERER_EXPORT void decompose_no_scaling(const Mat4f &m, Mat3f &rotation, Vec3f &translation);
TAV_RENDERER_EXPORT void decompose_no_scaling(const Mat4f &m, Quatf &rotation, Vec3f &translation);

} // namespace transform

} // namespace tq

#endif
