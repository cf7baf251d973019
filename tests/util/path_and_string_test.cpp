// The path-name and string helpers (tavmar/util/file_system.h, tavmar/util/string.h) as one table of cases.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavmar/util/file_system.h>
#include <tavmar/util/string.h>

namespace fs = tq::file_system;
namespace st = tq::strings;

namespace {

struct Case {
    const char *name;
    std::function<std::string()> actual;
    std::string expected;
};

std::string b(bool value) {
    return value ? "true" : "false";
}

// Pieces joined with "|" so that empty pieces stay visible.
std::string pieces(const std::string &s, char delimiter, bool skip_empty) {
    std::vector<std::string> tokens = {"pre"};
    st::split(s, delimiter, tokens, skip_empty);
    return st::join(tokens, std::string("|")) + "#" + std::to_string(tokens.size());
}

std::string split_once(const std::string &s) {
    std::string left = "x", right = "y";
    const bool found = st::split(s, '=', left, right);
    return b(found) + "[" + left + "][" + right + "]";
}

std::string replaced(std::string s, const std::string &from, const std::string &to) {
    st::replace(s, from, to);
    return s;
}

const std::vector<Case> &cases() {
    static const std::vector<Case> table = {
        // extension
        {"extension_last", [] { return fs::extension("dir/file.tar.gz"); }, "gz"},
        {"extension_lowered", [] { return fs::extension("C:\\data\\scan.LAZ"); }, "laz"},
        {"extension_kept_case", [] { return fs::extension("C:\\data\\scan.LAZ", false); }, "LAZ"},
        {"extension_dot_in_folder", [] { return fs::extension("old.d/readme"); }, ""},
        {"extension_trailing_dot", [] { return fs::extension("file."); }, ""},
        {"extension_hidden", [] { return fs::extension(".hidden"); }, "hidden"},
        {"extension_none", [] { return fs::extension("README"); }, ""},
        // name_less_extension and name_less_all_extensions
        {"name_less_extension", [] { return fs::name_less_extension("dir/file.tar.gz"); }, "dir/file.tar"},
        {"name_less_extension_hidden", [] { return fs::name_less_extension("dir/.hidden"); }, "dir/"},
        {"name_less_extension_none", [] { return fs::name_less_extension("old.d/readme"); }, "old.d/readme"},
        {"name_less_all_extensions", [] { return fs::name_less_all_extensions("dir/file.tar.gz"); }, "dir/file"},
        {"name_less_all_extensions_no_separator", [] { return fs::name_less_all_extensions("a.b.c"); }, "a"},
        {"name_less_all_extensions_none", [] { return fs::name_less_all_extensions("x.d/name"); }, "x.d/name"},
        // simple_name, base_name, parent_directory
        {"simple_name", [] { return fs::simple_name("dir/file.tar.gz"); }, "file.tar.gz"},
        {"simple_name_mixed_separators", [] { return fs::simple_name("a/b\\c.txt"); }, "c.txt"},
        {"simple_name_trailing_separator", [] { return fs::simple_name("dir/sub/"); }, ""},
        {"simple_name_no_separator", [] { return fs::simple_name("file.txt"); }, "file.txt"},
        {"base_name", [] { return fs::base_name("dir/file.tar.gz"); }, "file.tar"},
        {"base_name_hidden", [] { return fs::base_name(".hidden"); }, ""},
        {"parent_directory", [] { return fs::parent_directory("dir/file.tar.gz"); }, "dir"},
        {"parent_directory_mixed_separators", [] { return fs::parent_directory("a/b\\c.txt"); }, "a/b"},
        {"parent_directory_trailing_separator", [] { return fs::parent_directory("dir/sub/"); }, "dir/sub"},
        {"parent_directory_drive", [] { return fs::parent_directory("C:\\data"); }, "C:"},
        {"parent_directory_root_child", [] { return fs::parent_directory("/a"); }, ""},
        {"parent_directory_no_separator", [] { return fs::parent_directory("file"); }, ""},
        // replace_extension
        {"replace_extension", [] { return fs::replace_extension("dir/file.tar.gz", "ply"); }, "dir/file.tar.ply"},
        {"replace_extension_none", [] { return fs::replace_extension("name", "ply"); }, "name.ply"},
        {"replace_extension_trailing_dot", [] { return fs::replace_extension("file.", "ply"); }, "file.ply"},
        {"replace_extension_empty", [] { return fs::replace_extension("a.las", ""); }, "a."},
        {"replace_extension_dot_in_folder", [] { return fs::replace_extension("old.d/readme", "txt"); },
         "old.d/readme.txt"},
        // roots and absolute paths
        {"path_root_slash", [] { return fs::path_root("/usr/lib"); }, "/"},
        {"path_root_drive", [] { return fs::path_root("C:\\data"); }, "C:"},
        {"path_root_unc", [] { return fs::path_root("\\\\server\\share"); }, ""},
        {"path_root_relative", [] { return fs::path_root("a/b"); }, ""},
        {"is_absolute_slash", [] { return b(fs::is_absolute_path("/x")); }, "true"},
        {"is_absolute_unc", [] { return b(fs::is_absolute_path("\\\\server\\x")); }, "true"},
        {"is_absolute_drive_backslash", [] { return b(fs::is_absolute_path("C:\\x")); }, "true"},
        {"is_absolute_drive_slash", [] { return b(fs::is_absolute_path("C:/x")); }, "false"},
        {"is_absolute_empty", [] { return b(fs::is_absolute_path("")); }, "false"},
        {"is_absolute_relative", [] { return b(fs::is_absolute_path("a/b")); }, "false"},
        // separators
        {"native_style", [] { return fs::convert_to_native_style("a\\b/c"); }, "a/b/c"},
        {"windows_style", [] { return fs::convert_to_windows_style("a/b\\c"); }, "a\\b\\c"},
        {"unix_style", [] { return fs::convert_to_unix_style("a\\b\\c"); }, "a/b/c"},
        {"is_native_style_slashes", [] { return b(fs::is_native_style("a/b")); }, "true"},
        {"is_native_style_backslash", [] { return b(fs::is_native_style("a\\b")); }, "false"},
        {"is_native_style_empty", [] { return b(fs::is_native_style("")); }, "true"},
        {"native_separator", [] { return std::string(1, fs::native_path_separator()); }, "/"},
        // is_directory without the file system
        {"is_directory_empty", [] { return b(fs::is_directory("")); }, "true"},
        {"is_directory_root", [] { return b(fs::is_directory("/")); }, "true"},
        {"is_directory_drive", [] { return b(fs::is_directory("C:")); }, "true"},
        // relative_path
        {"relative_path_down_and_over", [] { return fs::relative_path("/a/b", "/a/c/d.txt"); }, "../c/d.txt"},
        {"relative_path_child", [] { return fs::relative_path("/a/b", "/a/b/c"); }, "c"},
        {"relative_path_up_two", [] { return fs::relative_path("/a/b/c", "/a"); }, "../.."},
        {"relative_path_equal", [] { return fs::relative_path("/a/b", "/a/b"); }, ""},
        {"relative_path_dots_resolved", [] { return fs::relative_path("/a/./b/../b", "/a/c"); }, "../c"},
        {"relative_path_drive_down_and_over", [] { return fs::relative_path("C:\\a\\b", "C:\\a\\c\\d.txt"); },
         "../c/d.txt"},
        {"relative_path_drive_child", [] { return fs::relative_path("C:\\a\\b", "C:\\a\\b\\c"); }, "c"},
        {"relative_path_drive_up_two", [] { return fs::relative_path("C:\\a\\b\\c", "C:\\a"); }, "../.."},
        {"absolute_path_dots", [] { return fs::absolute_path("/a/./b/../c//d"); }, "/a/c/d"},
        {"absolute_path_above_root", [] { return fs::absolute_path("/../x"); }, "/x"},
        // PathIterator
        {"path_iterator_components",
         [] {
             const std::string path = "//a\\\\b/c/";
             std::vector<std::string> parts;
             for (fs::internal::PathIterator it(path); !it.at_end(); ++it)
                 parts.push_back(*it);
             return st::join(parts, std::string("|"));
         },
         "a|b|c"},
        {"path_iterator_empty",
         [] {
             const std::string path = "//";
             return *fs::internal::PathIterator(path);
         },
         ""},
        // strings::time
        {"time_exactly_1000ms", [] { return st::time(1000, 1); }, "1000.0ms"},
        {"time_90_seconds", [] { return st::time(90000, 1); }, "1.5m"},
        {"time_60001ms", [] { return st::time(60001, 1); }, "1.0m"},
        {"time_90_minutes", [] { return st::time(90.0 * 60000, 1); }, "1.5h"},
        {"time_36_hours", [] { return st::time(36.0 * 3600000, 1); }, "1.5d"},
        {"time_negative", [] { return st::time(-5000, 1); }, "-5000.0ms"},
        {"time_seconds", [] { return st::time(2500, 2); }, "2.50s"},
        {"time_infinite", [] { return st::time(std::numeric_limits<double>::infinity(), 1); }, "inf"},
        {"time_nan", [] { return st::time(std::nan(""), 1); }, "inf"},
        // starts_with, ends_with
        {"starts_with", [] { return b(st::starts_with("abc", "ab")); }, "true"},
        {"starts_with_empty_prefix", [] { return b(st::starts_with("abc", "")); }, "true"},
        {"starts_with_longer_prefix", [] { return b(st::starts_with("ab", "abc")); }, "false"},
        {"ends_with", [] { return b(st::ends_with("abc", "bc")); }, "true"},
        {"ends_with_itself", [] { return b(st::ends_with("abc", "abc")); }, "false"},
        {"ends_with_empty_suffix", [] { return b(st::ends_with("abc", "")); }, "true"},
        {"ends_with_empty_both", [] { return b(st::ends_with("", "")); }, "false"},
        // split, join
        {"split_keep_empty", [] { return pieces("a,,b,", ',', false); }, "pre|a||b#4"},
        {"split_skip_empty", [] { return pieces("a,,b,", ',', true); }, "pre|a|b#3"},
        {"split_empty_string", [] { return pieces("", ',', false); }, "pre#1"},
        {"split_leading_delimiter", [] { return pieces(",a", ',', false); }, "pre||a#3"},
        {"split_once", [] { return split_once("key=value=more"); }, "true[key][value=more]"},
        {"split_once_missing", [] { return split_once("key"); }, "false[][]"},
        {"split_once_empty", [] { return split_once(""); }, "false[][]"},
        {"join_empty_vector", [] { return st::join(std::vector<std::string>{}, ","); }, ""},
        {"join_leading_empty_part",
         [] {
             return st::join(std::vector<std::string>{"", "x"}, ',');
         },
         "x"},
        {"join_parts",
         [] {
             return st::join(std::vector<std::string>{"a", "b", "c"}, std::string(", "));
         },
         "a, b, c"},
        {"join_inner_empty_part",
         [] {
             return st::join(std::vector<std::string>{"a", "", "c"}, ',');
         },
         "a,,c"},
        // replace, quote, case, to_string
        {"replace_first", [] { return replaced("aXbXc", "X", "--"); }, "a--bXc"},
        {"replace_absent", [] { return replaced("abc", "z", "y"); }, "abc"},
        {"replace_longer_than_s", [] { return replaced("ab", "abc", "y"); }, "ab"},
        {"replace_empty_from", [] { return replaced("abc", "", ">"); }, ">abc"},
        {"quote", [] { return st::quote("a b", '"'); }, "\"a b\""},
        {"quote_zero", [] { return st::quote("a b", '\0'); }, "a b"},
        {"to_lowercase", [] { return st::to_lowercase("AbC.LAZ"); }, "abc.laz"},
        {"to_uppercase", [] { return st::to_uppercase("AbC.laz"); }, "ABC.LAZ"},
        {"to_string_padded", [] { return st::to_string(7, 3, '0'); }, "007"},
        {"to_string_too_long", [] { return st::to_string(123, 2, '0'); }, "123"},
        {"to_string_negative", [] { return st::to_string(-7, 4, '0'); }, "00-7"},
        // printf, appendf
        {"printf", [] { return st::printf("%d-%s", 42, "x"); }, "42-x"},
        {"appendf_long",
         [] {
             std::string s = "<";
             st::appendf(s, "%s", std::string(3000, 'z').c_str());
             return std::to_string(s.size()) + s.substr(0, 3);
         },
         "3001<zz"},
        // wide strings
        {"wide_round_trip",
         [] { return st::from_wstring(st::to_wstring("h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x8C\xB2")); },
         "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x8C\xB2"},
        {"wide_code_points", [] { return std::to_string(st::to_wstring("\xC3\xA9\xF0\x9F\x8C\xB2").size()); }, "2"},
        {"wide_invalid_byte_replaced",
         [] {
             return st::from_wstring(st::to_wstring("a\xFF"
                                                    "b"));
         },
         "a\xEF\xBF\xBD"
         "b"},
        {"wide_truncated_sequence_replaced", [] { return st::from_wstring(st::to_wstring("a\xE2\x82")); },
         "a\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"wide_overlong_replaced", [] { return st::from_wstring(st::to_wstring("\xC0\xAF")); },
         "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"wide_surrogate_replaced", [] { return st::from_wstring(st::to_wstring("\xED\xA0\x80")); },
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"wide_invalid_flag",
         [] {
             bool valid = true;
             st::to_wstring("\xFF", &valid);
             bool valid_ok = false;
             st::to_wstring("ok", &valid_ok);
             return b(valid) + b(valid_ok);
         },
         "falsetrue"},
        {"from_wstring_bad_code_point",
         [] {
             bool valid = true;
             const std::string out = st::from_wstring(std::wstring(1, static_cast<wchar_t>(0x110000)), &valid);
             return out + b(valid);
         },
         "\xEF\xBF\xBD"
         "false"},
    };
    return table;
}

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class PathAndString : public ::testing::TestWithParam<Case> {};

} // namespace

TEST_P(PathAndString, GivesTheDocumentedResult) {
    EXPECT_EQ(GetParam().actual(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PathAndString, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });
