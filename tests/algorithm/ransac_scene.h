#ifndef TESTS_ALGORITHM_RANSAC_SCENE_H
#define TESTS_ALGORITHM_RANSAC_SCENE_H

// Synthetic scenes for the RANSAC tests: sampled primitives with positional noise and uniform outliers,
// each point carrying its true normal and the number of its primitive (-1 for outliers).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include <tavmar/core/point_cloud.h>

namespace tav_test {

struct ScenePoint {
    tq::Vec<3, float> position, normal;
    int primitive;
};

struct Scene {
    std::vector<ScenePoint> points;
    std::vector<int> kinds; // per primitive, its PrimType
    std::vector<std::size_t> sizes;

    std::unique_ptr<tq::PointCloud> cloud() const {
        auto c = std::make_unique<tq::PointCloud>();
        auto normals = c->add_vertex_property<tq::Vec<3, float>>("v:normal");
        for (const ScenePoint &p : points) {
            const auto v = c->add_vertex(p.position);
            normals[v] = p.normal;
        }
        return c;
    }
};

using Vec3 = tq::Vec<3, float>;

inline Vec3 unit(Vec3 v) {
    return v / tq::length(v);
}

// Two unit vectors perpendicular to n and to each other.
inline void frame_of(const Vec3 &n, Vec3 *a, Vec3 *b) {
    *a = unit(std::abs(n[0]) < 0.9f ? tq::cross(n, Vec3(1, 0, 0)) : tq::cross(n, Vec3(0, 1, 0)));
    *b = tq::cross(n, *a);
}

class SceneBuilder {
public:
    explicit SceneBuilder(std::uint32_t seed, float noise) : rng_(seed), noise_(noise) {}

    // A rectangle centred at c with normal n and sides w x h.
    void plane(const Vec3 &c, const Vec3 &n, float w, float h, std::size_t count) {
        Vec3 a, b;
        frame_of(unit(n), &a, &b);
        add(0, count, [&](Vec3 *p, Vec3 *normal) {
            *p = c + a * (uniform() - 0.5f) * w + b * (uniform() - 0.5f) * h;
            *normal = unit(n);
        });
    }
    // A whole sphere.
    void sphere(const Vec3 &c, float r, std::size_t count) {
        add(1, count, [&](Vec3 *p, Vec3 *normal) {
            *normal = random_direction();
            *p = c + *normal * r;
        });
    }
    // A cylinder of radius r around the axis from base along axis (unit) over height h.
    void cylinder(const Vec3 &base, const Vec3 &axis, float r, float h, std::size_t count) {
        Vec3 a, b;
        frame_of(unit(axis), &a, &b);
        add(2, count, [&](Vec3 *p, Vec3 *normal) {
            const float phi = 6.2831853f * uniform();
            *normal = a * std::cos(phi) + b * std::sin(phi);
            *p = base + unit(axis) * (h * uniform()) + *normal * r;
        });
    }
    // A cone with apex, unit axis, half angle and the distances [d0, d1] from the apex along the surface.
    void cone(const Vec3 &apex, const Vec3 &axis, float half_angle, float d0, float d1, std::size_t count) {
        Vec3 a, b;
        frame_of(unit(axis), &a, &b);
        add(3, count, [&](Vec3 *p, Vec3 *normal) {
            const float phi = 6.2831853f * uniform();
            // area-uniform along the surface line
            const float s = std::sqrt(d0 * d0 + (d1 * d1 - d0 * d0) * uniform());
            const Vec3 radial = a * std::cos(phi) + b * std::sin(phi);
            *p = apex + unit(axis) * (s * std::cos(half_angle)) + radial * (s * std::sin(half_angle));
            *normal = radial * std::cos(half_angle) - unit(axis) * std::sin(half_angle);
        });
    }
    // A torus with centre, unit axis, major radius R and minor radius r.
    void torus(const Vec3 &c, const Vec3 &axis, float major, float minor, std::size_t count) {
        Vec3 a, b;
        frame_of(unit(axis), &a, &b);
        add(4, count, [&](Vec3 *p, Vec3 *normal) {
            const float theta = 6.2831853f * uniform();
            const float phi = 6.2831853f * uniform();
            const Vec3 radial = a * std::cos(theta) + b * std::sin(theta);
            *normal = radial * std::cos(phi) + unit(axis) * std::sin(phi);
            *p = c + radial * major + *normal * minor;
        });
    }
    // Uniform outliers with random normals in the box [low, high].
    void outliers(const Vec3 &low, const Vec3 &high, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const Vec3 p(low[0] + (high[0] - low[0]) * uniform(), low[1] + (high[1] - low[1]) * uniform(),
                         low[2] + (high[2] - low[2]) * uniform());
            scene_.points.push_back(ScenePoint{p, random_direction(), -1});
        }
    }

    Scene take() { return std::move(scene_); }
    float uniform() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng_); }
    Vec3 random_direction() {
        std::normal_distribution<float> g(0.0f, 1.0f);
        return unit(Vec3(g(rng_), g(rng_), g(rng_)));
    }

private:
    template <class F> void add(int kind, std::size_t count, F f) {
        const int id = static_cast<int>(scene_.kinds.size());
        scene_.kinds.push_back(kind);
        scene_.sizes.push_back(count);
        std::normal_distribution<float> g(0.0f, noise_);
        for (std::size_t i = 0; i < count; ++i) {
            Vec3 p, n;
            f(&p, &n);
            p += n * g(rng_);
            scene_.points.push_back(ScenePoint{p, n, id});
        }
    }
    std::mt19937 rng_;
    float noise_;
    Scene scene_;
};

// Per true primitive: the detected shape holding most of its points, that shape's kind, the recall (its
// points in that shape / its points) and precision (its points in that shape / that shape's points).
struct Match {
    int shape = -1;
    int kind = -1;
    double recall = 0.0, precision = 0.0;
};

inline std::vector<Match> match_primitives(const Scene &scene, const tq::PointCloud &cloud) {
    const auto types = cloud.get_vertex_property<int>("v:primitive_type");
    const auto numbers = cloud.get_vertex_property<int>("v:primitive_index");
    int shape_count = 0;
    for (std::size_t i = 0; i < scene.points.size(); ++i)
        shape_count = std::max(shape_count, numbers[i] + 1);
    std::vector<std::size_t> shape_sizes(static_cast<std::size_t>(shape_count), 0);
    std::vector<std::vector<std::size_t>> overlap(scene.sizes.size(),
                                                  std::vector<std::size_t>(static_cast<std::size_t>(shape_count), 0));
    std::vector<int> shape_kind(static_cast<std::size_t>(shape_count), -1);
    for (std::size_t i = 0; i < scene.points.size(); ++i) {
        const int s = numbers[i];
        if (s < 0)
            continue;
        ++shape_sizes[static_cast<std::size_t>(s)];
        shape_kind[static_cast<std::size_t>(s)] = types[i];
        if (scene.points[i].primitive >= 0)
            ++overlap[static_cast<std::size_t>(scene.points[i].primitive)][static_cast<std::size_t>(s)];
    }
    std::vector<Match> matches(scene.sizes.size());
    for (std::size_t p = 0; p < scene.sizes.size(); ++p) {
        for (int s = 0; s < shape_count; ++s) {
            const std::size_t o = overlap[p][static_cast<std::size_t>(s)];
            if (o == 0 || (matches[p].shape >= 0 && o <= overlap[p][static_cast<std::size_t>(matches[p].shape)]))
                continue;
            matches[p].shape = s;
            matches[p].kind = shape_kind[static_cast<std::size_t>(s)];
            matches[p].recall = static_cast<double>(o) / static_cast<double>(scene.sizes[p]);
            matches[p].precision =
                static_cast<double>(o) / static_cast<double>(shape_sizes[static_cast<std::size_t>(s)]);
        }
    }
    return matches;
}

} // namespace tav_test

#endif
