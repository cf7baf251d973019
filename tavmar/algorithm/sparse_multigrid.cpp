#include <tavmar/algorithm/sparse_multigrid.h>

// Serial: the products of one cycle are too small to pay for waking a team each time.
#define EIGEN_DONT_PARALLELIZE

#include <algorithm>
#include <cmath>
#include <new>

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <tavmar/algorithm/sparse_assembly.h>

namespace tq {
namespace internal {

namespace {

using Matrix = Eigen::SparseMatrix<double>;
using RowMatrix = Eigen::SparseMatrix<double, Eigen::RowMajor>;
using Block = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;

constexpr int coarsest_size = 1000;
constexpr int max_levels = 12;
constexpr int max_iterations = 200;
constexpr double tolerance = 1e-10;
// Residuals below this fraction of |diag(A)| |x| are rounding.
constexpr double rounding = 1e-13;

struct Level {
    Matrix a; // symmetric; column i holds row i
    Eigen::VectorXd diagonal;
    RowMatrix p; // prolongation to this level from the next coarser one
    // Work space of the cycle: right-hand side and solution on this level, residual.
    Block b, x, residual;
};

// Aggregates of strongly connected unknowns (|a_ij| >= 0.08 sqrt(a_ii a_jj)): first whole neighbourhoods
// whose members are all free, then every other unknown joins a neighbouring aggregate, or starts one of its
// own. Returns the aggregate of each unknown and their number.
int aggregate(const Matrix &a, const Eigen::VectorXd &diagonal, std::vector<int> &of) {
    const int n = static_cast<int>(a.rows());
    constexpr double theta = 0.08;
    const auto strong = [&](int i, Matrix::InnerIterator &it) {
        const int j = static_cast<int>(it.row());
        return j != i && std::abs(it.value()) >= theta * std::sqrt(std::abs(diagonal[i] * diagonal[j]));
    };
    of.assign(static_cast<std::size_t>(n), -1);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (of[static_cast<std::size_t>(i)] >= 0)
            continue;
        bool free_neighbourhood = true;
        for (Matrix::InnerIterator it(a, i); it; ++it)
            if (strong(i, it) && of[static_cast<std::size_t>(it.row())] >= 0) {
                free_neighbourhood = false;
                break;
            }
        if (!free_neighbourhood)
            continue;
        of[static_cast<std::size_t>(i)] = count;
        for (Matrix::InnerIterator it(a, i); it; ++it)
            if (strong(i, it))
                of[static_cast<std::size_t>(it.row())] = count;
        ++count;
    }
    // Joins by the aggregate numbers of the first phase only, so that a joined unknown never drags another.
    std::vector<int> first(of);
    for (int i = 0; i < n; ++i) {
        if (of[static_cast<std::size_t>(i)] >= 0)
            continue;
        double best = 0.0;
        for (Matrix::InnerIterator it(a, i); it; ++it)
            if (strong(i, it) && first[static_cast<std::size_t>(it.row())] >= 0 && std::abs(it.value()) > best) {
                best = std::abs(it.value());
                of[static_cast<std::size_t>(i)] = first[static_cast<std::size_t>(it.row())];
            }
    }
    for (int i = 0; i < n; ++i) {
        if (of[static_cast<std::size_t>(i)] >= 0)
            continue;
        of[static_cast<std::size_t>(i)] = count;
        for (Matrix::InnerIterator it(a, i); it; ++it)
            if (strong(i, it) && of[static_cast<std::size_t>(it.row())] < 0)
                of[static_cast<std::size_t>(it.row())] = count;
        ++count;
    }
    return count;
}

// A sparse matrix by compressed rows, columns sorted within each row.
struct Rows {
    int rows = 0;
    int cols = 0;
    std::vector<int> start{0};
    std::vector<int> col;
    std::vector<double> value;
};

// Collects one row from scattered sums: `sum` holds the values by column, `used` the columns touched.
void append_row(Rows &m, std::vector<double> &sum, std::vector<int> &used) {
    for (std::size_t k = 1; k < used.size(); ++k) // short rows: insertion sort
        for (std::size_t l = k; l > 0 && used[l - 1] > used[l]; --l)
            std::swap(used[l - 1], used[l]);
    for (const int c : used) {
        if (sum[static_cast<std::size_t>(c)] != 0.0) {
            m.col.push_back(c);
            m.value.push_back(sum[static_cast<std::size_t>(c)]);
        }
        sum[static_cast<std::size_t>(c)] = 0.0;
    }
    used.clear();
    m.start.push_back(static_cast<int>(m.col.size()));
}

void scatter(std::vector<double> &sum, std::vector<char> &touched, std::vector<int> &used, int c, double v) {
    const std::size_t k = static_cast<std::size_t>(c);
    if (!touched[k]) {
        touched[k] = 1;
        used.push_back(c);
    }
    sum[k] += v;
}

void clear_touched(std::vector<char> &touched, const std::vector<int> &used) {
    for (const int c : used)
        touched[static_cast<std::size_t>(c)] = 0;
}

// The piecewise-constant prolongation onto the aggregates, smoothed by one damped Jacobi step
// (I - omega D^-1 A) with omega 4/3 over the Gershgorin bound of the spectral radius of D^-1 A.
Rows smoothed_prolongation(const Matrix &a, const Eigen::VectorXd &diagonal, const std::vector<int> &of, int coarse) {
    const int n = static_cast<int>(a.rows());
    double radius = 0.0;
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (Matrix::InnerIterator it(a, i); it; ++it)
            sum += std::abs(it.value());
        radius = std::max(radius, sum / diagonal[i]);
    }
    const double omega = 4.0 / 3.0 / radius;
    Rows p;
    p.rows = n;
    p.cols = coarse;
    p.start.reserve(static_cast<std::size_t>(n) + 1);
    p.col.reserve(static_cast<std::size_t>(n) * 3);
    p.value.reserve(static_cast<std::size_t>(n) * 3);
    std::vector<double> sum(static_cast<std::size_t>(coarse), 0.0);
    std::vector<char> touched(static_cast<std::size_t>(coarse), 0);
    std::vector<int> used;
    for (int i = 0; i < n; ++i) {
        scatter(sum, touched, used, of[static_cast<std::size_t>(i)], 1.0);
        const double scale = omega / diagonal[i];
        for (Matrix::InnerIterator it(a, i); it; ++it) // column i holds row i
            scatter(sum, touched, used, of[static_cast<std::size_t>(it.row())], -scale * it.value());
        clear_touched(touched, used);
        append_row(p, sum, used);
    }
    return p;
}

Rows transpose(const Rows &m) {
    Rows t;
    t.rows = m.cols;
    t.cols = m.rows;
    t.start.assign(static_cast<std::size_t>(m.cols) + 1, 0);
    for (const int c : m.col)
        ++t.start[static_cast<std::size_t>(c) + 1];
    for (std::size_t c = 0; c < static_cast<std::size_t>(m.cols); ++c)
        t.start[c + 1] += t.start[c];
    t.col.resize(m.col.size());
    t.value.resize(m.value.size());
    std::vector<int> next(t.start.begin(), t.start.end() - 1);
    for (int r = 0; r < m.rows; ++r)
        for (int k = m.start[static_cast<std::size_t>(r)]; k < m.start[static_cast<std::size_t>(r) + 1]; ++k) {
            const std::size_t at =
                static_cast<std::size_t>(next[static_cast<std::size_t>(m.col[static_cast<std::size_t>(k)])]++);
            t.col[at] = r;
            t.value[at] = m.value[static_cast<std::size_t>(k)];
        }
    return t;
}

// P^T A P for the symmetric A, row by row: first the rows of A P, then their sums over the columns of P.
Matrix galerkin(const Matrix &a, const Rows &p, const Rows &p_t) {
    const int n = p.rows, coarse = p.cols;
    Rows ap;
    ap.rows = n;
    ap.cols = coarse;
    ap.start.reserve(static_cast<std::size_t>(n) + 1);
    ap.col.reserve(static_cast<std::size_t>(a.nonZeros()));
    ap.value.reserve(static_cast<std::size_t>(a.nonZeros()));
    std::vector<double> sum(static_cast<std::size_t>(coarse), 0.0);
    std::vector<char> touched(static_cast<std::size_t>(coarse), 0);
    std::vector<int> used;
    for (int i = 0; i < n; ++i) {
        for (Matrix::InnerIterator it(a, i); it; ++it) {
            const std::size_t j = static_cast<std::size_t>(it.row());
            for (int k = p.start[j]; k < p.start[j + 1]; ++k)
                scatter(sum, touched, used, p.col[static_cast<std::size_t>(k)],
                        it.value() * p.value[static_cast<std::size_t>(k)]);
        }
        clear_touched(touched, used);
        append_row(ap, sum, used);
    }
    Rows c;
    c.rows = c.cols = coarse;
    c.start.reserve(static_cast<std::size_t>(coarse) + 1);
    c.col.reserve(ap.col.size());
    c.value.reserve(ap.col.size());
    for (int r = 0; r < coarse; ++r) {
        for (int k = p_t.start[static_cast<std::size_t>(r)]; k < p_t.start[static_cast<std::size_t>(r) + 1]; ++k) {
            const std::size_t i = static_cast<std::size_t>(p_t.col[static_cast<std::size_t>(k)]);
            const double w = p_t.value[static_cast<std::size_t>(k)];
            for (int m = ap.start[i]; m < ap.start[i + 1]; ++m)
                scatter(sum, touched, used, ap.col[static_cast<std::size_t>(m)],
                        w * ap.value[static_cast<std::size_t>(m)]);
        }
        clear_touched(touched, used);
        append_row(c, sum, used);
    }
    // Symmetric: its rows are its columns.
    return Eigen::Map<const Matrix>(coarse, coarse, static_cast<Eigen::Index>(c.value.size()), c.start.data(),
                                    c.col.data(), c.value.data());
}

class Multigrid {
public:
    // False when the hierarchy cannot be built (a diagonal entry that is not positive, or a failed coarsest
    // factorisation).
    bool build(Matrix a) {
        levels_.clear();
        while (true) {
            Level level;
            level.a = std::move(a);
            level.b.resize(level.a.rows(), 3);
            level.x.resize(level.a.rows(), 3);
            level.residual.resize(level.a.rows(), 3);
            level.diagonal = level.a.diagonal();
            if (!(level.diagonal.array() > 0.0).all())
                return false;
            const int n = static_cast<int>(level.a.rows());
            if (n <= coarsest_size || static_cast<int>(levels_.size()) + 1 >= max_levels) {
                levels_.push_back(std::move(level));
                break;
            }
            std::vector<int> of;
            const int coarse = aggregate(level.a, level.diagonal, of);
            if (coarse >= n * 9 / 10) { // no longer coarsening: solve here
                levels_.push_back(std::move(level));
                break;
            }
            const Rows p = smoothed_prolongation(level.a, level.diagonal, of, coarse);
            const Rows p_t = transpose(p);
            Matrix coarse_a = galerkin(level.a, p, p_t);
            level.p = Eigen::Map<const RowMatrix>(p.rows, p.cols, static_cast<Eigen::Index>(p.value.size()),
                                                  p.start.data(), p.col.data(), p.value.data());
            a = std::move(coarse_a);
            levels_.push_back(std::move(level));
        }
        coarsest_.compute(levels_.back().a);
        return coarsest_.info() == Eigen::Success;
    }

    // z = M^-1 r for the symmetric V-cycle: one forward Gauss-Seidel sweep down, one backward sweep up.
    void apply(const Block &r, Block &z) { cycle(0, r, z); }

private:
    void cycle(std::size_t l, const Block &b, Block &x) {
        Level &level = levels_[l];
        if (l + 1 == levels_.size()) {
            x = coarsest_.solve(b);
            return;
        }
        x.setZero(b.rows(), 3);
        sweep(level, b, x, true);
        level.residual.noalias() = level.a * x;
        level.residual = b - level.residual;
        Level &coarse = levels_[l + 1];
        coarse.b.noalias() = level.p.transpose() * level.residual;
        cycle(l + 1, coarse.b, coarse.x);
        x.noalias() += level.p * coarse.x;
        sweep(level, b, x, false);
    }

    static void sweep(const Level &level, const Block &b, Block &x, bool forward) {
        const int n = static_cast<int>(level.a.rows());
        for (int k = 0; k < n; ++k) {
            const int i = forward ? k : n - 1 - k;
            double s0 = b(i, 0), s1 = b(i, 1), s2 = b(i, 2);
            for (Matrix::InnerIterator it(level.a, i); it; ++it) {
                const Eigen::Index j = it.row();
                if (j == i)
                    continue;
                s0 -= it.value() * x(j, 0);
                s1 -= it.value() * x(j, 1);
                s2 -= it.value() * x(j, 2);
            }
            const double d = level.diagonal[i];
            x(i, 0) = s0 / d;
            x(i, 1) = s1 / d;
            x(i, 2) = s2 / d;
        }
    }

    std::vector<Level> levels_;
    Eigen::SimplicialLDLT<Matrix, Eigen::Lower, Eigen::AMDOrdering<int>> coarsest_;
};

} // namespace

bool solve_sparse_multigrid(int n, const std::vector<SparseEntry> &entries, const std::vector<Vec<3, double>> &rhs,
                            const std::vector<Vec<3, double>> &guess, std::vector<Vec<3, double>> &solution) {
    const std::size_t size = static_cast<std::size_t>(n);
    if (n <= 0 || rhs.size() != size || guess.size() != size)
        return false;
    try {
        const Matrix a = assemble_sparse(n, entries);

        Block b(n, 3), x(n, 3);
        for (std::size_t i = 0; i < size; ++i)
            for (int j = 0; j < 3; ++j) {
                b(static_cast<Eigen::Index>(i), j) = rhs[i][static_cast<std::size_t>(j)];
                x(static_cast<Eigen::Index>(i), j) = guess[i][static_cast<std::size_t>(j)];
            }

        Multigrid multigrid;
        if (!multigrid.build(a))
            return false;

        // Conjugate gradients on the three columns at once, each with its own step lengths.
        Block r = b - a * x;
        const Eigen::VectorXd diagonal = a.diagonal();
        const Eigen::RowVector3d floor =
            rounding * (diagonal.asDiagonal() * x.cwiseAbs()).colwise().norm() + rounding * b.colwise().norm();
        const Eigen::RowVector3d target = (tolerance * r.colwise().norm()).cwiseMax(floor);
        Block z(n, 3), q(n, 3);
        multigrid.apply(r, z);
        Block p = z;
        Eigen::RowVector3d rz = (r.cwiseProduct(z)).colwise().sum();
        bool converged = false;
        for (int iteration = 0; iteration < max_iterations; ++iteration) {
            if (((r.colwise().norm() - target).array() <= 0.0).all()) {
                converged = true;
                break;
            }
            q.noalias() = a * p;
            const Eigen::RowVector3d pq = (p.cwiseProduct(q)).colwise().sum();
            for (int j = 0; j < 3; ++j) {
                if (!(pq[j] > 0.0)) // this column is solved (or the matrix is not positive definite)
                    continue;
                const double alpha = rz[j] / pq[j];
                x.col(j) += alpha * p.col(j);
                r.col(j) -= alpha * q.col(j);
            }
            multigrid.apply(r, z);
            const Eigen::RowVector3d rz_next = (r.cwiseProduct(z)).colwise().sum();
            for (int j = 0; j < 3; ++j) {
                const double beta = rz[j] != 0.0 ? rz_next[j] / rz[j] : 0.0;
                p.col(j) = z.col(j) + beta * p.col(j);
            }
            rz = rz_next;
        }
        if (!converged || !x.allFinite())
            return false;
        solution.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            const Eigen::Index k = static_cast<Eigen::Index>(i);
            solution[i] = Vec<3, double>(x(k, 0), x(k, 1), x(k, 2));
        }
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace internal
} // namespace tq
