#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_AGREEMENT_TESTS_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_AGREEMENT_TESTS_H

// The random agreement tests that every kind runs: build a test shape from `samples` distinct points drawn
// from the list; a test fails when the build is refused or fewer than 90 % of the listed points lie within
// maxDistance of the test shape with |normal . point normal| > minNormalCosine.

#include <algorithm>
#include <cmath>

#include <tavmar/algorithm/shape_detection/primitive_shape.h>
#include <tavmar/algorithm/shape_detection/random.h>

namespace shape_detection {

// Build: bool(const MiscLib::Vector<Vec3f> &samples, Geom *shape) over positions then normals; Geom has
// float DistanceAndNormal(p, Vec3f *normal). With at most `minimum` indices every test fails.
template <class Geom, class Build>
unsigned CountFailedAgreementTests(std::size_t tests, std::size_t samples, std::size_t minimum, float maxDistance,
                                   float minNormalCosine, const PointCloud &points,
                                   const MiscLib::Vector<std::size_t> &indices, Build build) {
    if (indices.size() <= minimum)
        return static_cast<unsigned>(tests);
    unsigned failed = 0;
    MiscLib::Vector<std::size_t> drawn(samples);
    MiscLib::Vector<Vec3f> list(2 * samples);
    for (std::size_t t = 0; t < tests; ++t) {
        for (std::size_t k = 0; k < samples; ++k) {
            do
                drawn[k] = indices[NextRandom() % indices.size()];
            while (std::find(drawn.begin(), drawn.begin() + static_cast<std::ptrdiff_t>(k), drawn[k]) !=
                   drawn.begin() + static_cast<std::ptrdiff_t>(k));
            list[k] = points[drawn[k]].position;
            list[samples + k] = points[drawn[k]].normal;
        }
        Geom shape;
        if (!build(list, &shape)) {
            ++failed;
            continue;
        }
        std::size_t agree = 0;
        for (const std::size_t i : indices) {
            Vec3f n;
            if (shape.DistanceAndNormal(points[i].position, &n) <= maxDistance &&
                std::abs(Dot(n, points[i].normal)) > minNormalCosine)
                ++agree;
        }
        if (static_cast<float>(agree) < 0.9f * static_cast<float>(indices.size()))
            ++failed;
    }
    return failed;
}

} // namespace shape_detection

#endif
