#ifndef TAVMAR_BASIC_MATRIX_H
#define TAVMAR_BASIC_MATRIX_H

#include <climits>
#include <cstdint>
#include <new>
#include <utility>

namespace tq {

// A dense rows x cols matrix stored as one block, row after row, with one pointer per row:
// element (i, j) is m[i][j]. Elements are default-constructed: a double has no defined value
// until written, a class type gets its default value.
//
// Shapes must have rows >= 0, cols >= 0 and rows * cols within the int range; any other shape,
// like any failed allocation, throws std::bad_alloc. Copies are deep; a moved-from matrix is 0 x 0.
template <class T> class Matrix {
public:
    Matrix(int rows, int cols, const T &value) {
        init(rows, cols);
        for (int i = 0; i < m_size; ++i)
            m_data[i] = value;
    }

    Matrix(const Matrix &other) {
        init(other.rows(), other.cols());
        for (int i = 0; i < m_size; ++i)
            m_data[i] = other.m_data[i];
    }

    Matrix(Matrix &&other) noexcept { swap(other); }

    ~Matrix() { destroy(); }

    // Copy-and-swap: a failed copy leaves this matrix unchanged; self-assignment is harmless.
    Matrix &operator=(const Matrix &other) {
        if (this != &other) {
            Matrix copy(other);
            swap(copy);
        }
        return *this;
    }

    Matrix &operator=(Matrix &&other) noexcept {
        if (this != &other) {
            destroy();
            swap(other);
        }
        return *this;
    }

    // Same shape: nothing changes. Another shape: the old elements are dropped and the new ones
    // are default-constructed (undefined for double). A failed allocation leaves the matrix as it was.
    Matrix &resize(int rows, int cols) {
        if (rows == m_rows && cols == m_cols)
            return *this;
        Matrix other;
        other.init(rows, cols);
        swap(other);
        return *this;
    }

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }

    // Row i; no bounds check.
    T *operator[](int i) { return m_rowPointers[i]; }
    const T *operator[](int i) const { return m_rowPointers[i]; }

    T &operator()(int i, int j) { return m_rowPointers[i][j]; }
    const T &operator()(int i, int j) const { return m_rowPointers[i][j]; }

    // The element block of rows * cols elements, row 0 first; null for an empty matrix.
    T *data() { return m_data; }
    const T *data() const { return m_data; }

private:
    Matrix() = default;

    void swap(Matrix &other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_rowPointers, other.m_rowPointers);
        std::swap(m_rows, other.m_rows);
        std::swap(m_cols, other.m_cols);
        std::swap(m_size, other.m_size);
    }

    // Expects an empty matrix (both arrays null).
    void init(int rows, int cols) {
        const std::int64_t size = static_cast<std::int64_t>(rows) * static_cast<std::int64_t>(cols);
        if (rows < 0 || cols < 0 || size > INT_MAX)
            throw std::bad_alloc();
        T *data = size > 0 ? new T[static_cast<std::size_t>(size)] : nullptr;
        T **row_pointers = nullptr;
        if (rows > 0) {
            try {
                row_pointers = new T *[static_cast<std::size_t>(rows)];
            } catch (...) {
                delete[] data;
                throw;
            }
        }
        for (int i = 0; i < rows; ++i)
            row_pointers[i] = data + static_cast<std::int64_t>(i) * cols;
        m_data = data;
        m_rowPointers = row_pointers;
        m_rows = rows;
        m_cols = cols;
        m_size = static_cast<int>(size);
    }

    void destroy() {
        delete[] m_data;
        delete[] m_rowPointers;
        m_data = nullptr;
        m_rowPointers = nullptr;
        m_rows = 0;
        m_cols = 0;
        m_size = 0;
    }

    T *m_data = nullptr;
    T **m_rowPointers = nullptr;
    int m_rows = 0;
    int m_cols = 0;
    int m_size = 0;
};

} // namespace tq

#endif
