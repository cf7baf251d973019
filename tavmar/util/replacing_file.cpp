#include <tavmar/util/replacing_file.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tq {

namespace {

constexpr int kMaxLinkDepth = 40;

std::string system_error(const std::string &what) {
    return what + ": " + std::strerror(errno);
}

std::string parent_of(const std::string &path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a save to `path` replaces: `path` itself, or the end of its chain of symbolic links
// (relative links resolved against the folder of the link). False on a loop or an unreadable link.
bool resolve_links(const std::string &path, std::string &resolved, std::string &error) {
    resolved = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat status {};
        if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;
        std::string link(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
        const ssize_t length = ::readlink(resolved.c_str(), &link[0], link.size());
        if (length < 0) {
            error = system_error("cannot read the link " + resolved);
            return false;
        }
        link.resize(static_cast<std::size_t>(length));
        resolved = !link.empty() && link[0] == '/' ? link : parent_of(resolved) + "/" + link;
    }
    error = "too many levels of symbolic links: " + path;
    return false;
}

// Creates a new file beside `target` under a name no other file has (O_EXCL); its descriptor, or -1.
int create_beside(const std::string &target, mode_t mode, std::string &name) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::string folder = parent_of(target);
    const std::size_t slash = target.find_last_of('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof(suffix), ".%016llx", static_cast<unsigned long long>(random()));
        name = folder + "/." + base + suffix + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

ReplacingFile::ReplacingFile(const std::string &target, bool binary) {
    if (!resolve_links(target, target_, error_))
        return;
    struct stat status {};
    const bool exists = ::stat(target_.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        error_ = "not a regular file: " + target_;
        return;
    }
    if (exists && ((status.st_mode & 0222) == 0 || ::access(target_.c_str(), W_OK) != 0)) {
        error_ = "the file may not be written: " + target_;
        return;
    }
    // A new file gets 0666 less the umask from the kernel; an existing one keeps its bits.
    const int fd = create_beside(target_, exists ? (status.st_mode & 07777) : 0666, temporary_);
    if (fd < 0) {
        error_ = system_error("cannot create a file beside " + target_);
        temporary_.clear();
        return;
    }
    if (exists) {
        if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
            // Only the owner's group or root may keep another owner; the bits are kept either way.
        }
        (void)::fchmod(fd, status.st_mode & 07777);
    }
    ::close(fd);
    stream_.imbue(std::locale::classic());
    stream_.open(temporary_,
                 binary ? std::ios::out | std::ios::binary | std::ios::trunc : std::ios::out | std::ios::trunc);
    if (!stream_.is_open()) {
        error_ = system_error("cannot open " + temporary_);
        discard();
    }
}

ReplacingFile::~ReplacingFile() {
    if (!committed_)
        discard();
}

bool ReplacingFile::write(const void *data, std::size_t size) {
    stream_.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    return stream_.good();
}

void ReplacingFile::discard() {
    if (stream_.is_open())
        stream_.close();
    if (!temporary_.empty())
        std::remove(temporary_.c_str());
    temporary_.clear();
}

bool ReplacingFile::commit() {
    if (!stream_.is_open() || committed_)
        return false;
    stream_.flush();
    bool ok = stream_.good();
    stream_.close();
    ok = ok && !stream_.fail();
    if (!ok) {
        error_ = "writing " + target_ + " failed (disk full?)";
        discard();
        return false;
    }
    // The data reaches the disk before the name does, so a crash leaves the old file or the new one.
    const int fd = ::open(temporary_.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        error_ = system_error("cannot sync " + target_);
        discard();
        return false;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = system_error("cannot replace " + target_);
        discard();
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace tq
