/*
 * Drives tq::ReplacingFile on real files in temporary folders and checks what is on disk after a
 * save that succeeds or is refused. A table of cases shares one loop: prepare a folder, list it,
 * save, list it again and compare. The other two tests run the save in a forked child, because
 * they change a process limit or the user id, and the parent then reads the folder to confirm that
 * the old content survived.
 */
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavmar/util/replacing_file.h>

#include "util_test_support.h"

namespace {

using tq_test::read_file;
using tq_test::TempDir;
using tq_test::write_file;

// stat follows links, so a link reports the mode of the file behind it. A path that cannot be
// examined gives 0, which then fails the comparison with the expected mode.
mode_t mode_of(const std::string &path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// lstat looks at the link itself; stat would follow it and could not tell a link from the file
// behind it.
bool is_link(const std::string &path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Only the target remains in the folder: no temporary is left behind.
std::vector<std::string> entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so the names are sorted to let two listings be
    // compared with ==.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives false both when the file cannot be opened and when the commit fails, so `saved` in the
// table below does not tell the two apart.
bool save(const std::string &path, const std::string &text) {
    tq::ReplacingFile file(path, true);
    if (!file.is_open())
        return false;
    file.stream() << text;
    return file.commit();
}

// Each case prepares the folder, saves "new" over `target` and states what a user expects afterwards.
TEST(ReplacingFile, BehavesLikeSaveOver) {
    struct Case {
        const char *name;
        std::function<void(const TempDir &)> prepare;
        const char *target;
        bool saved;
        std::function<void(const TempDir &)> check;
    };
    // The umask can be read only by setting another one, so 022 is put in place for a moment and
    // the old mask restored. With a mask of 022 a new file is expected to have mode 0666 & ~022 =
    // 0644.
    const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    const std::vector<Case> cases = {
        {"new file", [](const TempDir &) {}, "a.txt", true,
         [mask](const TempDir &d) { EXPECT_EQ(mode_of(d / "a.txt"), 0666 & ~mask); }},
        {"existing file", [](const TempDir &d) { write_file(d / "a.txt", "old text"); }, "a.txt", true,
         [](const TempDir &) {}},
        {"read-only file",
         [](const TempDir &d) {
             write_file(d / "a.txt", "old");
             ::chmod((d / "a.txt").c_str(), 0444);
         },
         "a.txt", false,
         [](const TempDir &d) {
             // Replacing a file by renaming needs write permission on the folder, not on the file.
             // This case expects a read-only target to be refused all the same, with content and
             // mode untouched.
             EXPECT_EQ(read_file(d / "a.txt"), "old");
             EXPECT_EQ(mode_of(d / "a.txt"), 0444u);
         }},
        {"0600 file",
         [](const TempDir &d) {
             // A file created afresh would take its mode from the umask; the case expects the 0600
             // of the old file to carry over to the new content.
             write_file(d / "a.txt", "old");
             ::chmod((d / "a.txt").c_str(), 0600);
         },
         "a.txt", true, [](const TempDir &d) { EXPECT_EQ(mode_of(d / "a.txt"), 0600u); }},
        {"symbolic link",
         [](const TempDir &d) {
             ::mkdir((d / "real").c_str(), 0755);
             write_file(d / "real/a.txt", "old");
             // The link text is relative, so it is resolved from the folder that holds link.txt
             // and not from the working directory.
             ASSERT_EQ(::symlink("real/a.txt", (d / "link.txt").c_str()), 0);
         },
         "link.txt", true,
         [](const TempDir &d) {
             // Reading link.txt in the loop would give "new" even if a plain file had taken the
             // place of the link, so the link and the file behind it are checked separately.
             EXPECT_TRUE(is_link(d / "link.txt")) << "the link stays a link";
             EXPECT_EQ(read_file(d / "real/a.txt"), "new");
         }},
        {"directory", [](const TempDir &d) { ::mkdir((d / "a.txt").c_str(), 0755); }, "a.txt", false,
         [](const TempDir &) {}},
        {"missing folder", [](const TempDir &) {}, "no/a.txt", false, [](const TempDir &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, since most cases use the same name a.txt.
        TempDir dir;
        c.prepare(dir);
        const std::vector<std::string> before = entries(dir.path());
        EXPECT_EQ(save(dir / c.target, "new"), c.saved);
        if (c.saved) {
            EXPECT_EQ(read_file(dir / c.target), "new");
        }
        std::vector<std::string> after = entries(dir.path());
        // A save that creates its target adds one expected name, which is taken out before the
        // comparison. For "new file" the listing {a.txt} becomes {} as before; for "existing file"
        // nothing is removed.
        if (c.saved && std::find(before.begin(), before.end(), c.target) == before.end())
            after.erase(std::find(after.begin(), after.end(), c.target));
        EXPECT_EQ(after, before) << "no temporary left behind";
        c.check(dir);
    }
}

// A full disk (a file size limit in a child process) fails the commit and keeps the old file.
TEST(ReplacingFile, FullDiskKeepsTheOldFile) {
    TempDir dir;
    write_file(dir / "a.bin", "old");
    EXPECT_CHILD_OK(tq_test::run_in_child([&] {
        // Writing past the limit raises SIGXFSZ, which ends the process by default. With the
        // signal ignored the write fails with an error instead, and the commit can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        tq::ReplacingFile file(dir / "a.bin", true);
        ASSERT_TRUE(file.is_open());
        // 1 << 16 is 65536 bytes, sixteen times the limit of 4096, so the block cannot fit.
        const std::string block(1 << 16, 'x');
        file.write(block.data(), block.size());
        EXPECT_FALSE(file.commit());
        EXPECT_FALSE(file.error().empty());
    }));
    EXPECT_EQ(read_file(dir / "a.bin"), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.bin"});
}

// A folder the user may not write into: nothing can be saved there (checked as an unprivileged user,
// since root may write anywhere).
TEST(ReplacingFile, FolderWithoutWritePermissionIsRefused) {
    // The outer folder gets 0755 so that another user can pass through it to `locked`, which at
    // 0555 can be entered but not written by that user.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    ::mkdir((dir / "locked").c_str(), 0555);
    write_file(dir / "locked/a.txt", "old");
    ::chmod((dir / "locked/a.txt").c_str(), 0666);
    EXPECT_CHILD_OK(tq_test::run_in_child([&] {
        if (::geteuid() == 0) {
            // The group goes first: once setuid has given up root, the process may no longer
            // change its group. Both changes end with the child.
            ASSERT_EQ(::setgid(65534), 0);
            ASSERT_EQ(::setuid(65534), 0);
        }
        tq::ReplacingFile file(dir / "locked/a.txt", true);
        // The refusal is expected on opening, before anything is written or committed.
        EXPECT_FALSE(file.is_open());
        EXPECT_NE(file.error().find("cannot create"), std::string::npos) << file.error();
    }));
    EXPECT_EQ(read_file(dir / "locked/a.txt"), "old");
}

} // namespace
