#ifndef TAVMAR_UTIL_DIALOG_H
#define TAVMAR_UTIL_DIALOG_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// Native dialogs for the libraries, without a widget toolkit: zenity (else kdialog) runs as a child
// process with an argument vector, never through a shell, so file names and texts reach it verbatim.
// Every function but notify blocks until the dialog is closed. When neither program is on the PATH
// or no display is set ($DISPLAY, $WAYLAND_DISPLAY), a warning is logged and the dialog counts as
// cancelled. Meant for the thread that owns the caller's windows.
namespace dialog {

// Buttons of a message box.
enum class Choice { ok = 0, ok_cancel = 1, yes_no = 2, yes_no_cancel = 3, retry_cancel = 4, abort_retry_ignore = 5 };

// Icon of a message box or notification.
enum class Type { info = 0, warning = 1, error = 2, question = 3 };

// The button pressed; cancel also when the box was closed or could not be shown.
enum class Response { cancel = -1, ok = 0, yes = 1, no = 2, abort = 3, retry = 4, ignore = 5 };

// Filters are flat: a description followed by its space-separated patterns, pair after pair
// ("Point Cloud (*.las *.laz)", "*.las *.laz").

// Files to open; the dialog starts in default_path when it is an existing folder. Empty when cancelled;
// at most one path unless `multiple`.
TAV_UTIL_EXPORT std::vector<std::string> open(const std::string &title, const std::string &default_path,
                                              const std::vector<std::string> &filters, bool multiple);
// One file to open; empty when cancelled.
TAV_UTIL_EXPORT std::string open(const std::string &title, const std::string &default_path = "",
                                 const std::vector<std::string> &filters = {});
// A folder; empty when cancelled.
TAV_UTIL_EXPORT std::string open_folder(const std::string &title, const std::string &default_path = "");
// A file name to save to, starting at default_path (passed even when nothing of that name exists). When
// warn_overwrite the dialog asks before an existing file is chosen (zenity; kdialog always asks).
// Empty when cancelled.
TAV_UTIL_EXPORT std::string save(const std::string &title, const std::string &default_path = "",
                                 const std::vector<std::string> &filters = {}, bool warn_overwrite = true);
// A message box; the button pressed.
TAV_UTIL_EXPORT Response message(const std::string &title, const std::string &text, Choice choice = Choice::ok,
                                 Type type = Type::info);
// A desktop notification; returns without waiting for the user.
TAV_UTIL_EXPORT void notify(const std::string &title, const std::string &text, Type type = Type::info);

namespace internal {

enum class Tool { none, zenity, kdialog };

// The program that shows the dialogs: its kind and full path.
struct Backend {
    Tool tool = Tool::none;
    std::string program;
};

// What a child process gave back: whether it started, its exit code (-1 when it did not exit
// normally) and its standard output.
struct ProcessResult {
    bool started = false;
    int exit_code = -1;
    std::string output;
};

// Runs argv[0] (a full path) with argv exactly as given, without a shell: standard input from
// /dev/null, standard error discarded, standard output captured when `wait`. Without `wait` it returns
// once the child has started (the child is reaped on a detached thread).
using Runner = std::function<ProcessResult(const std::vector<std::string> &argv, bool wait)>;

// The real runner (posix_spawn).
TAV_UTIL_EXPORT ProcessResult run_process(const std::vector<std::string> &argv, bool wait);

// zenity, else kdialog, found on the PATH when a display is set; Tool::none otherwise.
TAV_UTIL_EXPORT Backend detect_backend();

// Test hooks. An empty runner restores run_process; no backend restores detect_backend().
TAV_UTIL_EXPORT void set_runner(Runner runner);
TAV_UTIL_EXPORT void set_backend(std::optional<Backend> backend);

} // namespace internal

} // namespace dialog

} // namespace tq

#endif
