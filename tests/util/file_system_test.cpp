/*
 * Exercises the path, directory and file helpers against a real file system, with each test
 * building its files in a temporary folder. Results are checked three ways: by return value, by
 * reading the disk again, and by counting messages in a CapturingLogger, since several helpers
 * report a failure only through the log. Some tests change the working directory or environment
 * variables, which the whole process shares, so they put the old state back before they end.
 */
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>

#include "util_test_support.h"

namespace fs = tq::file_system;
using tq_test::CapturingLogger;
using tq_test::read_file;
using tq_test::ScopedEnv;
using tq_test::TempDir;
using tq_test::write_file;

namespace {

// Takes its argument by value, so the caller's list keeps its own order. The listing test relies
// on this when it checks the order of entries after having compared them sorted.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST(FileSystem, ExecutableIsTheRunningProgram) {
    const std::string exe = fs::executable();
    EXPECT_TRUE(fs::is_absolute_path(exe));
    EXPECT_TRUE(fs::is_file(exe));
    // Ties the test to the name of the executable it is built into; renaming that program means
    // changing this string.
    EXPECT_EQ(fs::base_name(exe), "test_tav_util");
    EXPECT_EQ(fs::executable_directory(), fs::parent_directory(exe));
}

// Covers the order of choice: an absolute XDG_CONFIG_HOME is used as it stands, otherwise
// ".config" is appended to HOME. A relative XDG_CONFIG_HOME counts as unset, and a slash at the
// end of HOME must not produce a double one.
TEST(FileSystem, HomeDirectoryIsTheApplicationDataFolder) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
        EXPECT_EQ(fs::home_directory(), "/srv/config");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv home("HOME", "/home/tester");
        EXPECT_EQ(fs::home_directory(), "/home/tester/.config");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
        ScopedEnv home("HOME", "/home/tester/");
        EXPECT_EQ(fs::home_directory(), "/home/tester/.config");
    }
}

TEST(FileSystem, CurrentWorkingDirectoryRoundTrip) {
    TempDir dir;
    const std::string before = fs::current_working_directory();
    ASSERT_TRUE(fs::set_current_working_directory(dir.path()));
    EXPECT_EQ(fs::current_working_directory(), dir.path());
    // There is no folder x, so the ".." has to be resolved from the text of the path and not by
    // asking the file system.
    EXPECT_EQ(fs::absolute_path("x/../y.txt"), dir / "y.txt");
    // Going back comes before the failing attempt, so the process does not remain in a folder that
    // is about to go away with dir.
    EXPECT_TRUE(fs::set_current_working_directory(before));
    EXPECT_FALSE(fs::set_current_working_directory(dir / "missing"));
}

TEST(FileSystem, LongPathsHaveNoLengthLimit) {
    TempDir dir;
    std::string path = dir.path();
    // Adds twelve components of 41 characters each with the slash, 492 in all, which passes 260
    // however short the temporary path is. A single name stays at 40 because file systems limit
    // names separately from whole paths.
    for (int i = 0; i < 12; ++i)
        path += "/" + std::string(40, static_cast<char>('a' + i));
    ASSERT_GT(path.size(), 260u);
    ASSERT_TRUE(fs::create_directory(path));
    write_file(path + "/file.txt", "deep");
    EXPECT_TRUE(fs::is_file(path + "/file.txt"));
    EXPECT_EQ(fs::absolute_path(path + "/./file.txt"), path + "/file.txt");
    const std::string before = fs::current_working_directory();
    ASSERT_TRUE(fs::set_current_working_directory(path));
    EXPECT_EQ(fs::current_working_directory(), path);
    fs::set_current_working_directory(before);
}

TEST(FileSystem, CreateDirectoryMakesParentsAndWarnsWhenPresent) {
    TempDir dir;
    EXPECT_TRUE(fs::create_directory(dir / "a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a"));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    CapturingLogger receiver;
    // A folder that is already there is a success with a warning, so callers need not test for it
    // first.
    EXPECT_TRUE(fs::create_directory(dir / "a/b/c"));
    EXPECT_EQ(receiver.count("Directory already exists: " + (dir / "a/b/c")), 1);
    write_file(dir / "file", "x");
    // A regular file stands where a parent folder would be needed, so creation must fail and log
    // the full path that was asked for.
    EXPECT_FALSE(fs::create_directory(dir / "file/sub"));
    EXPECT_EQ(receiver.count("Could not create directory: " + (dir / "file/sub")), 1);
}

TEST(FileSystem, IsFileAndIsDirectory) {
    TempDir dir;
    write_file(dir / "f.txt", "x");
    EXPECT_TRUE(fs::is_file(dir / "f.txt"));
    EXPECT_FALSE(fs::is_directory(dir / "f.txt"));
    EXPECT_TRUE(fs::is_directory(dir.path()));
    EXPECT_FALSE(fs::is_file(dir.path()));
    EXPECT_FALSE(fs::is_file(dir / "missing"));
    EXPECT_FALSE(fs::is_directory(dir / "missing"));
}

TEST(FileSystem, DeleteDirectoryNeverFollowsASymbolicLinkOutOfTheTree) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "outside/keep"));
    write_file(dir / "outside/keep/precious.txt", "precious");
    ASSERT_TRUE(fs::create_directory(dir / "tree/sub"));
    write_file(dir / "tree/sub/a.txt", "a");
    // One link leads to a folder and one to a file, at different depths. Deleting the tree has to
    // remove the links themselves; walking through the first would empty the outside folder.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/sub/link_to_folder").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "outside/keep/precious.txt").c_str(), (dir / "tree/link_to_file").c_str()), 0);

    EXPECT_TRUE(fs::delete_directory(dir / "tree"));
    EXPECT_FALSE(fs::is_directory(dir / "tree"));
    EXPECT_EQ(read_file(dir / "outside/keep/precious.txt"), "precious");
}

TEST(FileSystem, DeleteDirectoryOnALinkToAFolderRemovesNothing) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "target"));
    write_file(dir / "target/x.txt", "x");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    // When the argument itself is a link the call refuses, in contrast to links met inside a tree,
    // which are removed.
    EXPECT_FALSE(fs::delete_directory(dir / "link"));
    EXPECT_TRUE(fs::is_file(dir / "target/x.txt"));
}

TEST(FileSystem, DeleteContentsEmptiesTheFolder) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "d/e/f"));
    write_file(dir / "d/1.txt", "1");
    write_file(dir / "d/e/2.txt", "2");
    EXPECT_TRUE(fs::delete_contents(dir / "d"));
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    std::vector<std::string> entries;
    fs::get_directory_entries(dir / "d", entries);
    EXPECT_TRUE(entries.empty());
    // For both folder functions a missing folder counts as success, because the wanted state
    // already holds. The delete_file helper differs: deleting the same file a second time returns
    // false.
    EXPECT_TRUE(fs::delete_contents(dir / "missing"));
    EXPECT_TRUE(fs::delete_directory(dir / "missing"));
}

TEST(FileSystem, DeleteFile) {
    TempDir dir;
    write_file(dir / "f", "x");
    EXPECT_TRUE(fs::delete_file(dir / "f"));
    EXPECT_FALSE(fs::delete_file(dir / "f"));
}

// The POSIX rename call replaces an existing target silently, so the refusal has to come from the
// helper. Both contents are read again to show that a refused rename changed neither file.
TEST(FileSystem, RenameNeverOverwrites) {
    TempDir dir;
    write_file(dir / "from", "from");
    write_file(dir / "to", "to");
    EXPECT_FALSE(fs::rename_file(dir / "from", dir / "to"));
    EXPECT_EQ(read_file(dir / "from"), "from");
    EXPECT_EQ(read_file(dir / "to"), "to");
    EXPECT_TRUE(fs::rename_file(dir / "from", dir / "new"));
    EXPECT_EQ(read_file(dir / "new"), "from");
    EXPECT_FALSE(fs::is_file(dir / "from"));
    EXPECT_FALSE(fs::rename_file(dir / "missing", dir / "other"));
}

TEST(FileSystem, CopyFileWritesEveryLineWithANewline) {
    TempDir dir;
    struct CopyCase {
        const char *source;
        const char *copy;
    };
    // The copy works on pieces between newlines and writes a newline after each piece, the last
    // one included. "one\ntwo\n" splits into "one", "two" and an empty piece, so the copy gains
    // one newline; an empty source is a single empty piece and becomes "\n". The result is
    // therefore not a byte-for-byte copy.
    const CopyCase cases[] = {{"one\ntwo\n", "one\ntwo\n\n"}, {"one\ntwo", "one\ntwo\n"}, {"", "\n"}, {"\n", "\n\n"}};
    for (const CopyCase &c : cases) {
        // The same target is reused and the second copy is shorter than the first, 8 bytes after
        // 9, so old content must be discarded on opening.
        write_file(dir / "src.txt", c.source);
        EXPECT_TRUE(fs::copy_file(dir / "src.txt", dir / "dst.txt"));
        EXPECT_EQ(read_file(dir / "dst.txt"), c.copy) << "source: [" << c.source << "]";
    }
    CapturingLogger receiver;
    EXPECT_FALSE(fs::copy_file(dir / "missing.txt", dir / "dst.txt"));
    EXPECT_EQ(receiver.count("Could not open file: " + (dir / "missing.txt")), 1);
    EXPECT_FALSE(fs::copy_file(dir / "src.txt", dir / "no/such/dst.txt"));
    // The message names whichever of the two paths could not be opened, here the target, whose
    // parent folder does not exist.
    EXPECT_EQ(receiver.count("Could not open file: " + (dir / "no/such/dst.txt")), 1);
}

TEST(FileSystem, FileContainsStringWithinSingleLines) {
    TempDir dir;
    write_file(dir / "f.txt", "alpha beta\ngamma\n");
    EXPECT_TRUE(fs::file_contains_string(dir / "f.txt", "beta"));
    EXPECT_TRUE(fs::file_contains_string(dir / "f.txt", "gamma"));
    // The search looks at one line at a time, so a text that spans a line break is not found even
    // though the file contains it.
    EXPECT_FALSE(fs::file_contains_string(dir / "f.txt", "beta\ngamma"));
    EXPECT_FALSE(fs::file_contains_string(dir / "f.txt", "Beta"));
    write_file(dir / "empty.txt", "");
    // An empty file still counts as one empty line, in which the empty text is found. A file that
    // cannot be opened gives false even for the empty text.
    EXPECT_TRUE(fs::file_contains_string(dir / "empty.txt", ""));
    EXPECT_FALSE(fs::file_contains_string(dir / "missing.txt", ""));
}

TEST(FileSystem, ReadAndWriteWholeFiles) {
    TempDir dir;
    // The length is passed explicitly because the constructor would otherwise stop at the NUL
    // after "a". The other bytes would reveal a newline conversion or a text decoding on the way.
    const std::string bytes("a\0b\r\n\xff", 6);
    fs::write_string_to_file(bytes, dir / "bin");
    std::string content = "old";
    fs::read_file_to_string(dir / "bin", content);
    EXPECT_EQ(content, bytes);
    EXPECT_EQ(fs::file_size(dir / "bin"), std::streampos(6));
    EXPECT_EQ(fs::file_size(dir / "missing"), std::streampos(-1));
    CapturingLogger receiver;
    content = "kept";
    fs::read_file_to_string(dir / "missing", content);
    // A failed read leaves the caller's string as it was, so an old value can be mistaken for file
    // content unless the caller checks by other means.
    EXPECT_EQ(content, "kept");
    EXPECT_EQ(receiver.count("Could not open file: " + (dir / "missing")), 1);
    fs::write_string_to_file("x", dir / "no/such/file");
    EXPECT_EQ(receiver.count("Could not open file: " + (dir / "no/such/file")), 1);
}

TEST(FileSystem, TimeStampAndTimeString) {
    TempDir dir;
    write_file(dir / "f", "x");
    const std::time_t now = std::time(nullptr);
    // The tolerance of five seconds allows for a slow run and for file times that are coarser than
    // the clock.
    EXPECT_NEAR(static_cast<double>(fs::time_stamp(dir / "f")), static_cast<double>(now), 5.0);
    // The usual ctime layout has 24 characters without its newline: weekday, month, day, time and
    // a four-digit year.
    EXPECT_EQ(fs::time_string(dir / "f").size(), 24u);
    EXPECT_EQ(fs::time_stamp(dir / "missing"), 0);
    EXPECT_EQ(fs::time_string(dir / "missing"), "Unknown. Error occurred.");
}

TEST(FileSystem, ListingsFlatAndRecursive) {
    TempDir dir;
    write_file(dir / "x.txt", "x");
    ASSERT_TRUE(fs::create_directory(dir / "sub/inner"));
    write_file(dir / "sub/y.txt", "y");
    write_file(dir / "sub/inner/deeper.txt", "z");

    // The entry put in beforehand must survive, since listings append to the vector and do not
    // clear it.
    std::vector<std::string> entries = {"kept"};
    fs::get_directory_entries(dir.path(), entries);
    EXPECT_EQ(sorted(entries), (std::vector<std::string>{"kept", "sub", "x.txt"}));

    std::vector<std::string> all;
    fs::get_directory_entries(dir.path(), all, true);
    EXPECT_EQ(sorted(all),
              (std::vector<std::string>{"sub", "sub/inner", "sub/inner/deeper.txt", "sub/y.txt", "x.txt"}));
    // breadth first: the folder's own entries come before those of its sub-folders
    const auto position = [&all](const std::string &e) { return std::find(all.begin(), all.end(), e) - all.begin(); };
    // The list was compared through a sorted copy, so it still has the order in which the entries
    // were found.
    EXPECT_LT(position("x.txt"), position("sub/y.txt"));
    EXPECT_LT(position("sub/inner"), position("sub/inner/deeper.txt"));

    std::vector<std::string> files;
    fs::get_files(dir.path(), files, false);
    EXPECT_EQ(files, (std::vector<std::string>{"x.txt"}));
    // Without clearing, the recursive result would be added to the flat one and x.txt would appear
    // twice.
    files.clear();
    fs::get_files(dir.path(), files, true);
    EXPECT_EQ(sorted(files), (std::vector<std::string>{"sub/inner/deeper.txt", "sub/y.txt", "x.txt"}));

    std::vector<std::string> dirs;
    fs::get_sub_directories(dir.path(), dirs, false);
    // Sub-folders come back with the listed folder in front, while the entry and file listings
    // above give paths relative to it.
    EXPECT_EQ(dirs, (std::vector<std::string>{dir / "sub"}));
    dirs.clear();
    fs::get_sub_directories(dir.path(), dirs, true);
    EXPECT_EQ(sorted(dirs), (std::vector<std::string>{dir / "sub", dir / "sub/inner"}));

    CapturingLogger receiver;
    std::vector<std::string> none;
    fs::get_directory_entries(dir / "missing", none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(receiver.count("Directory does not exist: " + (dir / "missing")), 1);
}

TEST(FileSystem, RecursiveListingDoesNotDescendIntoLinkedFolders) {
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "sub"));
    // The link points back to the folder being listed. Following it would lead to
    // sub/loop/sub/loop and so on, so it may appear as an entry but must not be entered.
    ASSERT_EQ(::symlink(dir.path().c_str(), (dir / "sub/loop").c_str()), 0);
    std::vector<std::string> all;
    fs::get_directory_entries(dir.path(), all, true);
    EXPECT_EQ(sorted(all), (std::vector<std::string>{"sub", "sub/loop"}));
}

// A path starting at "/" and one starting at a drive letter share no root, so no chain of ".." can
// join them. The target is returned as given and the log tells that the conversion failed.
TEST(FileSystem, RelativePathAcrossRootsReturnsToUnchanged) {
    CapturingLogger receiver;
    EXPECT_EQ(fs::relative_path("/a/b", "C:\\x"), "C:\\x");
    EXPECT_EQ(receiver.count("Could not convert to relative path. From=/a/b"), 1);
}
