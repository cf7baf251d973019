/*
 * Checks how dialog requests become command lines for zenity or kdialog, and how the program's
 * exit code and printed text become a path, a list of paths or a response. In the larger part of
 * the tests FakeDialogs stands in for the program, so a dialog call runs through the library,
 * arrives at the recorder as an argument vector and gets a prepared answer back. Backend and
 * runner are process-wide settings, so a test that sets them has to clear them before it ends. The
 * later tests leave the recorder out and exercise detection, a real child process and the process
 * runner.
 */
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <tavmar/util/dialog.h>
#include <tavmar/util/file_system.h>

#include "util_test_support.h"

namespace dialog = tq::dialog;
namespace fs = tq::file_system;
using dialog::internal::Backend;
using dialog::internal::ProcessResult;
using dialog::internal::Tool;
using tq_test::CapturingLogger;
using tq_test::read_file;
using tq_test::ScopedEnv;
using tq_test::TempDir;
using tq_test::write_file;
using Args = std::vector<std::string>;

namespace {

// In a shell this name would be a command substitution, so an argument that still holds it
// unchanged shows that no shell has read it. The .las ending lets it serve as an ordinary file
// name too.
const std::string kHostile = "$(rm -rf x).las";

// Replaces the dialog program by a recorder that answers with a fixed result.
class FakeDialogs {
public:
    // Backend and runner are both set, so neither detection nor a real process takes part. The
    // lambda keeps a pointer to this object, which means the object must stay at its address for
    // as long as the runner is installed.
    FakeDialogs(Tool tool, ProcessResult answer) : answer_(std::move(answer)) {
        dialog::internal::set_backend(Backend{tool, tool == Tool::kdialog ? "/usr/bin/kdialog" : "/usr/bin/zenity"});
        dialog::internal::set_runner([this](const Args &argv, bool wait) {
            // The call is stored before the answer is returned, and calls and waits grow together,
            // so the same index in both describes one dialog.
            calls.push_back(argv);
            waits.push_back(wait);
            return answer_;
        });
    }
    // The runner goes first because it refers to this object. Both settings are cleared, not put
    // back to what they were, so an enclosing FakeDialogs is no longer in effect once an inner one
    // has ended.
    ~FakeDialogs() {
        dialog::internal::set_runner(nullptr);
        dialog::internal::set_backend(std::nullopt);
    }
    // A copy would clear the shared settings a second time, and the installed lambda would still
    // record into the source object.
    FakeDialogs(const FakeDialogs &) = delete;
    FakeDialogs &operator=(const FakeDialogs &) = delete;

    std::vector<Args> calls;
    std::vector<bool> waits;

private:
    ProcessResult answer_;
};

// Describes a process that did start. The case of one that did not is written as ProcessResult{}
// where it is needed.
ProcessResult answer(int exit_code, const std::string &output) {
    return ProcessResult{true, exit_code, output};
}

} // namespace

TEST(Dialog, SaveArgumentVectorCarriesAHostileNameVerbatim) {
    FakeDialogs fake(Tool::zenity, answer(0, "/data/" + kHostile + "\n"));
    const std::string chosen =
        dialog::save("Save point cloud", kHostile, {"Point Cloud (*.las *.laz)", "*.las *.laz"}, true);
    // The newline that ends the program's output is not part of the chosen path.
    EXPECT_EQ(chosen, "/data/" + kHostile);
    ASSERT_EQ(fake.calls.size(), 1u);
    // Title, name and filter each stay one element whatever spaces or parentheses they hold. The
    // filter pair is joined by " | ", with the label in front of the patterns.
    EXPECT_EQ(fake.calls[0],
              (Args{"/usr/bin/zenity", "--file-selection", "--save", "--title=Save point cloud", "--confirm-overwrite",
                    "--filename=" + kHostile, "--file-filter=Point Cloud (*.las *.laz) | *.las *.laz"}));
    EXPECT_TRUE(fake.waits[0]);
}

// Exit code 1 with no output stands for a closed dialog and gives an empty path. An empty filter
// list and a false overwrite flag must each leave their option out, and the backslash in
// dir\out.ply reaches zenity as a slash.
TEST(Dialog, SaveWithoutOverwriteWarningAndWithBackslashes) {
    FakeDialogs fake(Tool::zenity, answer(1, ""));
    EXPECT_EQ(dialog::save("t", "dir\\out.ply", {}, false), "");
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0],
              (Args{"/usr/bin/zenity", "--file-selection", "--save", "--title=t", "--filename=dir/out.ply"}));
}

TEST(Dialog, OpenStartsOnlyInAnExistingFolder) {
    TempDir dir;
    write_file(dir / "file.las", "x");
    FakeDialogs fake(Tool::zenity, answer(1, ""));
    dialog::open("Open", dir.path(), {}, false);
    dialog::open("Open", dir / "file.las", {}, false);
    dialog::open("Open", dir / "missing", {}, false);
    ASSERT_EQ(fake.calls.size(), 3u);
    // The slash at the end tells zenity to start inside the folder; without it the last component
    // would be taken as a file name to preselect.
    EXPECT_EQ(fake.calls[0],
              (Args{"/usr/bin/zenity", "--file-selection", "--title=Open", "--filename=" + dir.path() + "/"}));
    // A path that names a file, or nothing at all, is dropped, and the dialog opens without a
    // start folder.
    EXPECT_EQ(fake.calls[1], (Args{"/usr/bin/zenity", "--file-selection", "--title=Open"}));
    EXPECT_EQ(fake.calls[2], (Args{"/usr/bin/zenity", "--file-selection", "--title=Open"}));
}

TEST(Dialog, OpenMultipleReturnsEveryPathOneAtMostOtherwise) {
    {
        FakeDialogs fake(Tool::zenity, answer(0, "/a/one.las\n/b/two|three.las\n"));
        // A newline is requested as separator because zenity's usual one is "|", which would cut
        // "/b/two|three.las" into two paths.
        EXPECT_EQ(dialog::open("Open", "", {"All (*)", "*"}, true), (Args{"/a/one.las", "/b/two|three.las"}));
        EXPECT_EQ(fake.calls[0], (Args{"/usr/bin/zenity", "--file-selection", "--title=Open", "--multiple",
                                       "--separator=\n", "--file-filter=All (*) | *"}));
        // The same two-line answer is given here, but with multiple selection off only its first
        // line may come back.
        EXPECT_EQ(dialog::open("Open", "", {}, false), (Args{"/a/one.las"}));
        EXPECT_EQ(dialog::open("Open"), "/a/one.las");
    }
    {
        // On cancel the list form returns an empty list, not a list holding one empty string,
        // while the single form returns an empty string.
        FakeDialogs fake(Tool::zenity, answer(1, ""));
        EXPECT_TRUE(dialog::open("Open", "", {}, true).empty());
        EXPECT_EQ(dialog::open("Open"), "");
    }
}

TEST(Dialog, OpenFolder) {
    FakeDialogs fake(Tool::zenity, answer(0, "/chosen/folder\n"));
    EXPECT_EQ(dialog::open_folder("Pick"), "/chosen/folder");
    EXPECT_EQ(fake.calls[0], (Args{"/usr/bin/zenity", "--file-selection", "--directory", "--title=Pick"}));
}

// Zenity reports its two standard buttons through exit codes 0 and 1. A third button also exits
// with 1 and is told apart only by its label on the output: for yes_no_cancel, 1 with "No" means
// no, while 1 with nothing printed means cancel. The last two rows cover an exit code that fits no
// button and a process that did not start; both count as cancel, even for yes_no.
TEST(Dialog, ZenityMessageResponses) {
    struct Case {
        dialog::Choice choice;
        ProcessResult result;
        dialog::Response expected;
    };
    using C = dialog::Choice;
    using R = dialog::Response;
    const Case cases[] = {
        {C::ok, answer(0, ""), R::ok},
        {C::ok, answer(1, ""), R::cancel},
        {C::ok_cancel, answer(0, ""), R::ok},
        {C::ok_cancel, answer(1, ""), R::cancel},
        {C::yes_no, answer(0, ""), R::yes},
        {C::yes_no, answer(1, ""), R::no},
        {C::yes_no_cancel, answer(0, ""), R::yes},
        {C::yes_no_cancel, answer(1, "No\n"), R::no},
        {C::yes_no_cancel, answer(1, ""), R::cancel},
        {C::retry_cancel, answer(0, ""), R::retry},
        {C::retry_cancel, answer(1, ""), R::cancel},
        {C::abort_retry_ignore, answer(0, ""), R::retry},
        {C::abort_retry_ignore, answer(1, "Ignore\n"), R::ignore},
        {C::abort_retry_ignore, answer(1, ""), R::abort},
        {C::yes_no, answer(5, ""), R::cancel},
        {C::yes_no, ProcessResult{}, R::cancel},
    };
    for (const Case &c : cases) {
        // Each row needs a recorder of its own because the answer is fixed at construction.
        FakeDialogs fake(Tool::zenity, c.result);
        EXPECT_EQ(dialog::message("Title", "Text", c.choice, dialog::Type::question), c.expected)
            << "choice " << static_cast<int>(c.choice) << " exit " << c.result.exit_code;
    }
}

TEST(Dialog, ZenityMessageArgumentVector) {
    FakeDialogs fake(Tool::zenity, answer(0, ""));
    dialog::message("Title", "<b>$(rm -rf x)</b>", dialog::Choice::yes_no_cancel, dialog::Type::warning);
    dialog::message("Title", "Done", dialog::Choice::ok, dialog::Type::error);
    ASSERT_EQ(fake.calls.size(), 2u);
    // The --no-markup option makes zenity show the tags as plain text. Yes and Cancel take the two
    // standard buttons, and No has to become the extra button, which is why its answer arrives as
    // text.
    EXPECT_EQ(fake.calls[0],
              (Args{"/usr/bin/zenity", "--question", "--title=Title", "--text=<b>$(rm -rf x)</b>", "--no-markup",
                    "--icon-name=dialog-warning", "--ok-label=Yes", "--cancel-label=Cancel", "--extra-button=No"}));
    EXPECT_EQ(fake.calls[1], (Args{"/usr/bin/zenity", "--error", "--title=Title", "--text=Done", "--no-markup",
                                   "--icon-name=dialog-error"}));
}

TEST(Dialog, KdialogArgumentVectorsAndResponses) {
    // Exit code 2 serves both calls on this recorder: it means no file for the save dialog and
    // cancel for the three-button message.
    FakeDialogs fake(Tool::kdialog, answer(2, ""));
    EXPECT_EQ(dialog::save("Save", "-rf " + kHostile, {"Point Cloud", "*.las *.laz"}, true), "");
    // Kdialog takes the start name as a bare argument, so "./" is put in front to keep a name
    // beginning with "-" from being read as an option. The filter also differs from zenity's: the
    // patterns follow the label in parentheses.
    EXPECT_EQ(fake.calls[0], (Args{"/usr/bin/kdialog", "--title", "Save", "--getsavefilename", "./-rf " + kHostile,
                                   "Point Cloud (*.las *.laz)"}));
    EXPECT_EQ(dialog::message("T", "Sure?", dialog::Choice::yes_no_cancel, dialog::Type::question),
              dialog::Response::cancel);
    EXPECT_EQ(fake.calls[1], (Args{"/usr/bin/kdialog", "--title", "T", "--yesnocancel", "Sure?"}));
    {
        // This recorder replaces the outer one and clears the settings when it ends, so the outer
        // one can record nothing after this block.
        FakeDialogs yes(Tool::kdialog, answer(1, ""));
        EXPECT_EQ(dialog::message("T", "Sure?", dialog::Choice::yes_no, dialog::Type::info), dialog::Response::no);
    }
}

TEST(Dialog, NotifyDoesNotWait) {
    FakeDialogs fake(Tool::zenity, answer(0, ""));
    dialog::notify("Title", "Body", dialog::Type::warning);
    ASSERT_EQ(fake.calls.size(), 1u);
    // A notification has no answer to wait for, so the runner must be told not to block.
    EXPECT_FALSE(fake.waits[0]);
    EXPECT_EQ(fake.calls[0],
              (Args{"/usr/bin/zenity", "--notification", "--window-icon=warning", "--text=Title\nBody"}));
}

TEST(Dialog, WithoutAProgramTheDialogCountsAsCancelled) {
    // An explicitly empty backend keeps detection from finding a program that happens to be
    // installed on the machine.
    dialog::internal::set_backend(Backend{});
    CapturingLogger receiver;
    EXPECT_EQ(dialog::open("Open"), "");
    EXPECT_EQ(dialog::save("Save", "x.las"), "");
    EXPECT_EQ(dialog::message("T", "x", dialog::Choice::yes_no), dialog::Response::cancel);
    dialog::notify("T", "x");
    // One message for each of the four calls above, including notify, which has no return value to
    // show the failure.
    EXPECT_EQ(receiver.count("dialog: neither zenity nor kdialog"), 4);
    // No FakeDialogs exists here to do this, and the empty backend would otherwise stay in force
    // for later tests.
    dialog::internal::set_backend(std::nullopt);
}

TEST(Dialog, DetectionNeedsADisplayAndAProgram) {
    TempDir dir;
    write_file(dir / "kdialog", "#!/bin/sh\n");
    ASSERT_EQ(::chmod((dir / "kdialog").c_str(), 0755), 0);
    // The search path holds nothing but the temporary folder, so programs installed on the machine
    // cannot affect the result.
    ScopedEnv path("PATH", dir.path().c_str());
    {
        ScopedEnv display("DISPLAY", nullptr);
        ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
        // The kdialog file is already executable here, so the missing display alone decides the
        // outcome.
        EXPECT_EQ(dialog::internal::detect_backend().tool, Tool::none);
    }
    ScopedEnv display("DISPLAY", ":99");
    const Backend backend = dialog::internal::detect_backend();
    EXPECT_EQ(backend.tool, Tool::kdialog);
    EXPECT_EQ(backend.program, dir / "kdialog");
    write_file(dir / "zenity", "#!/bin/sh\n");
    EXPECT_EQ(dialog::internal::detect_backend().tool, Tool::kdialog); // not executable yet
    ASSERT_EQ(::chmod((dir / "zenity").c_str(), 0755), 0);
    // With both programs executable zenity is preferred. The check above shows that a file without
    // execute permission is passed over and does not end the search.
    EXPECT_EQ(dialog::internal::detect_backend().tool, Tool::zenity);
}

TEST(Dialog, RealChildProcessGetsTheArgumentsVerbatim) {
    // A stand-in zenity records its arguments (NUL-separated) and answers with a chosen path. Were the
    // file name passed through a shell, "$(rm -rf x)" would remove the sentinel folder x.
    TempDir dir;
    ASSERT_TRUE(fs::create_directory(dir / "x"));
    write_file(dir / "x/sentinel", "still here");
    // The script's printf repeats its format for each argument, so every one ends in a NUL and
    // even spaces or newlines inside it stay distinguishable. The second printf plays the user's
    // choice.
    write_file(dir / "zenity", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$FAKE_ARGS\"\nprintf '%s\\n' \"$FAKE_ANSWER\"\n");
    ASSERT_EQ(::chmod((dir / "zenity").c_str(), 0755), 0);
    const std::string before = fs::current_working_directory();
    // The folder x is named relatively in the hostile text, so the command could hit the sentinel
    // only with this as the working directory.
    ASSERT_TRUE(fs::set_current_working_directory(dir.path()));
    {
        ScopedEnv path("PATH", (dir.path() + ":/usr/bin:/bin").c_str());
        ScopedEnv display("DISPLAY", ":99");
        ScopedEnv args_file("FAKE_ARGS", (dir / "args").c_str());
        ScopedEnv answer_text("FAKE_ANSWER", (dir / kHostile).c_str());
        EXPECT_EQ(dialog::save("Save; rm -rf x", kHostile, {"LAS `rm -rf x` (*.las)", "*.las"}, true), dir / kHostile);
    }
    fs::set_current_working_directory(before);
    EXPECT_EQ(read_file(dir / "x/sentinel"), "still here");
    // The NULs are appended as single characters because one inside a literal would end the string
    // there. The program name is absent since "$@" does not include it.
    const std::string expected_args = std::string("--file-selection") + '\0' + "--save" + '\0' +
                                      "--title=Save; rm -rf x" + '\0' + "--confirm-overwrite" + '\0' +
                                      "--filename=" + kHostile + '\0' + "--file-filter=LAS `rm -rf x` (*.las) | *.las" +
                                      '\0';
    EXPECT_EQ(read_file(dir / "args"), expected_args);
}

TEST(Dialog, RunProcessReportsExitCodeAndOutput) {
    const ProcessResult ok = dialog::internal::run_process({"/bin/sh", "-c", "printf 'out'; exit 3"}, true);
    EXPECT_TRUE(ok.started);
    EXPECT_EQ(ok.exit_code, 3);
    EXPECT_EQ(ok.output, "out");
    const ProcessResult missing = dialog::internal::run_process({"/no/such/program"}, true);
    // Either way of reporting is accepted: the start itself may fail, or a child may start and end
    // with a non-zero code. Only a claim of success is ruled out.
    EXPECT_FALSE(missing.started && missing.exit_code == 0);
    EXPECT_FALSE(dialog::internal::run_process({}, true).started);
}
