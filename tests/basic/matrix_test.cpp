#include <gtest/gtest.h>

#include <climits>
#include <new>
#include <utility>

#include <tavmar/basic/matrix.h>
#include <tavmar/basic/vec.h>

namespace {

using Pixel = tq::Vec<4, unsigned char>;

tq::Matrix<double> counting_matrix(int rows, int cols) {
    tq::Matrix<double> m(rows, cols, 0.0);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j)
            m[i][j] = i * 100 + j;
    }
    return m;
}

void expect_counting(const tq::Matrix<double> &m, int rows, int cols) {
    ASSERT_EQ(m.rows(), rows);
    ASSERT_EQ(m.cols(), cols);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j)
            EXPECT_EQ(m(i, j), i * 100 + j) << i << "," << j;
    }
}

} // namespace

TEST(Matrix, RowsLieConsecutivelyInTheElementBlock) {
    const tq::Matrix<double> m = counting_matrix(3, 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m[i], m.data() + i * 4);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.data()[i * 4 + j], i * 100 + j);
    }
}

TEST(Matrix, PixelMatrixHoldsTheFillValueRowByRow) {
    const tq::Matrix<Pixel> m(2, 3, Pixel(1, 2, 3, 4));
    const unsigned char *bytes = &m.data()[0][0];
    for (int i = 0; i < 6 * 4; ++i)
        EXPECT_EQ(bytes[i], i % 4 + 1);

    tq::Matrix<Pixel> grown(1, 1, Pixel(9, 9, 9, 9));
    grown.resize(2, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(grown.data()[i], Pixel(0, 0, 0, 0)) << "new pixels take the default value";
}

TEST(Matrix, CopiesAreDeepAndIndependent) {
    const tq::Matrix<double> original = counting_matrix(3, 2);

    tq::Matrix<double> constructed(original);
    constructed[0][0] = -1.0;

    tq::Matrix<double> assigned(5, 7, 1.0);
    assigned = original;
    assigned[2][1] = -1.0;
    expect_counting(original, 3, 2);
    EXPECT_EQ(constructed(2, 1), 201.0);
    EXPECT_EQ(assigned(0, 0), 0.0);
    EXPECT_NE(assigned.data(), original.data());

    tq::Matrix<double> &alias = assigned;
    assigned = alias;
    EXPECT_EQ(assigned(2, 1), -1.0);
    EXPECT_EQ(assigned(1, 1), 101.0);
}

TEST(Matrix, MovesTransferTheBlockAndEmptyTheSource) {
    tq::Matrix<double> source = counting_matrix(2, 3);
    const double *block = source.data();

    tq::Matrix<double> moved(std::move(source));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(source.rows(), 0);
    EXPECT_EQ(source.cols(), 0);
    EXPECT_EQ(source.data(), nullptr);

    tq::Matrix<double> target(4, 4, 0.0);
    target = std::move(moved);
    expect_counting(target, 2, 3);
    EXPECT_EQ(moved.data(), nullptr);

    source = target; // a moved-from matrix takes a copy like any other
    expect_counting(source, 2, 3);
}

TEST(Matrix, ResizeKeepsElementsOnlyForTheSameShape) {
    tq::Matrix<double> m = counting_matrix(2, 3);
    const double *block = m.data();
    m.resize(2, 3);
    EXPECT_EQ(m.data(), block);
    expect_counting(m, 2, 3);

    m.resize(3, 2);
    EXPECT_EQ(m.rows(), 3);
    EXPECT_EQ(m.cols(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m[i], m.data() + i * 2);

    m.resize(0, 5);
    EXPECT_EQ(m.rows(), 0);
    EXPECT_EQ(m.cols(), 5);
    EXPECT_EQ(m.data(), nullptr);
}

TEST(Matrix, ImpossibleShapesThrowBadAllocAndLeaveTheMatrixIntact) {
    const struct {
        int rows;
        int cols;
    } shapes[] = {{-1, 3}, {3, -1}, {INT_MAX, 2}, {65536, 65536}, {46341, 46341}};
    for (const auto &shape : shapes) {
        SCOPED_TRACE(testing::Message() << shape.rows << " x " << shape.cols);
        EXPECT_THROW(tq::Matrix<double>(shape.rows, shape.cols, 0.0), std::bad_alloc);

        tq::Matrix<double> m = counting_matrix(2, 2);
        EXPECT_THROW(m.resize(shape.rows, shape.cols), std::bad_alloc);
        expect_counting(m, 2, 2);
    }
}
