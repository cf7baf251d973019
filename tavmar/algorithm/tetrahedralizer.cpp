#include <tavmar/algorithm/tetrahedralizer.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// The packaged library is built as a library: failures throw an int instead of ending the process.
#define TETLIBRARY
#include <tetgen.h>

namespace tq {
namespace internal {

namespace {

const int input_error = 10;
const int internal_error = 2;
const int out_of_memory = 1;
const int foreign_vertex = -1; // child status: a vertex that is no input point

// The packaged tetrahedraliser aborts or crashes on point sets without volume instead of reporting
// them, so these are refused first: fewer than 4 points, a non-finite coordinate, all points coplanar.
bool has_volume(const double *p, int n) {
    if (n < 4)
        return false;
    for (long i = 0; i < 3L * n; ++i) {
        if (!std::isfinite(p[i]))
            return false;
    }
    const auto dist2 = [p](int a, int b) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k)
            sum += (p[3 * a + k] - p[3 * b + k]) * (p[3 * a + k] - p[3 * b + k]);
        return sum;
    };
    int far = 0;
    for (int i = 1; i < n; ++i) {
        if (dist2(0, i) > dist2(0, far))
            far = i;
    }
    if (far == 0)
        return false;
    const double *a = p;
    const double *b = p + 3 * far;
    int wide = 0;
    double wide_area2 = 0.0;
    for (int i = 1; i < n; ++i) {
        const double *c = p + 3 * i;
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
        const double area2 = x * x + y * y + z * z;
        if (area2 > wide_area2) {
            wide_area2 = area2;
            wide = i;
        }
    }
    if (wide == 0)
        return false;
    // Exact orientation; the static filter is off, so the extents passed here do not matter.
    exactinit(0, 0, 1, 1.0, 1.0, 1.0);
    double *pa = const_cast<double *>(a);
    double *pb = const_cast<double *>(b);
    double *pc = const_cast<double *>(p + 3 * wide);
    for (int i = 1; i < n; ++i) {
        if (orient3d(pa, pb, pc, const_cast<double *>(p + 3 * i)) != 0.0)
            return true;
    }
    return false;
}

struct CoordinateKey {
    double x, y, z;
    bool operator==(const CoordinateKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CoordinateHash {
    std::size_t operator()(const CoordinateKey &k) const {
        const auto bits = [](double v) {
            std::uint64_t b = 0;
            v = (v == 0.0) ? 0.0 : v;
            std::memcpy(&b, &v, sizeof(b));
            return b;
        };
        std::uint64_t h = bits(k.x);
        h = h * 0x9e3779b97f4a7c15ULL ^ bits(k.y);
        h = h * 0x9e3779b97f4a7c15ULL ^ bits(k.z);
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// The tetrahedraliser drops coincident points and renumbers the rest; this maps its output vertex
// numbers back to input indices (the lowest of coincident points) in the tetrahedron list.
bool restore_input_indices(const tetgenio &in, tetgenio &out) {
    const int n = in.numberofpoints;
    if (out.numberofpoints == n &&
        std::memcmp(in.pointlist, out.pointlist, sizeof(double) * 3 * static_cast<std::size_t>(n)) == 0)
        return true;
    std::unordered_map<CoordinateKey, int, CoordinateHash> first_index;
    first_index.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double *q = in.pointlist + 3 * i;
        first_index.emplace(CoordinateKey{q[0], q[1], q[2]}, i);
    }
    std::vector<int> to_input(static_cast<std::size_t>(out.numberofpoints), -1);
    for (int i = 0; i < out.numberofpoints; ++i) {
        const double *q = out.pointlist + 3 * i;
        const auto found = first_index.find(CoordinateKey{q[0], q[1], q[2]});
        if (found == first_index.end())
            return false;
        to_input[i] = found->second;
    }
    const long corner_count = 4L * out.numberoftetrahedra;
    for (long i = 0; i < corner_count; ++i)
        out.tetrahedronlist[i] = to_input[out.tetrahedronlist[i]];
    return true;
}

bool write_all(int fd, const void *data, std::size_t size) {
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool read_all(int fd, void *data, std::size_t size) {
    char *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Child side: tetrahedralise, then send status, tetrahedron count, corners and neighbours. Never returns.
[[noreturn]] void run_child(tetgenbehavior &behavior, tetgenio &in, tetgenio &out, int fd) {
    // Default dispositions: a crash here is reported to the parent, not as a crash of the application.
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, SIG_DFL);
    int header[2] = {0, 0};
    try {
        tetrahedralize(&behavior, &in, &out);
        if (!restore_input_indices(in, out))
            header[0] = foreign_vertex;
    } catch (int code) {
        header[0] = code;
    } catch (const std::bad_alloc &) {
        header[0] = out_of_memory;
    }
    if (header[0] == 0)
        header[1] = out.numberoftetrahedra;
    const std::size_t bytes = sizeof(int) * 4 * static_cast<std::size_t>(header[1]);
    const bool sent =
        write_all(fd, header, sizeof(header)) &&
        (header[1] == 0 || (write_all(fd, out.tetrahedronlist, bytes) && write_all(fd, out.neighborlist, bytes)));
    ::_exit(sent ? 0 : 1);
}

// Parent side: read what the child sent into out and reap the child. Returns the child's status code,
// or internal_error when the child died or sent less than it announced.
int receive(pid_t child, int fd, tetgenio &out) {
    int header[2] = {internal_error, 0};
    int status = internal_error;
    if (read_all(fd, header, sizeof(header)) && header[1] >= 0 && header[1] <= INT_MAX / 4) {
        status = header[0];
        if (status == 0 && header[1] > 0) {
            const std::size_t count = 4 * static_cast<std::size_t>(header[1]);
            out.tetrahedronlist = new int[count];
            out.neighborlist = new int[count];
            out.numberoftetrahedra = header[1];
            if (!read_all(fd, out.tetrahedronlist, sizeof(int) * count) ||
                !read_all(fd, out.neighborlist, sizeof(int) * count))
                status = internal_error;
        }
    }
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(wait_status) || WEXITSTATUS(wait_status) != 0)
        status = internal_error;
    return status;
}

} // namespace

std::string tetgen_failure_message(int code, double tolerance) {
    switch (code) {
    case 1:
        return "Error:  Out of memory.\n";
    case 2:
        return "Please report this bug to the author of TetGen. Include\n"
               "  the message above, your input data set, and the exact\n"
               "  command line you used to run this program, thank you.\n";
    case 3:
        return "The input surface mesh contain self-intersections. Program stopped.\n";
    case 4: {
        char hint[128];
        std::snprintf(hint, sizeof(hint), "%f", tolerance);
        return std::string("A very small input feature size was detected. Program stopped.\n") +
               "Hint: use -T option to set a smaller tolerance. Current is " + hint + "\n";
    }
    case 5:
        return "Two very close input facets were detected. Program stopped.\n"
               "Hint: use -Y option to avoid adding Steiner points in boundary.\n";
    case 10:
        return "An input error was detected. Program stopped.\n";
    case 200:
        return "Boundary contains Steiner points (-YY option). Program stopped.\n";
    case foreign_vertex:
        return "The tetrahedralisation holds a vertex that is not an input point.\n";
    default:
        return "";
    }
}

void tetrahedralize_points(tetgenio &in, tetgenio &out) {
    tetgenbehavior behavior;
    char switches[] = "Qn";
    if (!behavior.parse_commandline(switches) || !has_volume(in.pointlist, in.numberofpoints))
        throw std::runtime_error(tetgen_failure_message(input_error, behavior.epsilon));

    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error(std::string("Cannot start the tetrahedralisation: ") + std::strerror(errno) + "\n");
    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(std::string("Cannot start the tetrahedralisation: ") + std::strerror(error) + "\n");
    }
    if (child == 0) {
        ::close(fds[0]);
        run_child(behavior, in, out, fds[1]);
    }
    ::close(fds[1]);
    int status = internal_error;
    try {
        status = receive(child, fds[0], out);
    } catch (...) {
        ::close(fds[0]);
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    ::close(fds[0]);
    if (status != 0)
        throw std::runtime_error(tetgen_failure_message(status, behavior.epsilon));
}

} // namespace internal
} // namespace tq
