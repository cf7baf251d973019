#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <tavmar/basic/matrix_algo.h>

#include <tests/common/log_records.h>

namespace {

using tq::Matrix;
using Rows = std::vector<std::vector<double>>;

constexpr double eps = std::numeric_limits<double>::epsilon();

Matrix<double> make(int rows, int cols, const Rows &values) {
    Matrix<double> m(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j)
            m[i][j] = values[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    }
    return m;
}

Matrix<double> make(const Rows &values) {
    const int rows = static_cast<int>(values.size());
    const int cols = rows > 0 ? static_cast<int>(values[0].size()) : 0;
    return make(rows, cols, values);
}

Matrix<double> hilbert(int n) {
    Matrix<double> h(n, n, 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            h[i][j] = 1.0 / (i + j + 1);
    }
    return h;
}

double binomial(int n, int k) {
    double c = 1.0;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

// Closed form of the inverse Hilbert matrix; its entries are integers.
Matrix<double> hilbert_inverse(int n) {
    Matrix<double> inv(n, n, 0.0);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            const double sign = (i + j) % 2 == 0 ? 1.0 : -1.0;
            const double c = binomial(i + j - 2, i - 1);
            inv[i - 1][j - 1] = sign * (i + j - 1) * binomial(n + i - 1, n - j) * binomial(n + j - 1, n - i) * c * c;
        }
    }
    return inv;
}

// det(H_n) = c_n^4 / c_2n with c_n = 1! 2! ... (n-1)!.
double hilbert_determinant(int n) {
    auto c = [](int m) {
        long double product = 1.0L;
        long double factorial = 1.0L;
        for (int k = 1; k < m; ++k) {
            factorial *= k;
            product *= factorial;
        }
        return product;
    };
    const long double cn = c(n);
    return static_cast<double>(cn * cn * cn * cn / c(2 * n));
}

double max_abs(const Matrix<double> &m) {
    double largest = 0.0;
    for (int i = 0; i < m.rows(); ++i) {
        for (int j = 0; j < m.cols(); ++j)
            largest = std::max(largest, std::abs(m[i][j]));
    }
    return largest;
}

double infinity_norm(const Matrix<double> &m) {
    double largest = 0.0;
    for (int i = 0; i < m.rows(); ++i) {
        double sum = 0.0;
        for (int j = 0; j < m.cols(); ++j)
            sum += std::abs(m[i][j]);
        largest = std::max(largest, sum);
    }
    return largest;
}

Matrix<double> multiply(const Matrix<double> &a, const Matrix<double> &b) {
    Matrix<double> c(a.rows(), b.cols(), 0.0);
    for (int i = 0; i < a.rows(); ++i) {
        for (int j = 0; j < b.cols(); ++j) {
            for (int k = 0; k < a.cols(); ++k)
                c[i][j] += a[i][k] * b[k][j];
        }
    }
    return c;
}

Matrix<double> transpose(const Matrix<double> &a) {
    Matrix<double> t(a.cols(), a.rows(), 0.0);
    for (int i = 0; i < a.rows(); ++i) {
        for (int j = 0; j < a.cols(); ++j)
            t[j][i] = a[i][j];
    }
    return t;
}

Matrix<double> identity(int n) {
    Matrix<double> m(n, n, 0.0);
    for (int i = 0; i < n; ++i)
        m[i][i] = 1.0;
    return m;
}

// Largest entry of |a - b|; infinite when the shapes differ.
double max_difference(const Matrix<double> &a, const Matrix<double> &b) {
    if (a.rows() != b.rows() || a.cols() != b.cols())
        return std::numeric_limits<double>::infinity();
    double largest = 0.0;
    for (int i = 0; i < a.rows(); ++i) {
        for (int j = 0; j < a.cols(); ++j)
            largest = std::max(largest, std::abs(a[i][j] - b[i][j]));
    }
    return largest;
}

} // namespace

TEST(MatrixAlgo, HilbertDeterminantAndInverseMatchTheClosedForms) {
    for (int n = 1; n <= 9; ++n) {
        SCOPED_TRACE(testing::Message() << "Hilbert " << n);
        const Matrix<double> h = hilbert(n);
        const Matrix<double> exact_inverse = hilbert_inverse(n);
        // Forward error bound of a backward-stable solve, with room for the rounding of H itself.
        const double tolerance = 4.0 * n * eps * infinity_norm(h) * infinity_norm(exact_inverse);

        const double det = tq::determinant(h);
        EXPECT_NEAR(det / hilbert_determinant(n), 1.0, tolerance);

        Matrix<double> inv(1, 1, 0.0);
        ASSERT_TRUE(tq::inverse(h, inv));
        EXPECT_LE(max_difference(inv, exact_inverse) / max_abs(exact_inverse), tolerance);
        EXPECT_LE(max_difference(tq::inverse(h), exact_inverse) / max_abs(exact_inverse), tolerance);
    }
}

TEST(MatrixAlgo, DeterminantOfSmallAndEmptyMatrices) {
    EXPECT_DOUBLE_EQ(tq::determinant(make({{1, 2}, {3, 4}})), -2.0);
    EXPECT_DOUBLE_EQ(tq::determinant(make({{0, 1}, {1, 0}})), -1.0);
    EXPECT_DOUBLE_EQ(tq::determinant(make({{2, 0, 0}, {0, 3, 0}, {0, 0, 4}})), 24.0);
    EXPECT_EQ(tq::determinant(Matrix<double>(0, 0, 0.0)), 1.0);
}

TEST(MatrixAlgo, DeterminantRefusesNonSquareMatrices) {
    for (const auto &shape : {std::make_pair(2, 3), std::make_pair(3, 2), std::make_pair(0, 4)}) {
        const tav_test::LogRecords log;
        EXPECT_TRUE(std::isnan(tq::determinant(Matrix<double>(shape.first, shape.second, 1.0))));
        EXPECT_THAT(log.errors(), testing::ElementsAre("Could not compute determinant (not a square matrix)"));
    }
}

TEST(MatrixAlgo, InverseResizesTheOutput) {
    const Matrix<double> a = make({{4, 7, 2}, {3, 6, 1}, {2, 5, 3}});
    Matrix<double> inv(2, 2, 0.0);
    ASSERT_TRUE(tq::inverse(a, inv));
    ASSERT_EQ(inv.rows(), 3);
    ASSERT_EQ(inv.cols(), 3);
    EXPECT_LE(max_difference(multiply(a, inv), identity(3)), 1e-14);

    Matrix<double> empty(2, 2, 0.0);
    ASSERT_TRUE(tq::inverse(Matrix<double>(0, 0, 0.0), empty));
    EXPECT_EQ(empty.rows(), 0);
}

TEST(MatrixAlgo, InverseRefusesNonSquareAndSingularMatrices) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string not_square = "Could not compute inverse (not a square matrix)";
    const std::string singular = "Could not compute inverse (singular matrix)";
    const struct {
        const char *name;
        Matrix<double> a;
        std::string message;
    } cases[] = {
        {"2x3", Matrix<double>(2, 3, 1.0), not_square},
        {"3x1", Matrix<double>(3, 1, 1.0), not_square},
        {"zero 1x1", make({{0}}), singular},
        {"zero 2x2", Matrix<double>(2, 2, 0.0), singular},
        {"exact zero pivot", make({{1, 2}, {2, 4}}), singular},
        {"rounded zero pivot", make({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), singular},
        {"repeated row", make({{1, 0, 2}, {3, 1, 1}, {1, 0, 2}}), singular},
        {"not a number", make({{1, 0}, {0, nan}}), singular},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tav_test::LogRecords log;
        Matrix<double> inv(2, 2, 7.0);
        EXPECT_FALSE(tq::inverse(c.a, inv));
        EXPECT_EQ(max_difference(inv, Matrix<double>(2, 2, 7.0)), 0.0) << "output must stay untouched";

        const Matrix<double> zero = tq::inverse(c.a);
        EXPECT_EQ(max_difference(zero, Matrix<double>(c.a.rows(), c.a.cols(), 0.0)), 0.0);

        // One line from the checked form; the value form reports a non-square input once more itself.
        const std::size_t expected_lines = c.message == not_square ? 3 : 2;
        EXPECT_EQ(log.errors().size(), expected_lines);
        for (const std::string &line : log.errors())
            EXPECT_EQ(line, c.message);
    }
}

TEST(MatrixAlgo, LeastSquaresSatisfiesTheNormalEquations) {
    const struct {
        const char *name;
        Matrix<double> a;
        std::vector<double> b;
    } cases[] = {
        {"square", make({{2, 1}, {1, 3}}), {3, 5}},
        {"every equation counts", make({{1, 0}, {0, 1}, {1, 0}, {0, 1}}), {0, 0, 2, 2}},
        {"line fit", make({{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}}), {0.1, 0.9, 2.2, 2.8, 4.1}},
        {"hilbert 6 by 4",
         make(6, 4,
              {{1, 1. / 2, 1. / 3, 1. / 4},
               {1. / 2, 1. / 3, 1. / 4, 1. / 5},
               {1. / 3, 1. / 4, 1. / 5, 1. / 6},
               {1. / 4, 1. / 5, 1. / 6, 1. / 7},
               {1. / 5, 1. / 6, 1. / 7, 1. / 8},
               {1. / 6, 1. / 7, 1. / 8, 1. / 9}}),
         {1, -1, 2, -2, 3, -3}},
        {"rank deficient: equal columns", make({{1, 1}, {2, 2}, {3, 3}}), {1, 0, 2}},
        {"rank deficient: zero column", make({{1, 0}, {2, 0}, {0, 0}}), {1, 1, 1}},
        {"empty columns", Matrix<double>(3, 0, 0.0), {1, 2, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(9, 42.0);
        ASSERT_TRUE(tq::solve_least_squares(c.a, c.b, x));
        ASSERT_EQ(x.size(), static_cast<std::size_t>(c.a.cols()));

        Matrix<double> xm(c.a.cols(), 1, 0.0);
        Matrix<double> bm(c.a.rows(), 1, 0.0);
        for (int j = 0; j < c.a.cols(); ++j)
            xm[j][0] = x[static_cast<std::size_t>(j)];
        for (int i = 0; i < c.a.rows(); ++i)
            bm[i][0] = c.b[static_cast<std::size_t>(i)];
        Matrix<double> residual = multiply(c.a, xm);
        for (int i = 0; i < c.a.rows(); ++i)
            residual[i][0] -= bm[i][0];
        const Matrix<double> gradient = multiply(transpose(c.a), residual);
        EXPECT_LE(max_abs(gradient), 1e-10);
    }

    std::vector<double> x;
    ASSERT_TRUE(tq::solve_least_squares(make({{1, 0}, {0, 1}, {1, 0}, {0, 1}}), {0, 0, 2, 2}, x));
    EXPECT_THAT(x, testing::Pointwise(testing::DoubleNear(1e-14), std::vector<double>{1, 1}));
}

TEST(MatrixAlgo, LeastSquaresRefusesMismatchedSizes) {
    const struct {
        const char *name;
        Matrix<double> a;
        std::vector<double> b;
        const char *message;
    } cases[] = {
        {"more columns than rows", Matrix<double>(2, 3, 1.0), {1, 2}, "Could not solve: A.cols() > A.rows()"},
        {"more columns, b of any size", Matrix<double>(2, 3, 1.0), {1, 2, 3}, "Could not solve: A.cols() > A.rows()"},
        {"b too short", Matrix<double>(3, 2, 1.0), {1, 2}, "Could not solve: sizes of A and b don't match"},
        {"b too long", Matrix<double>(3, 2, 1.0), {1, 2, 3, 4}, "Could not solve: sizes of A and b don't match"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tav_test::LogRecords log;
        std::vector<double> x{5.0, 6.0};
        EXPECT_FALSE(tq::solve_least_squares(c.a, c.b, x));
        EXPECT_THAT(x, testing::ElementsAre(5.0, 6.0));
        EXPECT_THAT(log.errors(), testing::ElementsAre(c.message));
    }
}

TEST(MatrixAlgo, SvdReproducesTheMatrixWithOrthogonalFactors) {
    const struct {
        const char *name;
        Matrix<double> a;
    } cases[] = {
        {"3x2", make({{1, 2}, {3, 4}, {5, 6}})},
        {"2x3", make({{1, 2, 3}, {4, 5, 6}})},
        {"hilbert 5", hilbert(5)},
        {"rank 1", make({{1, 2, 3}, {2, 4, 6}, {3, 6, 9}})},
        {"zero 2x4", Matrix<double>(2, 4, 0.0)},
        {"column", make({{3}, {4}, {0}, {-1}})},
        {"1x1 negative", make({{-5}})},
        {"no rows", Matrix<double>(0, 3, 0.0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int m = c.a.rows();
        const int n = c.a.cols();
        // Outputs of the wrong size are resized by the call.
        Matrix<double> u(1, 1, 9.0);
        Matrix<double> s(1, 7, 9.0);
        Matrix<double> v(0, 0, 0.0);
        tq::svd_decompose(c.a, u, s, v);
        ASSERT_EQ(u.rows(), m);
        ASSERT_EQ(u.cols(), m);
        ASSERT_EQ(s.rows(), m);
        ASSERT_EQ(s.cols(), n);
        ASSERT_EQ(v.rows(), n);
        ASSERT_EQ(v.cols(), n);

        const double scale = std::max(1.0, max_abs(c.a));
        EXPECT_LE(max_difference(multiply(multiply(u, s), transpose(v)), c.a), 1e-13 * scale);
        EXPECT_LE(max_difference(multiply(transpose(u), u), identity(m)), 1e-13);
        EXPECT_LE(max_difference(multiply(transpose(v), v), identity(n)), 1e-13);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                if (i != j) {
                    EXPECT_EQ(s[i][j], 0.0);
                }
            }
        }
        for (int i = 0; i < std::min(m, n); ++i) {
            EXPECT_GE(s[i][i], 0.0);
            if (i > 0) {
                EXPECT_GE(s[i - 1][i - 1], s[i][i]);
            }
        }
    }
}

TEST(MatrixAlgo, SvdSingularValuesOfKnownMatrices) {
    Matrix<double> u(0, 0, 0.0), s(0, 0, 0.0), v(0, 0, 0.0);
    tq::svd_decompose(make({{3}, {4}, {0}, {-1}}), u, s, v);
    EXPECT_NEAR(s[0][0], std::sqrt(26.0), 1e-14);

    tq::svd_decompose(make({{1, 2, 3}, {2, 4, 6}, {3, 6, 9}}), u, s, v);
    EXPECT_NEAR(s[0][0], 14.0, 1e-13);
    EXPECT_NEAR(s[1][1], 0.0, 1e-13);
    EXPECT_NEAR(s[2][2], 0.0, 1e-13);

    Matrix<double> a = make({{0, 2}, {1, 0}});
    tq::svd_decompose(a, a, s, v); // the input may double as an output
    EXPECT_NEAR(s[0][0], 2.0, 1e-15);
    EXPECT_NEAR(s[1][1], 1.0, 1e-15);
}
