#ifndef TAVMAR_UTIL_FILE_SYSTEM_H
#define TAVMAR_UTIL_FILE_SYSTEM_H

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// Paths and the file system. In every function that takes a path name apart, both "/" and "\" are
// separators. The native separator is "/" (Linux). Functions that join a folder and a name insert "/".
// No path-length limit. Failures are reported by the result (false, an empty string, an unchanged
// input) plus a warning in the shared log; nothing throws. No state; any thread.
namespace file_system {

// ---- path names (text only; the file system is not consulted) ----

// The text after the extension dot (the last "." after the last separator), lower-cased when `lower`.
// "dir/file.tar.gz" -> "gz"; "old.d/readme" -> ""; ".hidden" -> "hidden".
TAV_UTIL_EXPORT std::string extension(const std::string &path, bool lower = true);
// The path up to the extension dot: "dir/file.tar.gz" -> "dir/file.tar"; "dir/.hidden" -> "dir/".
TAV_UTIL_EXPORT std::string name_less_extension(const std::string &path);
// The path up to the first "." after the last separator: "dir/file.tar.gz" -> "dir/file".
TAV_UTIL_EXPORT std::string name_less_all_extensions(const std::string &path);
// The text after the last separator: "dir/file.tar.gz" -> "file.tar.gz"; "dir/sub/" -> "".
TAV_UTIL_EXPORT std::string simple_name(const std::string &path);
// name_less_extension(simple_name(path)): "dir/file.tar.gz" -> "file.tar"; ".hidden" -> "".
TAV_UTIL_EXPORT std::string base_name(const std::string &path);
// The text before the last separator: "dir/file" -> "dir"; "dir/sub/" -> "dir/sub"; "/a" -> "".
TAV_UTIL_EXPORT std::string parent_directory(const std::string &path);
// `ext` without a dot replaces the extension (or is appended): "name" -> "name.ply".
TAV_UTIL_EXPORT std::string replace_extension(const std::string &path, const std::string &ext);
// "/" for a path starting with "/"; the first two characters when the second is ":"; else "".
TAV_UTIL_EXPORT std::string path_root(const std::string &path);
// Starts with "/", with two backslashes, or with a letter, ":" and a backslash.
TAV_UTIL_EXPORT bool is_absolute_path(const std::string &path);
// Every "\" replaced by "/" (the native style on Linux).
TAV_UTIL_EXPORT std::string convert_to_native_style(const std::string &path);
// Every "/" replaced by "\".
TAV_UTIL_EXPORT std::string convert_to_windows_style(const std::string &path);
// Every "\" replaced by "/".
TAV_UTIL_EXPORT std::string convert_to_unix_style(const std::string &path);
// True when the path holds no non-native separator ("\"); true for an empty path.
TAV_UTIL_EXPORT bool is_native_style(const std::string &path);
// '/'.
TAV_UTIL_EXPORT char native_path_separator();

// ---- queries ----

// The path's status (following symbolic links) marks a regular file.
TAV_UTIL_EXPORT bool is_file(const std::string &path);
// True without asking the file system when path_root(path) is the whole path ("", "/", "C:");
// else the status (following symbolic links) marks a folder.
TAV_UTIL_EXPORT bool is_directory(const std::string &path);
// The full path resolved against the current folder, "." and ".." removed lexically (symbolic links
// are not resolved; the path need not exist). On failure a warning and the path unchanged.
TAV_UTIL_EXPORT std::string absolute_path(const std::string &path);
// The path of `to` relative to the folder `from` ("../c/d.txt"); `to` unchanged with a warning when
// their roots differ; "" for equal paths.
TAV_UTIL_EXPORT std::string relative_path(const std::string &from, const std::string &to);
// Size in bytes; -1 when the file cannot be opened.
TAV_UTIL_EXPORT std::streampos file_size(const std::string &path);
// Last modification in seconds since 1970-01-01 UTC; 0 when the status cannot be read.
TAV_UTIL_EXPORT std::int64_t time_stamp(const std::string &path);
// Last modification in local time, asctime layout without newline; "Unknown. Error occurred." on failure.
TAV_UTIL_EXPORT std::string time_string(const std::string &path);
// True when some single line of the file contains `text` (exact); an empty text is found in every
// file that opens; false when the file cannot be opened.
TAV_UTIL_EXPORT bool file_contains_string(const std::string &path, const std::string &text);

// ---- folders and files ----

// The full path of the running program (from /proc/self/exe); the current folder when unknown.
TAV_UTIL_EXPORT std::string executable();
// parent_directory(executable()).
TAV_UTIL_EXPORT std::string executable_directory();
// The process's current folder; "" when it cannot be read.
TAV_UTIL_EXPORT std::string current_working_directory();
// True on success.
TAV_UTIL_EXPORT bool set_current_working_directory(const std::string &path);
// The user's application-data folder: $XDG_CONFIG_HOME when set and absolute, else $HOME/.config
// (the home folder from the password database when $HOME is unset). On failure a warning
// "could not determine home directory" and "".
TAV_UTIL_EXPORT std::string home_directory();
// Creates the folder and any missing parents; true when it exists afterwards (a warning when it
// already existed).
TAV_UTIL_EXPORT bool create_directory(const std::string &path);
// Removes the file (or symbolic link); true on success; no message.
TAV_UTIL_EXPORT bool delete_file(const std::string &path);
// Empties the folder. Entries are examined with lstat: a symbolic link (to a folder or not) is
// removed as a link and never followed, so nothing outside the tree is touched. Stops at the first
// entry that cannot be removed (warning, false). True when `path` is not a folder.
TAV_UTIL_EXPORT bool delete_contents(const std::string &path);
// delete_contents, then removes the folder. True when `path` is not a folder. A symbolic link to a
// folder is neither followed nor removed (false).
TAV_UTIL_EXPORT bool delete_directory(const std::string &path);
// Renames; never overwrites an existing file (false, no message).
TAV_UTIL_EXPORT bool rename_file(const std::string &from, const std::string &to);
// Text copy line by line; every line read is written with a newline. False (warning) when either
// file cannot be opened.
TAV_UTIL_EXPORT bool copy_file(const std::string &from, const std::string &to);
// The file's bytes into `content`; on failure a warning and `content` unchanged.
TAV_UTIL_EXPORT void read_file_to_string(const std::string &path, std::string &content);
// Writes all bytes of `content` (truncating); on failure a warning.
TAV_UTIL_EXPORT void write_string_to_file(const std::string &content, const std::string &path);
// Appends the bare names of the folder's entries ("." and ".." skipped, enumeration order; not
// cleared first). Warning when `path` is not a folder.
TAV_UTIL_EXPORT void get_directory_entries(const std::string &path, std::vector<std::string> &entries);
// As above; when `recursive`, a breadth-first listing of the tree with names relative to `path`
// ("sub", later "sub/inner"). Symbolic links to folders are listed but not descended into.
TAV_UTIL_EXPORT void get_directory_entries(const std::string &path, std::vector<std::string> &entries, bool recursive);
// Appends the entries (relative to `path`) that are regular files.
TAV_UTIL_EXPORT void get_files(const std::string &path, std::vector<std::string> &files, bool recursive = false);
// Appends path + "/" + entry for every entry that is a folder.
TAV_UTIL_EXPORT void get_sub_directories(const std::string &path, std::vector<std::string> &dirs,
                                         bool recursive = false);

namespace internal {

// Writes the whole text to a file descriptor, resuming after interrupted calls; false on any failure.
TAV_UTIL_EXPORT bool write_all(int fd, const std::string &text);

// Walks the components of a path (maximal runs of non-separators). Holds positions into the string it
// was built on, which must outlive it.
class TAV_UTIL_EXPORT PathIterator {
public:
    explicit PathIterator(const std::string &path);
    // The current component; "" at the end.
    std::string operator*() const;
    PathIterator &operator++();
    bool at_end() const { return start_ == path_end_; }

protected:
    std::string::const_iterator next(std::string::const_iterator position) const;
    std::string::const_iterator skipSeparators(std::string::const_iterator position) const;

private:
    std::string::const_iterator path_end_;
    std::string::const_iterator start_;
    std::string::const_iterator end_;
};

} // namespace internal

} // namespace file_system

} // namespace tq

#endif
