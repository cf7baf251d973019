/*
 * Answers route questions on a grid of free and blocked cells: which cell a point falls in,
 * whether a segment is clear, where the nearest free cell is, and whether and how two cells
 * connect. Coordinates become cell indices through column_of and row_of, the searches work on
 * indices, and center_of leads back to coordinates. can_move is the step rule shared by separated
 * and shortest_path, so both agree on what connects. touched_ lists cells to reset, and marks_,
 * cost_ and predecessor_ must be neutral again when a search returns.
 */
#include <pcd_algorithm/route_grid.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>

namespace tq {

namespace {

constexpr float kDiagonalStep = 1.4142135f; // in cells
// Values of marks_, where 0 means not yet seen. separated needs two of them to tell which end
// reached a cell.
constexpr unsigned char kFromStart = 1;
constexpr unsigned char kFromGoal = 2;

// An open-list entry of A*; g is the cost the cell had when it was pushed.
struct OpenEntry {
    float f;
    int cell;
    float g;
};

// Orders the priority queue so that it pops the smallest f, then the smallest cell index.
struct PopsSmallest {
    // std::priority_queue pops its largest element, so the comparison is reversed. With equal f,
    // cell 3 pops before cell 7, which keeps the path reproducible.
    bool operator()(const OpenEntry &a, const OpenEntry &b) const {
        return a.f > b.f || (a.f == b.f && a.cell > b.cell);
    }
};

} // namespace

RouteGrid::RouteGrid(float min_x, float min_y, float cell_size, int cols, int rows)
    : min_x_(min_x), min_y_(min_y), cell_size_(cell_size), cols_(cols), rows_(rows),
      cells_(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0) {}

int RouteGrid::column_of(double x) const {
    const double q = (x - min_x_) / cell_size_;
    // Both limits are tested on the double because casting an out-of-range value to int is
    // undefined. With 10 columns, q = -5 gives 0, q = 2.4 gives 2 and q = 1e12 gives 9.
    if (!(q >= 1.0))
        return 0; // truncation towards zero, then the clamp; also a coordinate that is not a number
    if (q >= cols_ - 1)
        return cols_ - 1;
    return static_cast<int>(q);
}

int RouteGrid::row_of(double y) const {
    const double q = (y - min_y_) / cell_size_;
    if (!(q >= 1.0))
        return 0;
    if (q >= rows_ - 1)
        return rows_ - 1;
    return static_cast<int>(q);
}

Vec<2, float> RouteGrid::center_of(int cell) const {
    const int col = cell % cols_, row = cell / cols_;
    return {min_x_ + (col + 0.5f) * cell_size_, min_y_ + (row + 0.5f) * cell_size_};
}

bool RouteGrid::line_of_sight(const Vec<2, float> &p, const Vec<2, float> &q) const {
    const double dx = static_cast<double>(q.x) - p.x, dy = static_cast<double>(q.y) - p.y;
    const double length = std::hypot(dx, dy);
    if (!std::isfinite(length))
        return false;
    // A segment inside the grid never needs more samples than this; the bound only guards far endpoints.
    const double most = 2.0 * (static_cast<double>(cols_) + rows_) + 2.0;
    // The bound applies before the cast, so a huge length cannot overflow int, and the minimum of
    // 1 avoids 0 / 0 below when p equals q. With cell_size 1 and length 3.2, n is ceil(6.4) = 7,
    // which makes 8 samples.
    const int n = static_cast<int>(std::max(1.0, std::min(most, std::ceil(length / (cell_size_ * 0.5)))));
    for (int j = 0; j <= n; ++j) {
        const double t = static_cast<double>(j) / n;
        if (is_blocked(cell_of(p.x + t * dx, p.y + t * dy)))
            return false;
    }
    return true;
}

// touched_ is both the queue and the list of marks to clear. Nearest therefore counts 8-neighbour
// steps, not metres, and a free start returns itself.
int RouteGrid::nearest_free(int start) {
    marks_.resize(cells_.size(), 0);
    touched_.clear();
    touched_.push_back(start);
    marks_[static_cast<std::size_t>(start)] = kFromStart;
    int found = -1;
    for (std::size_t head = 0; head < touched_.size() && found < 0; ++head) {
        const int cell = touched_[head];
        if (!is_blocked(cell)) {
            found = cell;
            break;
        }
        const int col = cell % cols_, row = cell / cols_;
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = col - 1; c <= col + 1; ++c) {
                // Column and row are checked before they merge into an index: with 10 columns, c =
                // -1 in row 3 would give 29, the last cell of row 2.
                if (r < 0 || r >= rows_ || c < 0 || c >= cols_ || (r == row && c == col))
                    continue;
                const int next = c + r * cols_;
                if (marks_[static_cast<std::size_t>(next)] == 0) {
                    marks_[static_cast<std::size_t>(next)] = kFromStart;
                    touched_.push_back(next);
                }
            }
    }
    clear_marks();
    return found;
}

// The from cell is not tested, which lets shortest_path leave a blocked start. A move from (2, 2)
// to (3, 3) needs (2, 3) and (3, 2) free as well. Between free cells the rule is symmetric, so
// separated may search backwards from its goal.
bool RouteGrid::can_move(int from_col, int from_row, int to_col, int to_row) const {
    if (to_col < 0 || to_col >= cols_ || to_row < 0 || to_row >= rows_)
        return false;
    if (is_blocked(to_col + to_row * cols_))
        return false;
    if (from_col != to_col && from_row != to_row)
        return !is_blocked(from_col + to_row * cols_) && !is_blocked(to_col + from_row * cols_);
    return true;
}

bool RouteGrid::separated(int s, int t, std::size_t budget) {
    if (s == t)
        return false;
    if (is_blocked(s) || is_blocked(t))
        return true;
    marks_.resize(cells_.size(), 0);
    touched_.assign(1, s);
    other_queue_.assign(1, t);
    marks_[static_cast<std::size_t>(s)] = kFromStart;
    marks_[static_cast<std::size_t>(t)] = kFromGoal;

    // One cell from each end in turn, so the smaller side decides.
    std::size_t heads[2] = {0, 0};
    std::vector<int> *queues[2] = {&touched_, &other_queue_};
    const unsigned char own[2] = {kFromStart, kFromGoal};
    bool met = false, exhausted = false;
    // The sizes count queued cells, including those not expanded yet, and are compared once per
    // round, so a side can pass the budget by a few cells. A budget of 0 skips the loop and
    // returns false.
    while (!met && !exhausted && (queues[0]->size() < budget || queues[1]->size() < budget)) {
        for (int side = 0; side < 2 && !met && !exhausted; ++side) {
            std::vector<int> &queue = *queues[side];
            if (heads[side] >= queue.size()) {
                exhausted = true;
                break;
            }
            const int cell = queue[heads[side]++];
            const int col = cell % cols_, row = cell / cols_;
            for (int r = row - 1; r <= row + 1 && !met; ++r)
                for (int c = col - 1; c <= col + 1; ++c) {
                    if ((r == row && c == col) || !can_move(col, row, c, r))
                        continue;
                    unsigned char &mark = marks_[static_cast<std::size_t>(c + r * cols_)];
                    if (mark == 0) {
                        mark = own[side];
                        queue.push_back(c + r * cols_);
                    } else if (mark != own[side]) {
                        met = true;
                        break;
                    }
                }
            // This side has expanded its whole connected region without touching a cell of the
            // other side, which proves the ends apart whatever the other side has still to visit.
            if (!met && heads[side] >= queue.size())
                exhausted = true;
        }
    }
    // clear_marks only knows touched_, the start's queue, so the goal's marks are reset here. A
    // mark left behind would look like a visited cell to the next search.
    for (const int cell : other_queue_)
        marks_[static_cast<std::size_t>(cell)] = 0;
    clear_marks();
    return exhausted && !met;
}

float RouteGrid::distance_between(int a, int b) const {
    const Vec<2, float> d = center_of(a) - center_of(b);
    return std::sqrt(d.x * d.x + d.y * d.y);
}

std::vector<int> RouteGrid::shortest_path(int s, int t) {
    const float unreached = std::numeric_limits<float>::max();
    cost_.resize(cells_.size(), unreached);
    predecessor_.resize(cells_.size(), -1);
    touched_.assign(1, s);
    cost_[static_cast<std::size_t>(s)] = 0.0f;

    std::priority_queue<OpenEntry, std::vector<OpenEntry>, PopsSmallest> open;
    open.push({distance_between(s, t), s, 0.0f});
    while (!open.empty()) {
        const OpenEntry entry = open.top();
        open.pop();
        const int u = entry.cell;
        if (u == t)
            break;
        // A cell whose cost fell since this entry was pushed has already been expanded at that lower cost,
        // and expanding it again improves nothing.
        if (entry.g != cost_[static_cast<std::size_t>(u)])
            continue;
        const int col = u % cols_, row = u / cols_;
        const float g = cost_[static_cast<std::size_t>(u)];
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = col - 1; c <= col + 1; ++c) {
                if ((r == row && c == col) || !can_move(col, row, c, r))
                    continue;
                const int v = c + r * cols_;
                const float step = (r != row && c != col ? kDiagonalStep : 1.0f) * cell_size_;
                const float candidate = g + step;
                float &cost_v = cost_[static_cast<std::size_t>(v)];
                if (candidate < cost_v) {
                    // A cell enters touched_ only when first reached, though it may be pushed to
                    // the open list several times. The start was listed beforehand, and its cost
                    // of 0 cannot be improved.
                    if (cost_v == unreached)
                        touched_.push_back(v);
                    cost_v = candidate;
                    predecessor_[static_cast<std::size_t>(v)] = u;
                    open.push({candidate + distance_between(v, t), v, candidate});
                }
            }
    }

    std::vector<int> path;
    // The start keeps predecessor -1, so t == s needs its own test and yields the single cell s.
    // Otherwise -1 at t means it was not reached, and the path stays empty.
    if (t == s || predecessor_[static_cast<std::size_t>(t)] >= 0) {
        for (int cell = t; cell != s; cell = predecessor_[static_cast<std::size_t>(cell)])
            path.push_back(cell);
        path.push_back(s);
        std::reverse(path.begin(), path.end());
    }
    for (const int cell : touched_) {
        cost_[static_cast<std::size_t>(cell)] = unreached;
        predecessor_[static_cast<std::size_t>(cell)] = -1;
    }
    return path;
}

void RouteGrid::clear_marks() {
    for (const int cell : touched_)
        marks_[static_cast<std::size_t>(cell)] = 0;
}

} // namespace tq
