#ifndef PCD_ALGORITHM_ROUTE_GRID_H
#define PCD_ALGORITHM_ROUTE_GRID_H

#include <pcd_algorithm/export.h>
#include <tavmar/core/types.h>

#include <cstddef>
#include <vector>

namespace tq {

// The 2D planning grid of the route planner: cols x rows square cells of cell_size metres, each free or
// blocked; cell (col, row) has index col + row * cols and its centre at (min_x + (col + 0.5) * cell_size,
// min_y + (row + 0.5) * cell_size). Moves go to the 8 neighbours; a diagonal move needs both cells beside it
// free (no corner cutting). The searches keep scratch buffers sized to the grid, allocated on first use and
// reset by the cells they touched, so repeated searches cost what they visit. Not thread-safe.
class TAV_PCD_ALGORITHM_EXPORT RouteGrid {
public:
    // All cells free. cols and rows at least 1, cell_size > 0.
    RouteGrid(float min_x, float min_y, float cell_size, int cols, int rows);

    RouteGrid(const RouteGrid &) = delete;
    RouteGrid &operator=(const RouteGrid &) = delete;

    float cell_size() const { return cell_size_; }
    int cols() const { return cols_; }
    int rows() const { return rows_; }

    // The column (row) of x (y): int((x - min_x) / cell_size) truncated towards zero, clamped to the grid;
    // a coordinate that is not a number gives 0.
    int column_of(double x) const;
    int row_of(double y) const;
    int cell_of(double x, double y) const { return column_of(x) + row_of(y) * cols_; }
    Vec<2, float> center_of(int cell) const;

    bool is_blocked(int cell) const { return cells_[static_cast<std::size_t>(cell)] != 0; }
    void set_blocked(int cell) { cells_[static_cast<std::size_t>(cell)] = 1; }

    // Samples p + (j / n)(q - p) for j = 0 .. n with n = max(1, ceil(|q - p| / (cell_size / 2))); true when
    // the cell of every sample is free.
    bool line_of_sight(const Vec<2, float> &p, const Vec<2, float> &q) const;

    // The first free cell of a breadth-first search from start that also crosses blocked cells, neighbours
    // queued in row-major order (row - 1 first); -1 when no cell is free.
    int nearest_free(int start);

    // Whether s and t are proven apart: no path of moves can join them. s == t is never apart; a blocked s
    // or t always is. Otherwise a breadth-first search from each end in turn stops when the two meet (false),
    // when one side runs out of cells (true), or when both sides have visited at least budget cells (false:
    // undecided). An end enclosed by blocked cells costs about its enclosure, never the grid.
    bool separated(int s, int t, std::size_t budget);

    // A* from s to t over free cells (s itself may be blocked), step cost cell_size (straight) or 1.4142135
    // cell_size (diagonal), heuristic the Euclidean distance between cell centres; the open list pops the
    // smallest f, then the smallest cell index, and a cell popped again is expanded again. The cells from s
    // to t, or empty when t cannot be reached.
    std::vector<int> shortest_path(int s, int t);

private:
    float min_x_;
    float min_y_;
    float cell_size_;
    int cols_;
    int rows_;
    std::vector<unsigned char> cells_; // 1 = blocked

    // Search scratch, reset after each search by the cells listed as touched.
    std::vector<unsigned char> marks_;
    std::vector<float> cost_;
    std::vector<int> predecessor_;
    std::vector<int> touched_;
    std::vector<int> other_queue_;

    bool can_move(int from_col, int from_row, int to_col, int to_row) const;
    float distance_between(int a, int b) const;
    void clear_marks();
};

} // namespace tq

#endif
