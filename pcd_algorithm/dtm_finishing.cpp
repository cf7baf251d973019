#include <pcd_algorithm/dtm_finishing.h>
#include <pcd_algorithm/dtm_generator.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tq {

namespace {

constexpr int kMaxRelaxationPasses = 2000;
constexpr float kRelaxationTolerance = 0.001f;
constexpr float kOverRelaxation = 1.8f;

// Mean of the existing four neighbours of cell i (west, east, south, north).
float neighbour_mean(const std::vector<float> &h, std::size_t i, std::size_t cols, std::size_t rows) {
    const std::size_t c = i % cols;
    const std::size_t r = i / cols;
    float sum = 0.0f;
    int count = 0;
    if (c > 0) {
        sum += h[i - 1];
        ++count;
    }
    if (c + 1 < cols) {
        sum += h[i + 1];
        ++count;
    }
    if (r > 0) {
        sum += h[i - cols];
        ++count;
    }
    if (r + 1 < rows) {
        sum += h[i + cols];
        ++count;
    }
    return sum / static_cast<float>(count);
}

// Whether the cell is an interior vertex of the grid mesh: it and its six mesh neighbours (east,
// north-east, north, west, south-west, south) have heights, so all six triangles around it exist.
bool is_free_cell(const std::vector<float> &h, std::size_t c, std::size_t r, std::size_t cols, std::size_t rows) {
    if (c == 0 || r == 0 || c + 1 >= cols || r + 1 >= rows)
        return false;
    const std::size_t i = c + r * cols;
    return !std::isnan(h[i]) && !std::isnan(h[i + 1]) && !std::isnan(h[i + 1 + cols]) && !std::isnan(h[i + cols]) &&
           !std::isnan(h[i - 1]) && !std::isnan(h[i - 1 - cols]) && !std::isnan(h[i - cols]);
}

bool has_all_cells(const DtmGrid &dtm) {
    return dtm.cols > 0 && dtm.rows > 0 &&
           dtm.heights.size() == static_cast<std::size_t>(dtm.cols) * static_cast<std::size_t>(dtm.rows);
}

} // namespace

void internal::fill_dtm_holes(DtmGrid &dtm) {
    if (!has_all_cells(dtm))
        return;
    const std::size_t cols = static_cast<std::size_t>(dtm.cols);
    const std::size_t rows = static_cast<std::size_t>(dtm.rows);
    std::vector<float> &h = dtm.heights;
    // Cell indices fit 32 bits under the cell limit.
    std::vector<std::uint32_t> holes;
    std::vector<std::uint32_t> queue; // first in, first out through a read position; each cell enters once
    queue.reserve(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) {
        if (std::isnan(h[i]))
            holes.push_back(static_cast<std::uint32_t>(i));
        else
            queue.push_back(static_cast<std::uint32_t>(i));
    }
    if (holes.empty() || queue.empty())
        return;

    // Flood: every hole takes the value of a nearest cell in breadth-first order.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t i = queue[head];
        const std::size_t c = i % cols;
        const std::size_t r = i / cols;
        const auto visit = [&](std::size_t n) {
            if (std::isnan(h[n])) {
                h[n] = h[i];
                queue.push_back(static_cast<std::uint32_t>(n));
            }
        };
        if (c > 0)
            visit(i - 1);
        if (c + 1 < cols)
            visit(i + 1);
        if (r > 0)
            visit(i - cols);
        if (r + 1 < rows)
            visit(i + cols);
    }
    queue = std::vector<std::uint32_t>();

    // Successive over-relaxation of the Laplace equation over the holes only.
    for (int pass = 0; pass < kMaxRelaxationPasses; ++pass) {
        float largest_change = 0.0f;
        for (const std::uint32_t i : holes) {
            const float change = (neighbour_mean(h, i, cols, rows) - h[i]) * kOverRelaxation;
            h[i] += change;
            largest_change = std::max(largest_change, std::fabs(change));
        }
        if (largest_change < kRelaxationTolerance)
            break;
    }
}

void internal::smooth_dtm(DtmGrid &dtm, int iterations) {
    if (!has_all_cells(dtm) || iterations <= 0)
        return;
    const std::size_t cols = static_cast<std::size_t>(dtm.cols);
    const std::size_t rows = static_cast<std::size_t>(dtm.rows);
    std::vector<float> &h = dtm.heights;
    std::vector<std::uint32_t> free_cells;
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t c = 0; c < cols; ++c)
            if (is_free_cell(h, c, r, cols, rows))
                free_cells.push_back(static_cast<std::uint32_t>(c + r * cols));
    if (free_cells.empty())
        return;

    std::vector<float> laplace(free_cells.size());
    for (int iteration = 0; iteration < iterations; ++iteration) {
        for (std::size_t k = 0; k < free_cells.size(); ++k) {
            const std::size_t i = free_cells[k];
            const float z = h[i];
            const float sum = (h[i + 1] - z) + (h[i + 1 + cols] - z) + (h[i + cols] - z) + (h[i - 1] - z) +
                              (h[i - 1 - cols] - z) + (h[i - cols] - z);
            laplace[k] = sum / 6.0f;
        }
        for (std::size_t k = 0; k < free_cells.size(); ++k)
            h[free_cells[k]] += laplace[k] * 0.5f;
    }
}

void DtmGenerator::fill_holes(DtmGrid &dtm) {
    internal::fill_dtm_holes(dtm);
}

// On the grid: the halfedge mesh of a grid at the cell limit would not fit in memory.
void DtmGenerator::smooth(DtmGrid &dtm, int iterations) {
    internal::smooth_dtm(dtm, iterations);
}

} // namespace tq
