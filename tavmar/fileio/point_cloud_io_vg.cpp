/*
 * Loads and saves the text form of a point cloud with vertex groups: points, colours, normals,
 * then groups, each part led by a keyword and a count. Loading pulls words through WordReader into
 * local vectors and passes them to `install` once the whole file has parsed, so a failure before
 * that leaves the cloud as it was. Keywords are read but not compared, which makes the order of
 * the parts the actual format, and the writing methods have to keep to it. Counts are tested
 * before memory is sized by them. Saving goes through a ReplacingFile and ends with its commit.
 */
#include <tavmar/fileio/point_cloud_io_vg.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <new>
#include <type_traits>

#include <tavmar/core/point_cloud.h>
#include <tavmar/core/standard_properties.h>
#include <tavmar/fileio/translation.h>
#include <tavmar/util/input_file.h>
#include <tavmar/util/logging.h>
#include <tavmar/util/replacing_file.h>

namespace tq {
namespace io {

namespace internal {

// The whitespace-separated words of a text file, extracted like values from a stream in the classic
// locale: once an extraction fails, every later one fails too.
class WordReader {
public:
    // Keeps a reference, so the file has to outlive the reader.
    explicit WordReader(InputFile &file) : file_(file) {}

    explicit operator bool() const { return good_; }
    bool operator!() const { return !good_; }
    std::uint64_t bytes_left() const { return file_.remaining(); }

    WordReader &operator>>(std::string &word) {
        if (good_ && !next_word())
            good_ = false;
        if (good_)
            word = word_;
        return *this;
    }

    // A number written out in digits; "nan", "inf" and the like are refused, as a stream refuses them.
    template <typename T> WordReader &operator>>(T &value) {
        static_assert(std::is_arithmetic<T>::value, "numbers only");
        // A word that fails to convert has already been consumed; the cleared flag then stops
        // later extractions from reading on in the wrong place.
        if (good_ && !(next_word() && starts_with_digits() && parse_number(word_, value)))
            good_ = false;
        return *this;
    }

private:
    // Stops in front of the separator after the word, which stays in the file and counts in
    // bytes_left. A negative `c` ends both loops before isspace sees it, and the word is empty
    // when nothing but whitespace was left.
    bool next_word() {
        word_.clear();
        int c = file_.peek();
        while (c >= 0 && std::isspace(c)) {
            file_.consume(1);
            c = file_.peek();
        }
        while (c >= 0 && !std::isspace(c)) {
            word_.push_back(static_cast<char>(c));
            file_.consume(1);
            c = file_.peek();
        }
        return !word_.empty();
    }

    bool starts_with_digits() const {
        // Skips one sign: "-5" is judged by the 5, "-inf" by the i and refused, and a lone "+" has
        // nothing left to judge and is refused too.
        const std::size_t first = !word_.empty() && (word_[0] == '+' || word_[0] == '-') ? 1 : 0;
        return first < word_.size() && !std::isalpha(static_cast<unsigned char>(word_[first]));
    }

    InputFile &file_;
    std::string word_;
    bool good_ = true;
};

} // namespace internal

namespace {

using internal::WordReader;

// Every number or word of the text format takes at least one character and one separator.
constexpr std::uint64_t min_token_bytes = 2;

// Divides the bytes instead of multiplying the count, so a huge count cannot overflow. Each token
// needs a separator before it, as next_word leaves that one unread: with 600 bytes left and 3
// tokens each, at most 600 / 6 = 100 records fit.
bool count_fits(std::uint64_t count, std::uint64_t tokens_each, std::uint64_t left) {
    return count <= left / (tokens_each * min_token_bytes);
}

// A count after its keyword; false when unreadable.
bool read_count(WordReader &in, std::uint64_t &count) {
    std::string keyword;
    // The keyword can be any word, but it has to be separated from the number: "num_points:5" is
    // one word, and the next word would be taken as the count.
    return static_cast<bool>(in >> keyword >> count);
}

bool read_vec3_block(WordReader &in, std::vector<Vec3f> &values, std::size_t n, const char *what) {
    values.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (!(in >> values[k].x >> values[k].y >> values[k].z)) {
            LOG(ERROR) << "Failed reading the " << what << " of the " << k << "_th point";
            return false;
        }
    }
    return true;
}

// Points as floats, or as doubles translated by the first point / the reference point.
bool read_points(WordReader &in, std::vector<Vec3f> &points, bool &translated, Vec3d &reference,
                 const std::string &file_name) {
    internal::PointTranslation translation;
    translated = translation.active();
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!translated) {
            in >> points[k].x >> points[k].y >> points[k].z;
        } else {
            Vec3d p;
            in >> p.x >> p.y >> p.z;
            // The first point sets the reference before any point is stored. `in` is tested first
            // so that a point that failed to parse is not taken.
            if (k == 0 && in && translation.take(p) == internal::Reference::unusable) {
                internal::log_unusable_reference("load_vg", file_name, p);
                return false;
            }
            points[k] = translation.store(p);
        }
        if (!in) {
            LOG(ERROR) << "Failed reading the " << k << "_th point";
            return false;
        }
    }
    reference = translation.offset();
    return true;
}

} // namespace

// Reads one record, for groups and their children alike. An early failure is logged and the code
// goes on, but the reader stays failed, so one of the count checks further down returns false.
bool PointCloudIO_vg::read_ascii_group(WordReader &in, VertexGroup &group) {
    group.indices.clear();
    std::string keyword;
    int type = -1;
    if (!(in >> keyword >> type))
        LOG_FIRST_N(3, ERROR, "Failed reading vertex group type. ");

    std::uint64_t parameter_count = 0;
    in >> keyword >> parameter_count;
    // A mismatch is logged without stopping: the count in the file still decides how many numbers
    // are read, which keeps the reader in step with the text.
    if (in && parameter_count != static_cast<std::uint64_t>(num_group_parameters(type)))
        LOG(ERROR) << "sizes don't match";
    if (!count_fits(parameter_count, 1, in.bytes_left()))
        return false;
    in >> keyword;
    std::vector<float> parameters(static_cast<std::size_t>(parameter_count), 0.0f);
    for (float &parameter : parameters) {
        if (!(in >> parameter)) {
            parameter = 0.0f;
            LOG_FIRST_N(3, ERROR, "Failed reading vertex group parameters. ");
        }
    }

    std::string label;
    if (!(in >> keyword >> label))
        LOG_FIRST_N(3, ERROR, "failed reading vertex group label. ");
    Vec3f color;
    in >> keyword >> color.x >> color.y >> color.z;

    std::uint64_t point_count = 0;
    in >> keyword >> point_count;
    if (!in || !count_fits(point_count, 1, in.bytes_left()))
        return false;
    group.primitive_type = type;
    assign_group_parameters(group, parameters);
    group.indices.resize(static_cast<std::size_t>(point_count));
    for (int &index : group.indices)
        in >> index;
    group.label = label;
    group.color = color;
    // The indices are not tested one by one; a failure at any of them shows up here.
    return static_cast<bool>(in);
}

// The fields have to come in the order read_ascii_group takes them. Line breaks are for the eye,
// since the reader treats all whitespace alike.
void PointCloudIO_vg::write_ascii_group(std::ostream &out, const VertexGroup &group) {
    const std::vector<float> parameters = get_group_parameters(group);
    out << "group_type: " << group.primitive_type << "\n";
    out << "num_group_parameters: " << parameters.size() << "\n";
    out << "group_parameters: ";
    for (const float parameter : parameters)
        out << parameter << " ";
    out << "\n";
    out << "group_label: " << group.label << "\n";
    out << "group_color: " << group.color.x << " " << group.color.y << " " << group.color.z << "\n";
    out << "group_num_point: " << group.indices.size() << "\n";
    for (const int index : group.indices)
        out << index << " ";
    out << "\n";
}

bool PointCloudIO_vg::load_vg(const std::string &file_name, PointCloud *cloud) {
    InputFile file(file_name);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    const std::uint64_t file_size = file.size();
    WordReader in(file);

    std::uint64_t n = 0;
    if (!read_count(in, n)) {
        LOG(ERROR) << "Failed reading point number";
        return false;
    }
    if (n == 0) {
        LOG(ERROR) << "Invalid point number (must be positive): " << n;
        return false;
    }
    // Three tokens are the least a point takes, so a short file with a huge count is refused
    // before the vectors are sized.
    if (n > UINT_MAX || !count_fits(n, 3, in.bytes_left())) {
        LOG(ERROR) << "load_vg: " << file_name << ": " << n << " points declared, the file holds " << file_size
                   << " bytes";
        return false;
    }

    std::vector<Vec3f> points, colors, normals;
    GroupProperties groups;
    bool translated = false;
    Vec3d reference;
    try {
        points.resize(static_cast<std::size_t>(n));
        if (!read_points(in, points, translated, reference, file_name))
            return false;

        std::uint64_t count = 0;
        if (!read_count(in, count)) {
            LOG(ERROR) << "Failed reading color number";
            return false;
        }
        // A count equal to `n` announces a block. With 0 the vector stays empty and the next word
        // is already the normals keyword.
        if (count == n && !read_vec3_block(in, colors, points.size(), "color"))
            return false;
        if (!read_count(in, count)) {
            LOG(ERROR) << "Failed reading normal number";
            return false;
        }
        if (count == n) {
            if (!read_vec3_block(in, normals, points.size(), "normal"))
                return false;
            // Element 0 exists because `n` is at least 1 here. The check just warns; the normals
            // are passed on as read.
            const float length = normals[0].length();
            if (std::abs(1.0f - length) > 1e-6f)
                LOG(WARNING) << "Normals not normalized (length of the first normal vector is " << length << ")";
        }

        std::uint64_t group_count = 0;
        if (!read_count(in, group_count)) {
            LOG(ERROR) << "Failed reading vertex group number";
            return false;
        }
        // A group record holds at least its seven keywords and six numbers.
        if (!count_fits(group_count, 13, in.bytes_left())) {
            LOG(ERROR) << "load_vg: " << file_name << ": " << group_count << " vertex groups declared, the file holds "
                       << file_size << " bytes";
            return false;
        }
        for (std::uint64_t i = 0; i < group_count; ++i) {
            VertexGroup group;
            if (!read_ascii_group(in, group)) {
                LOG(ERROR) << "load_vg: " << file_name << ": vertex group " << i << " is truncated or malformed";
                return false;
            }
            // The index follows the position in the file, from 0; the text has no field for it.
            group.primitive_index = static_cast<int>(i);
            if (!apply_group(group, points.size(), groups, file_name))
                return false;
            std::uint64_t child_count = 0;
            if (!read_count(in, child_count) || !count_fits(child_count, 13, in.bytes_left())) {
                LOG(ERROR) << "Failed reading children number";
                return false;
            }
            for (std::uint64_t j = 0; j < child_count; ++j) {
                // A child is parsed to check its text and move past it; its content is not passed
                // on.
                VertexGroup child;
                if (!read_ascii_group(in, child)) {
                    LOG(ERROR) << "load_vg: " << file_name << ": a child of vertex group " << i
                               << " is truncated or malformed";
                    return false;
                }
            }
        }
    } catch (const std::bad_alloc &) {
        LOG(ERROR) << "load_vg: " << file_name << ": not enough memory for " << n << " points";
        return false;
    }
    return install(cloud, points, colors, normals, groups, translated, reference, "load_vg", file_name);
}

bool PointCloudIO_vg::save_vg(const std::string &file_name, const PointCloud *cloud) {
    ReplacingFile file(file_name, false);
    if (!file.is_open()) {
        LOG(ERROR) << "Could not open file: " << file_name;
        return false;
    }
    std::ostream &out = file.stream();
    // The default of 6 digits would write 1234567.25 as 1.23457e+06.
    out.precision(16);
    const auto colors = get_property(*cloud, prop::color);
    const auto normals = get_property(*cloud, prop::normal);
    Vec3d translation;
    const bool translated = translation_of(*cloud, translation);
    std::vector<VertexGroup> groups;
    collect_groups(cloud, groups);

    const std::vector<Vec3f> &points = cloud->points();
    out << "num_points: " << points.size() << "\n";
    for (const Vec3f &p : points) {
        for (std::size_t k = 0; k < 3; ++k) {
            // The sum is formed in double: 0.123 + 500000 in float would come out as 500000.125.
            if (translated)
                out << static_cast<double>(p[k]) + translation[k] << " ";
            else
                out << p[k] << " ";
        }
    }
    out << "\n";
    for (const auto &entry : {std::make_pair("num_colors: ", colors), std::make_pair("num_normals: ", normals)}) {
        // The count is either the number of points or 0, the two cases load_vg tells apart; with 0
        // no values follow.
        out << entry.first << (entry.second ? points.size() : 0) << "\n";
        if (!entry.second)
            continue;
        for (const Vec3f &v : entry.second.vector())
            out << v.x << " " << v.y << " " << v.z << " ";
        out << "\n";
    }
    out << "num_groups: " << groups.size() << "\n";
    for (const VertexGroup &group : groups) {
        write_ascii_group(out, group);
        // Children get no such count of their own, so groups nest one level deep, as load_vg
        // expects.
        out << "num_children: " << group.children.size() << "\n";
        for (const VertexGroup &child : group.children)
            write_ascii_group(out, child);
    }
    // The stream is not tested during writing, so a failed write is reported here.
    if (!file.commit()) {
        LOG(ERROR) << "save_vg: could not write file: " << file_name;
        return false;
    }
    return true;
}

} // namespace io
} // namespace tq
