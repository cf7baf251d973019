/*
 * Splits path names, asks the system about files and folders, and creates, lists, copies and
 * deletes them. The name functions rest on two helpers that find the last separator and the
 * extension dot, both giving npos when there is none. Queries go through stat, which follows
 * symbolic links, whereas deletion and recursive listing check each entry with lstat, so links
 * found below the starting folder are not descended into. Nothing is stored between calls; the
 * process's current folder is the one shared input, read by absolute_path for relative paths. Two
 * internal helpers write to a descriptor and walk path components.
 */
#include <tavmar/util/file_system.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

namespace tq {

namespace file_system {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

std::size_t last_separator(const std::string &path) {
    // The argument is a set of characters, not a sequence, so whichever separator comes last wins:
    // "a/b\c" gives 3.
    return path.find_last_of("/\\");
}

// Position of the extension dot, or npos.
std::size_t extension_dot(const std::string &path) {
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos)
        return std::string::npos;
    // A dot before the last separator belongs to a folder name. In "old.d/readme" the dot is at 3
    // and the separator at 5, so there is no extension.
    const std::size_t separator = last_separator(path);
    if (separator != std::string::npos && dot < separator)
        return std::string::npos;
    return dot;
}

// stat resolves links, so a dangling link fails here just as a missing path does. Read status only
// after a true result.
bool stat_path(const std::string &path, struct stat &status) {
    return ::stat(path.c_str(), &status) == 0;
}

// lstat describes the link itself, so a link to a folder gives false. The deleting and recursive
// functions depend on this to stay inside their tree.
bool is_real_directory(const std::string &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

// ---- path names ----

std::string extension(const std::string &path, bool lower) {
    const std::size_t dot = extension_dot(path);
    if (dot == std::string::npos)
        return std::string();
    // For "name." dot + 1 equals the length, which substr accepts, and the result is empty just as
    // when there is no dot.
    const std::string ext = path.substr(dot + 1);
    return lower ? strings::to_lowercase(ext) : ext;
}

std::string name_less_extension(const std::string &path) {
    const std::size_t dot = extension_dot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string name_less_all_extensions(const std::string &path) {
    const std::size_t separator = last_separator(path);
    // The search starts after the separator so that dots in folder names do not count:
    // "old.d/a.b.c" is searched from 6 and gives "old.d/a".
    const std::size_t dot = path.find('.', separator == std::string::npos ? 0 : separator + 1);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

std::string simple_name(const std::string &path) {
    const std::size_t separator = last_separator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string base_name(const std::string &path) {
    return name_less_extension(simple_name(path));
}

std::string parent_directory(const std::string &path) {
    const std::size_t separator = last_separator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string replace_extension(const std::string &path, const std::string &ext) {
    const std::size_t dot = extension_dot(path);
    // Only the last extension is exchanged: "file.tar.gz" with "zip" gives "file.tar.zip". The dot
    // is added here, so `ext` must come without one.
    return (dot == std::string::npos ? path : path.substr(0, dot)) + "." + ext;
}

std::string path_root(const std::string &path) {
    if (!path.empty() && path[0] == '/')
        return "/";
    // The first character is not checked to be a letter. The result has length 0, 1 or 2, and
    // absolute_path recognises a drive by the 2.
    if (path.size() >= 2 && path[1] == ':')
        return path.substr(0, 2);
    return std::string();
}

bool is_absolute_path(const std::string &path) {
    if (path.empty())
        return false;
    if (path[0] == '/')
        return true;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\')
        return true;
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold for non-ASCII bytes.
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && path[2] == '\\';
}

std::string convert_to_native_style(const std::string &path) {
    return convert_to_unix_style(path);
}

std::string convert_to_windows_style(const std::string &path) {
    std::string result(path);
    for (char &c : result)
        if (c == '/')
            c = '\\';
    return result;
}

std::string convert_to_unix_style(const std::string &path) {
    std::string result(path);
    for (char &c : result)
        if (c == '\\')
            c = '/';
    return result;
}

bool is_native_style(const std::string &path) {
    return path.find('\\') == std::string::npos;
}

char native_path_separator() {
    return '/';
}

// ---- queries ----

bool is_file(const std::string &path) {
    struct stat status {};
    return stat_path(path, status) && S_ISREG(status.st_mode);
}

bool is_directory(const std::string &path) {
    // An empty path equals its own empty root and so counts as a folder. This ends the recursion
    // in create_directory, where the parent of "a" or "/a" is "".
    if (path_root(path) == path)
        return true;
    struct stat status {};
    return stat_path(path, status) && S_ISDIR(status.st_mode);
}

std::string absolute_path(const std::string &path) {
    // Separators are unified first because the split below cuts at '/' alone.
    std::string full = convert_to_unix_style(path);
    // A drive-letter path (C:\data) names no place on this platform; it keeps its root and is only
    // normalised, so that relative_path can tell the roots apart.
    const std::string root = path_root(full);
    const bool drive = root.size() == 2;
    // The root is put back at the end, followed by "/", so "C:data" and "C:/data" both come out as
    // "C:/data".
    if (drive)
        full = full.substr(2);
    else if (full.empty() || full[0] != '/') {
        const std::string cwd = current_working_directory();
        if (cwd.empty()) {
            LOG(WARNING) << "Invalid path: " << path;
            return path;
        }
        full = cwd + "/" + full;
    }
    std::vector<std::string> parts;
    std::vector<std::string> kept;
    strings::split(full, '/', parts, true);
    for (const std::string &part : parts) {
        if (part == ".")
            continue;
        // With nothing left to remove, ".." is dropped, so the path cannot climb above its root:
        // "/a/../../b" becomes "/b".
        if (part == "..") {
            if (!kept.empty())
                kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // For "/a/./b/../c" the kept parts are a and c, which gives "/a/c".
    return (drive ? root : std::string()) + "/" + strings::join(kept, '/');
}

std::string relative_path(const std::string &from, const std::string &to) {
    const std::string from_abs = absolute_path(from);
    const std::string to_abs = absolute_path(to);
    const std::string root = path_root(from_abs);
    if (root != path_root(to_abs)) {
        LOG(WARNING) << "Could not convert to relative path. From=" << from_abs << ", To=" << to_abs
                     << ". Returning 'to' unchanged.";
        return to;
    }
    // The iterators point into from_abs and to_abs, so both strings must stay alive and unmodified
    // until the loops are done.
    internal::PathIterator from_it(from_abs);
    internal::PathIterator to_it(to_abs);
    // Skips the shared leading components. From "/a/b" to "/a/c/d.txt" this passes a; the b left
    // over becomes "../", then "c/d.txt/" is appended.
    while (!from_it.at_end() && !to_it.at_end() && *from_it == *to_it) {
        ++from_it;
        ++to_it;
    }
    // Every absolute path here has the root "/"; a leading "/" would make the result absolute,
    // so none is added.
    std::string result;
    for (; !from_it.at_end(); ++from_it)
        result += "../";
    for (; !to_it.at_end(); ++to_it)
        result += *to_it + "/";
    // Both loops end every component with "/", so the final one is surplus. Equal paths leave the
    // result empty, which back() must not be called on.
    if (!result.empty() && is_separator(result.back()))
        result.pop_back();
    return result;
}

std::streampos file_size(const std::string &path) {
    // Opening at the end makes the read position equal to the size, so no seek is needed.
    std::ifstream input(path, std::ios::binary | std::ios::ate);
    if (!input.is_open())
        return std::streampos(-1);
    return input.tellg();
}

std::int64_t time_stamp(const std::string &path) {
    struct stat status {};
    if (!stat_path(path, status))
        return 0;
    return static_cast<std::int64_t>(status.st_mtime);
}

std::string time_string(const std::string &path) {
    const std::int64_t stamp = time_stamp(path);
    // Zero is the value time_stamp returns on failure, so it is never formatted as a date.
    if (stamp == 0)
        return "Unknown. Error occurred.";
    const std::time_t t = static_cast<std::time_t>(stamp);
    std::tm tm{};
    char buffer[64];
    // The _r variants write into local storage instead of a shared static buffer, so concurrent
    // calls do not disturb each other. asctime_r requires room for at least 26 characters.
    if (localtime_r(&t, &tm) == nullptr || asctime_r(&tm, buffer) == nullptr)
        return "Unknown. Error occurred.";
    std::string text(buffer);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

bool file_contains_string(const std::string &path, const std::string &text) {
    std::ifstream input(path);
    if (!input.is_open())
        return false;
    std::string line;
    while (true) {
        std::getline(input, line);
        // The line is tested before the stream state. An empty file fails on its first getline,
        // yet an empty text must still be found in it. Since getline strips the line feed, a text
        // containing one never matches.
        if (line.size() >= text.size() && (text.empty() || line.find(text) != std::string::npos))
            return true;
        if (input.fail())
            return false;
    }
}

// ---- folders and files ----

std::string executable() {
    std::vector<char> buffer(256);
    while (true) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return current_working_directory();
        // readlink cuts a long target silently and adds no terminator. A result that fills the
        // buffer may therefore be cut: 256 bytes in a buffer of 256 leads to another try with 512.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string executable_directory() {
    return parent_directory(executable());
}

std::string current_working_directory() {
    std::vector<char> buffer(1024);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means that the buffer is too small, so it is doubled and the call repeated. Other
        // errors, such as a current folder that has been removed, would not go away by retrying.
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
}

bool set_current_working_directory(const std::string &path) {
    return ::chdir(path.c_str()) == 0;
}

std::string home_directory() {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored and the search goes on with the home folder.
    if (config != nullptr && config[0] == '/')
        return config;
    std::string home;
    const char *home_env = std::getenv("HOME");
    if (home_env != nullptr && home_env[0] != '\0') {
        home = home_env;
    } else {
        struct passwd entry {};
        struct passwd *result = nullptr;
        std::vector<char> buffer(16384);
        // getpwuid_r returns 0 with a null result when the user has no entry, so both are checked.
        // pw_dir points into buffer and is copied to home before buffer goes out of scope.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
            result->pw_dir != nullptr)
            home = result->pw_dir;
    }
    if (home.empty()) {
        LOG(WARNING) << "could not determine home directory";
        return std::string();
    }
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + "/.config";
}

bool create_directory(const std::string &path) {
    if (is_directory(path)) {
        LOG(WARNING) << "Directory already exists: " << path;
        return true;
    }
    // Missing parents are created from the top down: for "a/b/c" with nothing present, the calls
    // nest until the parent is "", then make "a", "a/b" and "a/b/c".
    const std::string parent = parent_directory(path);
    if (!is_directory(parent))
        create_directory(parent);
    // The result of the recursive call is not needed, because mkdir fails as well when the parent
    // is missing. The process's umask narrows the mode 0777.
    if (::mkdir(path.c_str(), 0777) != 0) {
        LOG(WARNING) << "Could not create directory: " << path;
        return false;
    }
    return true;
}

bool delete_file(const std::string &path) {
    return ::unlink(path.c_str()) == 0;
}

bool delete_contents(const std::string &path) {
    if (!is_directory(path))
        return true;
    std::vector<std::string> entries;
    // The names are collected completely before the first removal, so the folder is not being
    // enumerated while it changes.
    get_directory_entries(path, entries);
    for (const std::string &entry : entries) {
        const std::string entry_path = path + "/" + entry;
        if (!is_real_directory(entry_path)) {
            // files and symbolic links alike: a link is removed, never followed
            if (::unlink(entry_path.c_str()) != 0) {
                LOG(WARNING) << "Could not delete file: " << entry_path;
                return false;
            }
        } else {
            // The result can be ignored: anything left behind makes rmdir fail on a folder that is
            // not empty, and the failure is reported there.
            delete_contents(entry_path);
            if (::rmdir(entry_path.c_str()) != 0) {
                LOG(WARNING) << "Could not delete subdirectory: " << entry_path;
                return false;
            }
        }
    }
    return true;
}

bool delete_directory(const std::string &path) {
    if (!is_directory(path))
        return true;
    if (!is_real_directory(path))
        return false; // a symbolic link to a folder: neither followed nor removed
    // As in delete_contents, a partial failure shows up in the rmdir that follows.
    delete_contents(path);
    return ::rmdir(path.c_str()) == 0;
}

bool rename_file(const std::string &from, const std::string &to) {
    if (is_file(to))
        return false;
    // RENAME_NOREPLACE closes the window between the test above and the rename.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS can mean that the file system or kernel does not support the flag, and only
    // then is a plain rename tried. Other errors, such as EEXIST for a target that has appeared
    // meanwhile, are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool copy_file(const std::string &from, const std::string &to) {
    std::ifstream input(from);
    if (!input.is_open()) {
        LOG(WARNING) << "Could not open file: " << from;
        return false;
    }
    std::ofstream output(to, std::ios::trunc);
    if (!output.is_open()) {
        LOG(WARNING) << "Could not open file: " << to;
        return false;
    }
    std::string line;
    while (input.good()) {
        std::getline(input, line);
        output << line << "\n";
        if (!input.good())
            break;
    }
    return true;
}

void read_file_to_string(const std::string &path, std::string &content) {
    std::ifstream input(path, std::ios::binary | std::ios::ate);
    if (!input.is_open()) {
        LOG(WARNING) << "Could not open file: " << path;
        return;
    }
    const std::streamoff size = input.tellg();
    input.seekg(0, std::ios::beg);
    // Replaces the old content. A failed tellg gives -1, which must not be converted to an
    // unsigned size, so it becomes 0.
    content.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!content.empty())
        input.read(&content[0], static_cast<std::streamsize>(content.size()));
}

void write_string_to_file(const std::string &content, const std::string &path) {
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    if (!output.is_open()) {
        LOG(WARNING) << "Could not open file: " << path;
        return;
    }
    output.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void get_directory_entries(const std::string &path, std::vector<std::string> &entries) {
    if (!is_directory(path)) {
        LOG(WARNING) << "Directory does not exist: " << path;
        return;
    }
    // An empty path passes the is_directory test above, but opendir needs a real name, hence ".".
    DIR *dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        // The name is copied because the next readdir call may overwrite the entry.
        const std::string name(entry->d_name);
        if (name != "." && name != "..")
            entries.push_back(name);
    }
    ::closedir(dir);
}

void get_directory_entries(const std::string &path, std::vector<std::string> &entries, bool recursive) {
    get_directory_entries(path, entries);
    if (!recursive)
        return;
    // `entries` serves as both result and work queue: names appended below are visited later by
    // the same loop, which gives the breadth-first order. Use the index rather than iterators,
    // since push_back may reallocate. The loop starts at 0, so it expects the list to hold only
    // names relative to `path`.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string full = path + "/" + entries[i];
        if (!is_real_directory(full))
            continue; // a symbolic link to a folder is listed, not descended into (no cycles)
        std::vector<std::string> children;
        get_directory_entries(full, children);
        for (const std::string &child : children)
            entries.push_back(entries[i] + "/" + child);
    }
}

void get_files(const std::string &path, std::vector<std::string> &files, bool recursive) {
    std::vector<std::string> entries;
    get_directory_entries(path, entries, recursive);
    // is_file follows links, so a link to a regular file is included.
    for (const std::string &entry : entries)
        if (is_file(path + "/" + entry))
            files.push_back(entry);
}

void get_sub_directories(const std::string &path, std::vector<std::string> &dirs, bool recursive) {
    std::vector<std::string> entries;
    get_directory_entries(path, entries, recursive);
    for (const std::string &entry : entries) {
        const std::string full = path + "/" + entry;
        // A link to a folder passes this test and is listed, although the recursion did not enter
        // it.
        if (is_directory(full))
            dirs.push_back(full);
    }
}

namespace internal {

bool write_all(int fd, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may accept only part of the text. With 10 bytes to send and 4 accepted, the next
        // call starts at byte 4 with 6 left.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Places the iterator on the first component. For "/a//b/" it covers positions 1 to 2, then 4 to 5
// after one increment, and is at the end after the next; the trailing separator yields no empty
// component.
PathIterator::PathIterator(const std::string &path) : path_end_(path.end()), start_(path.begin()), end_(path.begin()) {
    start_ = skipSeparators(start_);
    end_ = next(start_);
}

std::string PathIterator::operator*() const {
    return at_end() ? std::string() : std::string(start_, end_);
}

PathIterator &PathIterator::operator++() {
    if (start_ == path_end_)
        return *this;
    start_ = skipSeparators(end_);
    // At the end end_ keeps its old position, so the range is no longer meaningful; operator*
    // therefore tests at_end() first.
    if (start_ != path_end_)
        end_ = next(start_);
    return *this;
}

std::string::const_iterator PathIterator::next(std::string::const_iterator position) const {
    while (position != path_end_ && !is_separator(*position))
        ++position;
    return position;
}

std::string::const_iterator PathIterator::skipSeparators(std::string::const_iterator position) const {
    while (position != path_end_ && is_separator(*position))
        ++position;
    return position;
}

} // namespace internal

} // namespace file_system

} // namespace tq
