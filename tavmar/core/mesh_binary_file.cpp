#include <tavmar/core/mesh_binary_file.h>

#include <cstdio>
#include <istream>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tq {
namespace internal {

ReplacingFileWriter::ReplacingFileWriter(const std::string &target) : target_(target) {
    std::vector<char> name(target.begin(), target.end());
    const std::string suffix = ".XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return;
    // mkstemp makes the file private; give it the permissions a plain new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    (void)::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp_name_ = name.data();
    out_.open(temp_name_, std::ios::binary | std::ios::trunc);
    if (!out_.is_open())
        std::remove(temp_name_.c_str());
}

ReplacingFileWriter::~ReplacingFileWriter() {
    if (out_.is_open())
        out_.close();
    if (!committed_ && !temp_name_.empty())
        std::remove(temp_name_.c_str());
}

bool ReplacingFileWriter::commit() {
    if (!out_.is_open())
        return false;
    out_.flush();
    bool ok = out_.good();
    out_.close();
    ok = ok && !out_.fail();
    if (ok && std::rename(temp_name_.c_str(), target_.c_str()) == 0) {
        committed_ = true;
        return true;
    }
    return false;
}

std::int64_t remaining_bytes(std::istream &in) {
    if (!in)
        return -1;
    const std::istream::pos_type here = in.tellg();
    if (here == std::istream::pos_type(-1))
        return -1;
    in.seekg(0, std::ios::end);
    const std::istream::pos_type end = in.tellg();
    in.seekg(here);
    if (end == std::istream::pos_type(-1) || !in)
        return -1;
    return static_cast<std::int64_t>(end - here);
}

} // namespace internal
} // namespace tq
