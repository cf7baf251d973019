/*
 * Shows file choosers, message boxes and notifications by running zenity or kdialog as a child
 * process and translating its exit code and output. A public call takes the backend set as
 * override or detects one from the display variables and the PATH, builds that program's arguments
 * and passes them to run. From there the command goes to the installed runner or to run_process.
 * When nothing can be started, choosers return empty results and message boxes Response::cancel.
 * The two overrides are shared by all threads and guarded by one mutex.
 */
#include <tavmar/util/dialog.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/string.h>

extern char **environ;

namespace tq {

namespace dialog {

namespace internal {

namespace {

// Guards both hooks below. All three are function-local statics, built on first use, so static
// initializers elsewhere can already reach them.
std::mutex &hooks_mutex() {
    static std::mutex mutex;
    return mutex;
}

Runner &runner_hook() {
    static Runner runner;
    return runner;
}

// No value means detection on each call; a stored Backend with Tool::none instead switches dialogs
// off.
std::optional<Backend> &backend_hook() {
    static std::optional<Backend> backend;
    return backend;
}

// The full path of an executable regular file named `name` on the PATH; "" when there is none.
std::string find_program(const std::string &name) {
    const char *path = std::getenv("PATH");
    if (path == nullptr)
        return std::string();
    std::vector<std::string> folders;
    strings::split(path, ':', folders, true);
    // The first match in PATH order wins. The regular-file test is needed because X_OK also
    // succeeds on a searchable directory.
    for (const std::string &folder : folders) {
        const std::string candidate = folder + "/" + name;
        if (file_system::is_file(candidate) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

bool has_display() {
    const char *x11 = std::getenv("DISPLAY");
    const char *wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// Pairs init with destroy on every way out of run_process; a copy would destroy the same actions
// twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t *get() { return &actions_; }

    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    // The child starts with no signal blocked and the usual dispositions of the signals that the
    // parent may have redirected.
    SpawnAttributes() {
        posix_spawnattr_init(&attributes_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        // Exec resets caught signals by itself but keeps ignored ones ignored, so a parent that
        // ignores SIGPIPE would otherwise pass that on.
        for (const int signal : {SIGINT, SIGPIPE, SIGCHLD, SIGSEGV, SIGFPE, SIGILL, SIGALRM})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        // The mask and the default set stored above take effect only through these two flags.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t *get() { return &attributes_; }

    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;

private:
    posix_spawnattr_t attributes_;
};

// Reaps the child and returns its exit code. An interrupted wait is restarted; a child killed by a
// signal, or a failed waitpid, gives -1, which no real exit code can equal.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// With wait set, collects standard output to its end and then the exit code; without it, returns
// as soon as the child is started and fills in neither. An empty argv, a failed pipe or a failed
// spawn returns the default result.
ProcessResult run_process(const std::vector<std::string> &argv, bool wait) {
    ProcessResult result;
    if (argv.empty())
        return result;
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);

    int out[2] = {-1, -1};
    // Close-on-exec keeps the pipe out of children that other threads start meanwhile, which could
    // hold the write end open and delay end of file. The copy made by adddup2 does not carry the
    // flag, so the child's standard output survives the exec.
    if (wait && ::pipe2(out, O_CLOEXEC) != 0)
        return result;
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (wait)
        posix_spawn_file_actions_adddup2(actions.get(), out[1], 1);
    else
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    SpawnAttributes attributes;

    pid_t pid = 0;
    // posix_spawn does not search the PATH, so argv[0] has to be a path, as find_program delivers.
    // Failure comes back as the return value, not in errno.
    const int error = ::posix_spawn(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
    // The parent's write end has to go before reading: while it is open, read() cannot report end
    // of file.
    if (wait)
        ::close(out[1]);
    if (error != 0) {
        if (wait)
            ::close(out[0]);
        return result;
    }
    result.started = true;
    if (!wait) {
        // A detached thread reaps the child, which would otherwise stay a zombie after it ends.
        // pid is captured by value because this frame may be gone by then.
        std::thread([pid] { wait_for(pid); }).detach();
        return result;
    }
    char buffer[4096];
    while (true) {
        // The pipe is drained before waiting for the exit, since a child that fills it would block
        // in write and not end. Interrupted reads are retried; another error ends the loop and
        // keeps what was read.
        const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    result.exit_code = wait_for(pid);
    return result;
}

// Prefers zenity when both programs are installed. Without a display the PATH is not searched and
// the default Backend is returned, as when neither program is found.
Backend detect_backend() {
    Backend backend;
    if (!has_display())
        return backend;
    for (const auto &[tool, name] :
         {std::make_pair(Tool::zenity, "zenity"), std::make_pair(Tool::kdialog, "kdialog")}) {
        const std::string program = find_program(name);
        if (!program.empty()) {
            backend.tool = tool;
            backend.program = program;
            return backend;
        }
    }
    return backend;
}

void set_runner(Runner runner) {
    const std::lock_guard<std::mutex> lock(hooks_mutex());
    runner_hook() = std::move(runner);
}

void set_backend(std::optional<Backend> backend) {
    const std::lock_guard<std::mutex> lock(hooks_mutex());
    backend_hook() = std::move(backend);
}

} // namespace internal

namespace {

using internal::Backend;
using internal::ProcessResult;
using internal::Tool;

// Without an override, detection runs on each call, so a changed PATH or DISPLAY counts from the
// next dialog on. It happens outside the lock because it uses no hook.
Backend current_backend() {
    {
        const std::lock_guard<std::mutex> lock(internal::hooks_mutex());
        if (internal::backend_hook())
            return *internal::backend_hook();
    }
    return internal::detect_backend();
}

// Runs the dialog program; "not started" with a warning when there is none.
ProcessResult run(const Backend &backend, std::vector<std::string> args, bool wait) {
    // Tool::none is answered here, before the runner is consulted, so callers may build zenity
    // arguments for it without checking the tool first.
    if (backend.tool == Tool::none) {
        LOG(WARNING) << "dialog: neither zenity nor kdialog can be shown (program missing or no display); "
                        "the dialog counts as cancelled";
        return ProcessResult();
    }
    args.insert(args.begin(), backend.program);
    // The runner is copied under the lock and called after its release: a dialog may stay open for
    // long, and a runner that calls set_runner would deadlock.
    internal::Runner runner;
    {
        const std::lock_guard<std::mutex> lock(internal::hooks_mutex());
        runner = internal::runner_hook();
    }
    const ProcessResult result = runner ? runner(args, wait) : internal::run_process(args, wait);
    if (!result.started)
        LOG(WARNING) << "dialog: could not start " << backend.program << "; the dialog counts as cancelled";
    return result;
}

// A start folder for open and open_folder: default_path when it is an existing folder, else "".
std::string start_folder(const std::string &default_path) {
    if (default_path.empty() || !file_system::is_directory(default_path))
        return std::string();
    return file_system::convert_to_native_style(default_path);
}

// A positional path for kdialog that cannot be taken for an option.
std::string positional_path(const std::string &path) {
    return (!path.empty() && path[0] == '-') ? "./" + path : path;
}

// filters holds pairs of description and patterns: {"Images", "*.png *.jpg"} becomes
// "--file-filter=Images | *.png *.jpg". The loop bound drops an unpaired last entry.
void add_zenity_filters(std::vector<std::string> &args, const std::vector<std::string> &filters) {
    for (std::size_t i = 0; i + 1 < filters.size(); i += 2)
        args.push_back("--file-filter=" + filters[i] + " | " + filters[i + 1]);
}

// Joins the pairs into one argument: {"Images", "*.png", "Text (*.txt)", "*.txt"} gives "Images
// (*.png)|Text (*.txt)". A description containing '(' is taken to name its patterns already, and
// the second half of its pair is not used.
std::string kdialog_filter(const std::vector<std::string> &filters) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i + 1 < filters.size(); i += 2) {
        const std::string &description = filters[i];
        const bool has_patterns = description.find('(') != std::string::npos;
        parts.push_back(has_patterns ? description : description + " (" + filters[i + 1] + ")");
    }
    return strings::join(parts, '|');
}

// The chosen paths from a file dialog's output (one per line); empty when cancelled or failed.
std::vector<std::string> chosen_paths(const ProcessResult &result, const std::string &program) {
    std::vector<std::string> paths;
    if (!result.started)
        return paths;
    // Exit code 1 is the user's cancel and stays silent. Other nonzero codes, including the -1 of
    // a killed child, are logged; output is ignored in both cases.
    if (result.exit_code == 0) {
        strings::split(result.output, '\n', paths, true);
    } else if (result.exit_code != 1) {
        LOG(WARNING) << "dialog: " << program << " ended with exit code " << result.exit_code
                     << "; the dialog counts as cancelled";
    }
    return paths;
}

const char *zenity_icon(Type type) {
    switch (type) {
    case Type::warning:
        return "dialog-warning";
    case Type::error:
        return "dialog-error";
    case Type::question:
        return "dialog-question";
    case Type::info:
        break;
    }
    return "dialog-information";
}

// Labels of a zenity question box: OK button, Cancel button (also closing), extra button.
struct ZenityButtons {
    const char *ok;
    const char *cancel;
    const char *extra;
    Response on_ok;
    Response on_cancel;
    Response on_extra;
};

// on_cancel also answers closing the box, hence no for yes_no and abort for abort_retry_ignore.
// on_extra counts only when extra is not null; the other rows just repeat on_cancel there.
ZenityButtons zenity_buttons(Choice choice) {
    switch (choice) {
    case Choice::ok_cancel:
        return {"OK", "Cancel", nullptr, Response::ok, Response::cancel, Response::cancel};
    case Choice::yes_no:
        return {"Yes", "No", nullptr, Response::yes, Response::no, Response::no};
    case Choice::yes_no_cancel:
        return {"Yes", "Cancel", "No", Response::yes, Response::cancel, Response::no};
    case Choice::retry_cancel:
        return {"Retry", "Cancel", nullptr, Response::retry, Response::cancel, Response::cancel};
    case Choice::abort_retry_ignore:
        return {"Retry", "Abort", "Ignore", Response::retry, Response::abort, Response::ignore};
    case Choice::ok:
        break;
    }
    return {"OK", "Cancel", nullptr, Response::ok, Response::cancel, Response::cancel};
}

Response zenity_message(const Backend &backend, const std::string &title, const std::string &text, Choice choice,
                        Type type) {
    std::vector<std::string> args;
    if (choice == Choice::ok) {
        const char *mode = type == Type::warning ? "--warning" : (type == Type::error ? "--error" : "--info");
        args = {mode, "--title=" + title, "--text=" + text, "--no-markup",
                std::string("--icon-name=") + zenity_icon(type)};
        const ProcessResult result = run(backend, args, true);
        return (result.started && result.exit_code == 0) ? Response::ok : Response::cancel;
    }
    const ZenityButtons buttons = zenity_buttons(choice);
    // --no-markup makes zenity show the text literally; without it a '<' or '&' in the message
    // would be read as markup.
    args = {"--question",
            "--title=" + title,
            "--text=" + text,
            "--no-markup",
            std::string("--icon-name=") + zenity_icon(type),
            std::string("--ok-label=") + buttons.ok,
            std::string("--cancel-label=") + buttons.cancel};
    if (buttons.extra != nullptr)
        args.push_back(std::string("--extra-button=") + buttons.extra);
    const ProcessResult result = run(backend, args, true);
    // Callers can get cancel here even for a choice without a Cancel button, such as yes_no.
    if (!result.started)
        return Response::cancel;
    if (result.exit_code == 0)
        return buttons.on_ok;
    // zenity ends with 1 for the cancel button and the extra button alike, but prints the extra
    // button's label. For yes_no_cancel, "No\n" is trimmed to "No" and gives Response::no, while
    // empty output gives Response::cancel.
    if (result.exit_code == 1) {
        std::string output = result.output;
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
            output.pop_back();
        if (buttons.extra != nullptr && output == buttons.extra)
            return buttons.on_extra;
        return buttons.on_cancel;
    }
    LOG(WARNING) << "dialog: " << backend.program << " ended with exit code " << result.exit_code
                 << "; the message box counts as cancelled";
    return Response::cancel;
}

Response kdialog_message(const Backend &backend, const std::string &title, const std::string &text, Choice choice,
                         Type type) {
    // Matters only to yes_no and yes_no_cancel, where question and info share the plain box.
    const bool warn = type == Type::warning || type == Type::error;
    std::vector<std::string> args = {"--title", title};
    // exit codes of kdialog: 0 the first button, 1 the second, 2 cancel
    Response responses[3] = {Response::ok, Response::cancel, Response::cancel};
    switch (choice) {
    case Choice::ok:
        args.insert(args.end(),
                    {type == Type::error ? "--error" : (type == Type::warning ? "--sorry" : "--msgbox"), text});
        break;
    case Choice::ok_cancel:
        args.insert(args.end(), {"--warningcontinuecancel", text, "--continue-label", "OK"});
        responses[0] = Response::ok;
        break;
    case Choice::yes_no:
        args.insert(args.end(), {warn ? "--warningyesno" : "--yesno", text});
        responses[0] = Response::yes, responses[1] = Response::no;
        break;
    case Choice::yes_no_cancel:
        args.insert(args.end(), {warn ? "--warningyesnocancel" : "--yesnocancel", text});
        responses[0] = Response::yes, responses[1] = Response::no;
        break;
    case Choice::retry_cancel:
        args.insert(args.end(), {"--warningcontinuecancel", text, "--continue-label", "Retry"});
        responses[0] = Response::retry;
        break;
    case Choice::abort_retry_ignore:
        // The three-button box is relabelled, so codes 0, 1 and 2 mean retry, ignore and abort;
        // the cancel code thus aborts.
        args.insert(args.end(),
                    {"--yesnocancel", text, "--yes-label", "Retry", "--no-label", "Ignore", "--cancel-label", "Abort"});
        responses[0] = Response::retry, responses[1] = Response::ignore, responses[2] = Response::abort;
        break;
    }
    const ProcessResult result = run(backend, args, true);
    if (!result.started)
        return Response::cancel;
    // The range check protects the array index; the -1 of a killed child falls through to the
    // warning.
    if (result.exit_code >= 0 && result.exit_code <= 2)
        return responses[result.exit_code];
    LOG(WARNING) << "dialog: " << backend.program << " ended with exit code " << result.exit_code
                 << "; the message box counts as cancelled";
    return Response::cancel;
}

} // namespace

std::vector<std::string> open(const std::string &title, const std::string &default_path,
                              const std::vector<std::string> &filters, bool multiple) {
    const Backend backend = current_backend();
    const std::string start = start_folder(default_path);
    std::vector<std::string> args;
    if (backend.tool == Tool::kdialog) {
        // kdialog takes the start folder before the filter, so "." fills that position when there
        // is none.
        args = {"--title", title, "--getopenfilename", positional_path(start.empty() ? "." : start)};
        if (!filters.empty())
            args.push_back(kdialog_filter(filters));
        // Both programs are told to print one path per line, the form that chosen_paths splits.
        if (multiple)
            args.insert(args.end(), {"--multiple", "--separate-output"});
    } else {
        args = {"--file-selection", "--title=" + title};
        if (multiple)
            args.insert(args.end(), {"--multiple", "--separator=\n"});
        // The trailing slash makes zenity enter the folder instead of selecting it in its parent.
        if (!start.empty())
            args.push_back("--filename=" + start + "/");
        add_zenity_filters(args, filters);
    }
    std::vector<std::string> paths = chosen_paths(run(backend, args, true), backend.program);
    if (!multiple && paths.size() > 1)
        paths.resize(1);
    return paths;
}

std::string open(const std::string &title, const std::string &default_path, const std::vector<std::string> &filters) {
    const std::vector<std::string> paths = open(title, default_path, filters, false);
    return paths.empty() ? std::string() : paths.front();
}

std::string open_folder(const std::string &title, const std::string &default_path) {
    const Backend backend = current_backend();
    const std::string start = start_folder(default_path);
    std::vector<std::string> args;
    if (backend.tool == Tool::kdialog) {
        args = {"--title", title, "--getexistingdirectory", positional_path(start.empty() ? "." : start)};
    } else {
        args = {"--file-selection", "--directory", "--title=" + title};
        if (!start.empty())
            args.push_back("--filename=" + start + "/");
    }
    const std::vector<std::string> paths = chosen_paths(run(backend, args, true), backend.program);
    return paths.empty() ? std::string() : paths.front();
}

std::string save(const std::string &title, const std::string &default_path, const std::vector<std::string> &filters,
                 bool warn_overwrite) {
    const Backend backend = current_backend();
    // Unlike the start folder of open, this path need not exist, since it can name the file about
    // to be created.
    const std::string path = file_system::convert_to_native_style(default_path);
    std::vector<std::string> args;
    if (backend.tool == Tool::kdialog) {
        args = {"--title", title, "--getsavefilename", positional_path(path.empty() ? "." : path)};
        if (!filters.empty())
            args.push_back(kdialog_filter(filters));
    } else {
        args = {"--file-selection", "--save", "--title=" + title};
        // Only the zenity command line depends on warn_overwrite.
        if (warn_overwrite)
            args.push_back("--confirm-overwrite");
        if (!path.empty())
            args.push_back("--filename=" + path);
        add_zenity_filters(args, filters);
    }
    const std::vector<std::string> paths = chosen_paths(run(backend, args, true), backend.program);
    return paths.empty() ? std::string() : paths.front();
}

Response message(const std::string &title, const std::string &text, Choice choice, Type type) {
    const Backend backend = current_backend();
    if (backend.tool == Tool::kdialog)
        return kdialog_message(backend, title, text, choice, type);
    return zenity_message(backend, title, text, choice, type);
}

void notify(const std::string &title, const std::string &text, Type type) {
    const Backend backend = current_backend();
    std::vector<std::string> args;
    if (backend.tool == Tool::kdialog) {
        args = {"--title", title, "--passivepopup", text, "5"};
    } else {
        const char *icon = type == Type::warning ? "warning" : (type == Type::error ? "error" : "info");
        args = {"--notification", std::string("--window-icon=") + icon, "--text=" + title + "\n" + text};
    }
    // Does not wait, so the caller is not held up while the notification shows; a failed start
    // appears only in the log.
    run(backend, args, false);
}

} // namespace dialog

} // namespace tq
