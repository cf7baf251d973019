#include "wind/wind_field.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <locale>
#include <memory>
#include <sstream>

#include <tavmar/util/file_system.h>

namespace tq {

namespace {

// Characters of a line that are read; the rest of a longer line is skipped unread into memory.
constexpr std::size_t kMaxLineLength = 4096;
// A velocity component above this is not wind; it would also overflow the float sums.
constexpr double kMaxSpeed = 1000.0;
// Local coordinates beyond this do not fit a float; no grid reaches them.
constexpr double kMaxCoordinate = 1.0e30;

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Lines of a file, each cut to at most kMaxLineLength characters, read in blocks.
class LineReader {
public:
    explicit LineReader(std::FILE *file) : file_(file) {}

    // False at the end of the file.
    bool next(std::string &line) {
        line.clear();
        bool any = false;
        for (;;) {
            if (position_ == filled_) {
                filled_ = std::fread(block_, 1, sizeof(block_), file_);
                position_ = 0;
                if (filled_ == 0)
                    return any;
            }
            any = true;
            const char *start = block_ + position_;
            const std::size_t available = filled_ - position_;
            const char *end = static_cast<const char *>(std::memchr(start, '\n', available));
            const std::size_t length = end ? static_cast<std::size_t>(end - start) : available;
            if (line.size() < kMaxLineLength)
                line.append(start, std::min(length, kMaxLineLength - line.size()));
            position_ += end ? length + 1 : length;
            if (end)
                return true;
        }
    }

private:
    std::FILE *file_;
    char block_[65536];
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

bool finiteSample(const double (&values)[6]) {
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(values[i]))
            return false;
    for (int i = 3; i < 6; ++i)
        if (std::fabs(values[i]) > kMaxSpeed)
            return false;
    return true;
}

// Fills the empty cells (fourth value 0) by sweeps over the cells, z outermost, then y, then x: an empty
// cell takes u, v, w of the first of its face neighbours, in the order +x, -x, +y, -y, +z, -z, that is
// filled, and its fourth value becomes 1; a cell filled in a sweep counts as filled for the cells after it in
// the same sweep. Sweeps repeat until one fills nothing. Each sweep visits only the cells still empty, in
// cell order.
void fillEmptyCells(std::vector<float> &cells, int nx, int ny, int nz) {
    const std::size_t count = cells.size() / 4;
    std::vector<std::size_t> empty;
    for (std::size_t i = 0; i < count; ++i)
        if (!(cells[i * 4 + 3] > 0.0f))
            empty.push_back(i);

    const long long sx = 1;
    const long long sy = nx;
    const long long sz = static_cast<long long>(nx) * ny;
    std::size_t before = empty.size() + 1;
    while (!empty.empty() && empty.size() < before) {
        before = empty.size();
        std::size_t kept = 0;
        for (const std::size_t i : empty) {
            const long long index = static_cast<long long>(i);
            const int x = static_cast<int>(index % nx);
            const int y = static_cast<int>((index / nx) % ny);
            const int z = static_cast<int>(index / sz);
            const bool inside[6] = {x + 1 < nx, x > 0, y + 1 < ny, y > 0, z + 1 < nz, z > 0};
            const long long offset[6] = {sx, -sx, sy, -sy, sz, -sz};
            bool filled = false;
            for (int k = 0; k < 6 && !filled; ++k) {
                if (!inside[k])
                    continue;
                const std::size_t source = static_cast<std::size_t>(index + offset[k]) * 4;
                if (!(cells[source + 3] > 0.0f))
                    continue;
                std::copy(cells.begin() + static_cast<long long>(source),
                          cells.begin() + static_cast<long long>(source) + 3, cells.begin() + index * 4);
                cells[i * 4 + 3] = 1.0f;
                filled = true;
            }
            if (!filled)
                empty[kept++] = i;
        }
        empty.resize(kept);
    }
}

} // namespace

int WindField::importField(const std::string &path, const Vec3d &translation) {
    // Only a regular file: a device or pipe could feed lines without end.
    if (trees.empty() || !file_system::is_file(path))
        return 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return 0;

    const std::size_t cells =
        static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) * static_cast<std::size_t>(nz);
    std::vector<float> field(cells * 4, 0.0f);
    const int counts[3] = {nx, ny, nz};
    long long samples = 0;

    LineReader reader(file.get());
    std::string line;
    std::istringstream stream;
    stream.imbue(std::locale::classic());
    while (reader.next(line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        stream.clear();
        stream.str(line);
        double values[6];
        if (!(stream >> values[0] >> values[1] >> values[2] >> values[3] >> values[4] >> values[5]))
            continue;
        if (!finiteSample(values))
            continue;
        // The index is found in double and checked against the grid before it becomes an int.
        std::size_t cell = 0;
        std::size_t stride = 1;
        bool inside = true;
        for (int axis = 0; axis < 3; ++axis) {
            const double offset = values[axis] - translation[axis];
            if (!(std::fabs(offset) <= kMaxCoordinate)) {
                inside = false;
                break;
            }
            const float local = static_cast<float>(offset);
            const double index = std::floor((static_cast<double>(local) - boundsMin[axis]) / cellSize);
            if (!(index >= 0.0 && index < counts[axis])) {
                inside = false;
                break;
            }
            cell += static_cast<std::size_t>(index) * stride;
            stride *= static_cast<std::size_t>(counts[axis]);
        }
        if (!inside)
            continue;
        float *const target = &field[cell * 4];
        target[0] += static_cast<float>(values[3]);
        target[1] += static_cast<float>(values[4]);
        target[2] += static_cast<float>(values[5]);
        target[3] += 1.0f;
        ++samples;
    }
    if (samples == 0)
        return 0;

    for (std::size_t i = 0; i < cells; ++i) {
        const float n = field[i * 4 + 3];
        if (n > 0.0f)
            for (int k = 0; k < 3; ++k)
                field[i * 4 + k] /= n;
    }
    fillEmptyCells(field, nx, ny, nz);
    imported.swap(field);
    importDirty = true;
    return static_cast<int>(std::min<long long>(samples, INT_MAX));
}

} // namespace tq
