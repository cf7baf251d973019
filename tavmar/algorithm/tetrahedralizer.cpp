/*
 * Runs a tetrahedralisation in a child process and copies the result into the caller's tetgenio.
 * Input without volume is refused first; then the helper is located, the points go to it through
 * an unlinked temporary file and its reply comes back through a pipe. The request is a 32-bit
 * point count followed by the raw coordinates. The reply is two ints, status and tetrahedron
 * count, followed on success by four corner indices and then four neighbour indices per
 * tetrahedron. Both programs must agree on this layout. Failures end as std::runtime_error, with
 * most texts chosen by status code.
 */
#include <tavmar/algorithm/tetrahedralizer.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tetrahedralize_pipe.h"

// The packaged library is built as a library: failures throw an int instead of ending the process.
#define TETLIBRARY
#include <tetgen.h>

namespace tq {
namespace internal {

namespace {

using tq::tetrahedralize_pipe::read_all;
using tq::tetrahedralize_pipe::write_all;

// These values are also cases of tetgen_failure_message, so a status can be handed to it
// unchanged.
const int input_error = 10;
const int internal_error = 2;
const int out_of_memory = 1;
const int foreign_vertex = -1; // helper status: a vertex that is no input point
const char helper_name[] = "tav_tetrahedralize";

// The packaged tetrahedraliser aborts or crashes on point sets without volume instead of reporting
// them, so these are refused first: fewer than 4 points, a non-finite coordinate, all points coplanar.
bool has_volume(const double *p, int n) {
    if (n < 4)
        return false;
    // This check has to come first: NaN fails every > comparison but is != 0.0, so it could pass
    // the orientation test below as volume.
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
    // Index of the point farthest from point 0. It stays 0 when no squared distance is above zero,
    // as when all points coincide.
    int far = 0;
    for (int i = 1; i < n; ++i) {
        if (dist2(0, i) > dist2(0, far))
            far = i;
    }
    if (far == 0)
        return false;
    const double *a = p;
    const double *b = p + 3 * far;
    // Index of the point spanning the largest triangle with a and b, compared by squared cross
    // product; 0 means all are collinear. For (0,0,0), (1,0,0), (0,2,0), (0,0,1), far is 2; points
    // 1 and 3 both give 4, and the strict comparison keeps wide at 1.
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
    // One point off the plane proves volume. The points at far and wide need no skipping, since a
    // repeated corner gives exactly zero.
    for (int i = 1; i < n; ++i) {
        if (orient3d(pa, pb, pc, const_cast<double *>(p + 3 * i)) != 0.0)
            return true;
    }
    return false;
}

bool is_program(const std::string &path) {
    return ::access(path.c_str(), X_OK) == 0;
}

// "/opt/lib/x.so" gives "/opt/lib" and a bare "x.so" gives ".". "/x.so" gives an empty string,
// which still works because the callers append "/" before the file name.
std::string folder_of(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The helper program beside this library, else beside the running program; empty when neither has it.
std::string helper_path() {
    Dl_info info;
    // The address of a function defined here makes dladdr report the binary that contains this
    // code.
    if (::dladdr(reinterpret_cast<void *>(&tetrahedralize_points), &info) != 0 && info.dli_fname) {
        const std::string beside_library = folder_of(info.dli_fname) + "/" + helper_name;
        if (is_program(beside_library))
            return beside_library;
    }
    char exe[4096];
    // readlink adds no terminating null, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (length > 0) {
        const std::string beside_program = folder_of(std::string(exe, static_cast<std::size_t>(length))) + "/" +
                                           helper_name;
        if (is_program(beside_program))
            return beside_program;
    }
    return std::string();
}

// Sole owner of one descriptor, with a negative value for none. Copying is disabled because two
// owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd_; }
    // Hands the descriptor to the caller without closing it; the destructor then has nothing to
    // do.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::runtime_error start_failure(const std::string &why) {
    return std::runtime_error("Cannot start the tetrahedralisation: " + why + "\n");
}

// The points in the helper's input form, in an unnamed temporary file read from its start.
int write_input(const tetgenio &in) {
    // An empty TMPDIR counts as unset.
    const char *tmp = std::getenv("TMPDIR");
    std::string name = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/tav_tetrahedralize.XXXXXX";
    // mkostemp overwrites the X characters in place, so it needs the string's own buffer, and the
    // unlink below uses the resulting name. Once unlinked, the file lasts only as long as a
    // descriptor to it is open.
    FileDescriptor fd(::mkostemp(&name[0], O_CLOEXEC));
    if (fd.get() < 0)
        throw start_failure(std::strerror(errno));
    ::unlink(name.c_str());
    const std::int32_t count = in.numberofpoints;
    // The rewind is essential: a duplicated descriptor shares its file offset, so the helper would
    // otherwise start reading at the end and find nothing.
    if (!write_all(fd.get(), &count, sizeof(count)) ||
        !write_all(fd.get(), in.pointlist, sizeof(REAL) * 3 * static_cast<std::size_t>(count)) ||
        ::lseek(fd.get(), 0, SEEK_SET) != 0)
        throw start_failure(std::strerror(errno));
    return fd.release();
}

// Starts the helper with `input` as its standard input and the write end of a pipe as its standard output
// (error output discarded, usual signal dispositions); returns its id and sets `output` to the read end.
pid_t start_helper(const std::string &program, int input, FileDescriptor &output) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw start_failure(std::strerror(errno));
    output.reset(fds[0]);
    // The parent's copy of the write end closes when this function returns. If it stayed open,
    // reading would not see end of file after the helper died, and receive would block.
    FileDescriptor write_end(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Copies made by dup2 do not carry close-on-exec, so they survive into the helper while the
    // original descriptors close there.
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited through exec. Resetting both lets a crash or a
    // broken pipe end the helper by signal, which receive detects.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Without these flags the mask and the default set stored above are ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string argv0 = program;
    char *argv[] = {&argv0[0], nullptr};
    // The helper starts with an empty environment and inherits no variables from this process.
    char *envp[] = {nullptr};
    pid_t child = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(error) below.
    const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw start_failure(std::strerror(error));
    return child;
}

// Read what the helper sent into out and reap it. Returns the helper's status code, or internal_error
// when it died, failed or sent less than it announced.
int receive(pid_t child, int fd, tetgenio &out) {
    // Starts as a failure, so a short or implausible header leaves internal_error in place.
    int header[2] = {internal_error, 0};
    int status = internal_error;
    // The upper bound keeps 4 * header[1] within int; a count of 2 means 8 ints in each list.
    if (read_all(fd, header, sizeof(header)) && header[1] >= 0 && header[1] <= INT_MAX / 4) {
        status = header[0];
        if (status == 0 && header[1] > 0) {
            const std::size_t count = 4 * static_cast<std::size_t>(header[1]);
            // tetgenio releases its lists with delete[], so they must come from new[]. The
            // pointers are overwritten without being freed, so out must arrive without lists of
            // its own.
            out.tetrahedronlist = new int[count];
            out.neighborlist = new int[count];
            out.numberoftetrahedra = header[1];
            if (!read_all(fd, out.tetrahedronlist, sizeof(int) * count) ||
                !read_all(fd, out.neighborlist, sizeof(int) * count))
                status = internal_error;
        }
    }
    int wait_status = 0;
    // Reaping follows reading because a helper with a large result blocks on a full pipe until it
    // is drained. A wait interrupted by a signal is repeated.
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    // A header reporting success is not enough: the helper must also have exited normally with
    // code 0.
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
        // snprintf cuts the text to the buffer, since %f can print over 300 digits for a huge
        // value.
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
    // Parsed only to check the switches and to obtain the tolerance quoted in messages; the
    // request to the helper carries points alone.
    tetgenbehavior behavior;
    char switches[] = "Qn";
    if (!behavior.parse_commandline(switches) || !has_volume(in.pointlist, in.numberofpoints))
        throw std::runtime_error(tetgen_failure_message(input_error, behavior.epsilon));

    const std::string program = helper_path();
    if (program.empty())
        throw start_failure(std::string("the program ") + helper_name + " is not beside the library");
    // With the whole input in a file, this process has nothing left to send while the helper
    // writes, so the two cannot block on each other.
    const FileDescriptor input(write_input(in));
    FileDescriptor output;
    const pid_t child = start_helper(program, input.get(), output);
    int status = internal_error;
    // receive can throw when allocating the lists. The read end is closed before waiting, because
    // a helper blocked on a full pipe would otherwise not finish; the wait then leaves no zombie.
    try {
        status = receive(child, output.get(), out);
    } catch (...) {
        output.reset();
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    if (status != 0)
        throw std::runtime_error(tetgen_failure_message(status, behavior.epsilon));
}

} // namespace internal
} // namespace tq
