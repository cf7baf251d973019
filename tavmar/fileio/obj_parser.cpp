/*
 * Turns OBJ text and the MTL files it names into one record of flat arrays behind a C interface.
 * The read function opens the file through the callbacks, parse_file cuts its chunks into lines,
 * and Parser appends what each line holds to the vectors of Record. Lines must arrive in file
 * order, because negative indices, the active material and the open group and object sections
 * depend on what came before. After the last line, finish closes the open sections, and then
 * publish builds the C structs and points them into the vectors. From then on the vectors and
 * strings must not change, since the caller holds pointers into them until fast_obj_destroy.
 */
#include <tavmar/fileio/obj_parser.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <tavmar/util/input_file.h>

namespace {

constexpr std::size_t kChunkBytes = 65536;
constexpr unsigned int kBadIndex = 0xFFFFFFFFu;

struct Map {
    std::string name, path;
    bool set = false;
};

struct Material {
    std::string name;
    double Ka[3] = {0, 0, 0}, Kd[3] = {1, 1, 1}, Ks[3] = {0, 0, 0}, Ke[3] = {0, 0, 0}, Kt[3] = {0, 0, 0};
    double Ns = 1, Ni = 1;
    double Tf[3] = {1, 1, 1};
    double d = 1;
    int illum = 1;
    // The slot order is shared by three places: this array, map_names in parse_mtl_line and the
    // pointer table in publish. A change to one must be made in the others, or a texture lands
    // under the wrong field.
    Map maps[9]; // map_Ka, map_Kd, map_Ks, map_Ke, map_Kt, map_Ns, map_Ni, map_d, map_bump
};

struct Group {
    std::string name;
    bool named = false;
    // The offsets count the faces and corners stored before the section starts. Zero is right for
    // the first section, which is open from the start of the file without a "g" or "o" line.
    unsigned int face_count = 0, face_offset = 0, index_offset = 0;
};

// The record with the storage its pointers refer to; fast_obj_destroy deletes it whole.
struct Record : fast_obj_mesh {
    // Because of the dummy entry, size() / 3 is both the published count and the index the next
    // position will get: 3 values at the start, so the first "v" line becomes position 1.
    std::vector<double> position_store{0, 0, 0};
    std::vector<double> texcoord_store{0, 0};
    std::vector<double> normal_store{0, 0, 1};
    std::vector<unsigned int> face_vertex_store, face_material_store;
    std::vector<fast_obj_index> index_store;
    std::vector<Material> material_store;
    std::vector<Group> object_store, group_store;
    std::string message_text;
    std::vector<fast_obj_material> material_records;
    std::vector<fast_obj_group> object_records, group_records;
};

// '\r' counts as a blank so that files with CR LF line ends parse the same. '\n' must not be one,
// or a scan would run on into the next line.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
// A space does not end a name, so "my wood.png" stays whole, and spaces at its end are kept too.
bool ends_name(char c) {
    return c == '\t' || c == '\r' || c == '\n';
}

const char *skip_blanks(const char *p) {
    while (is_blank(*p))
        ++p;
    return p;
}

// Every line handled here ends in '\n', which stops every scan.
class Parser {
public:
    Parser(Record &record, const fast_obj_callbacks &callbacks, void *user_data, std::string base)
        : r_(record), callbacks_(callbacks), user_data_(user_data), base_(std::move(base)) {}

    void parse_obj_line(const char *p);
    void finish();
    std::size_t digitless() const { return digitless_; }

private:
    const char *number(const char *p, double &value);
    const char *index(const char *p, std::size_t count, unsigned int &out);
    const char *face(const char *p);
    void close_group(std::vector<Group> &list, Group &current);
    void use_material(const std::string &name);
    void read_material_file(const std::string &name);
    void parse_mtl_line(const char *p, Material &current, bool &have_current, bool &d_read);
    std::string name_from(const char *p) const;
    std::string path_of(const std::string &name) const;

    Record &r_;
    // Held by reference, so the caller's callbacks must outlive the parser; they are used again
    // for each "mtllib" line.
    const fast_obj_callbacks &callbacks_;
    void *user_data_;
    std::string base_;
    // Counts across the OBJ file and its material files, and includes numbers that are absent or
    // out of range; the count ends up in the record's message.
    std::size_t digitless_ = 0;
    bool unreadable_ = false; // since the start of the line: text or a number out of range for a number
    unsigned int material_ = 0;
    // Two independent sections are open at once: each face counts in both, and a "g" line does not
    // close the object, nor an "o" line the group.
    Group group_, object_;
};

// sign, digits, optional fraction, optional exponent; converted exactly. No digit at all: 0,
// counted, and the position stays so the next number of the line starts at the same text.
const char *Parser::number(const char *p, double &value) {
    p = skip_blanks(p);
    const char *start = p;
    const char *q = p;
    if (*q == '+' || *q == '-')
        ++q;
    bool digits = false;
    while (is_digit(*q)) {
        ++q;
        digits = true;
    }
    if (*q == '.') {
        ++q;
        while (is_digit(*q)) {
            ++q;
            digits = true;
        }
    }
    if (!digits) {
        value = 0;
        ++digitless_;
        // A number that is merely absent, at the end of the line or before a "#", is not
        // unreadable. "v 1 2" gives z = 0 and adds one to the count, but leaves the flag alone.
        unreadable_ = unreadable_ || (*start != '\n' && *start != '\0' && *start != '#');
        // Since the position stays, "v nan 1 2" meets "nan" three times: the position becomes (0,
        // 0, 0) and the count rises by 3.
        return start;
    }
    // The exponent is taken only if a digit follows it. In "3e" the number is 3 and the scan stops
    // at the "e".
    if (*q == 'e' || *q == 'E') {
        const char *e = q + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (is_digit(*e)) {
            while (is_digit(*e))
                ++e;
            q = e;
        }
    }
    // std::from_chars accepts a leading minus but no plus, so a plus is stepped over here.
    const char *from = *start == '+' ? start + 1 : start;
    value = 0;
    const auto result = std::from_chars(from, q, value);
    if (result.ec != std::errc()) {
        // beyond the range of a double: unreadable like a number without digits, but passed over
        value = 0;
        ++digitless_;
        unreadable_ = true;
    }
    return q;
}

// Digits with an optional leading "-"; negative counts back from `count` (dummy included).
const char *Parser::index(const char *p, std::size_t count, unsigned int &out) {
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    std::uint64_t value = 0;
    while (is_digit(*p)) {
        // Accumulation stops once the value reaches 2^40, so a long run of digits cannot overflow
        // 64 bits. Such a value is still far above 32 bits and becomes kBadIndex below; the
        // remaining digits are passed over.
        if (value < (std::uint64_t(1) << 40))
            value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    if (!negative) {
        out = value > kBadIndex ? kBadIndex : static_cast<unsigned int>(value);
    } else if (value == 0) {
        out = 0;
    } else {
        // With three positions read, count is 4: "-1" gives 3, the newest, and "-3" gives 1. "-4"
        // would give 0, the dummy, which means "not given" in a corner, so it is turned into
        // kBadIndex.
        out = value > count ? kBadIndex : static_cast<unsigned int>(count - value);
        if (out == 0)
            out = kBadIndex; // before the first real entry
    }
    return p;
}

const char *Parser::face(const char *p) {
    unsigned int corners = 0;
    while (true) {
        p = skip_blanks(p);
        // A corner has to start with a digit or "-", so index moves past at least one character on
        // each pass and the loop comes to an end.
        if (!is_digit(*p) && *p != '-')
            break; // end of line, or text that is no corner: the rest of the line is ignored
        fast_obj_index corner = {0, 0, 0};
        p = index(p, r_.position_store.size() / 3, corner.p);
        if (*p == '/') {
            ++p;
            // The texture coordinate may be left out between the slashes: "7//2" gives p = 7, t =
            // 0, n = 2.
            if (is_digit(*p) || *p == '-')
                p = index(p, r_.texcoord_store.size() / 2, corner.t);
            if (*p == '/') {
                ++p;
                if (is_digit(*p) || *p == '-')
                    p = index(p, r_.normal_store.size() / 3, corner.n);
            }
        }
        r_.index_store.push_back(corner);
        ++corners;
    }
    // One entry goes into each of the two face arrays, which keeps them the same length. An "f"
    // line without corners is still stored, as a face with 0 corners.
    r_.face_vertex_store.push_back(corners);
    r_.face_material_store.push_back(material_);
    ++group_.face_count;
    ++object_.face_count;
    return p;
}

void Parser::close_group(std::vector<Group> &list, Group &current) {
    // A section without faces leaves no trace in the list, so a "g" line directly followed by
    // another does not produce an empty group.
    if (current.face_count > 0)
        list.push_back(current);
    current = Group();
    // The next section begins where the stored faces end. After two quads at the start of the
    // file, face_offset is 2 and index_offset is 8.
    current.face_offset = static_cast<unsigned int>(r_.face_vertex_store.size());
    current.index_offset = static_cast<unsigned int>(r_.index_store.size());
}

std::string Parser::name_from(const char *p) const {
    p = skip_blanks(p);
    const char *end = p;
    while (!ends_name(*end))
        ++end;
    return std::string(p, end);
}

std::string Parser::path_of(const std::string &name) const {
    // Plain joining works because base_ is empty or ends in its separator. Texture names inside a
    // material file are joined to the directory of the OBJ file as well.
    return base_ + name;
}

void Parser::use_material(const std::string &name) {
    // The first material with the name wins if there are several.
    for (std::size_t i = 0; i < r_.material_store.size(); ++i) {
        if (r_.material_store[i].name == name) {
            material_ = static_cast<unsigned int>(i);
            return;
        }
    }
    // An unknown name gets a material with default values, so faces keep a valid material index
    // and the name survives even when the material file could not be opened.
    Material m;
    m.name = name;
    r_.material_store.push_back(m);
    material_ = static_cast<unsigned int>(r_.material_store.size() - 1);
}

bool starts_word(const char *p, const char *word) {
    const std::size_t n = std::strlen(word);
    // The blank after the word is required, so "map_Kd" does not match a longer word that begins
    // with it. Reading p[n] is in bounds because the n characters before it matched.
    return std::strncmp(p, word, n) == 0 && is_blank(p[n]);
}

void Parser::parse_obj_line(const char *p) {
    p = skip_blanks(p);
    double x = 0, y = 0, z = 0;
    if (p[0] == 'v' && is_blank(p[1])) {
        // vt, vn and material numbers set the flag too, so it is cleared here to speak for this
        // position alone.
        unreadable_ = false;
        p = number(p + 1, x);
        p = number(p, y);
        number(p, z);
        // 0 can stand for "none yet" because index 0 is the dummy. The index is taken before the
        // insert, when size() / 3 is the one this position is about to get.
        if (unreadable_ && r_.unreadable_position == 0)
            r_.unreadable_position = static_cast<unsigned int>(r_.position_store.size() / 3);
        r_.position_store.insert(r_.position_store.end(), {x, y, z});
    } else if (p[0] == 'v' && p[1] == 't') {
        p = number(p + 2, x);
        number(p, y);
        r_.texcoord_store.insert(r_.texcoord_store.end(), {x, y});
    } else if (p[0] == 'v' && p[1] == 'n') {
        p = number(p + 2, x);
        p = number(p, y);
        number(p, z);
        r_.normal_store.insert(r_.normal_store.end(), {x, y, z});
    } else if (p[0] == 'f' && is_blank(p[1])) {
        // Negative indices are resolved at once, against the arrays as they stand at this line, so
        // they cannot refer to entries that come later.
        face(p + 1);
    } else if (p[0] == 'g' && is_blank(p[1])) {
        close_group(r_.group_store, group_);
        group_.name = name_from(p + 1);
        group_.named = true;
    } else if (p[0] == 'o' && is_blank(p[1])) {
        close_group(r_.object_store, object_);
        object_.name = name_from(p + 1);
        object_.named = true;
    } else if (starts_word(p, "mtllib")) {
        read_material_file(name_from(p + 6));
    } else if (starts_word(p, "usemtl")) {
        use_material(name_from(p + 6));
    }
}

void Parser::read_material_file(const std::string &name) {
    void *file = callbacks_.file_open(path_of(name).c_str(), user_data_);
    if (!file)
        return;
    const unsigned long size = callbacks_.file_size(file, user_data_);
    // The two extra bytes leave room for the '\n' and '\0' added below. The '\n' ends a last line
    // that lacks one, so memchr in the loop finds a line end every time.
    std::vector<char> text(static_cast<std::size_t>(size) + 2, '\0');
    const std::size_t read = callbacks_.file_read(file, text.data(), static_cast<std::size_t>(size), user_data_);
    callbacks_.file_close(file, user_data_);
    text.resize(read);
    text.push_back('\n');
    text.push_back('\0');

    Material current;
    bool have_current = false;
    bool d_read = false;
    const char *p = text.data();
    const char *end = text.data() + read + 1;
    while (p < end) {
        const char *line_end = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        parse_mtl_line(p, current, have_current, d_read);
        p = line_end + 1;
    }
    // A material is stored when the next "newmtl" begins, so the last one has to be stored here.
    if (have_current)
        r_.material_store.push_back(current);
}

void Parser::parse_mtl_line(const char *p, Material &m, bool &have_current, bool &d_read) {
    static const char *const map_names[9] = {"map_Ka", "map_Kd", "map_Ks", "map_Ke",  "map_Kt",
                                             "map_Ns", "map_Ni", "map_d",  "map_bump"};
    p = skip_blanks(p);
    if (starts_word(p, "newmtl")) {
        // Values before the first "newmtl" went into a scratch material, which is dropped here
        // rather than stored.
        if (have_current)
            r_.material_store.push_back(m);
        m = Material();
        m.name = name_from(p + 6);
        have_current = true;
        return;
    }
    const struct {
        const char *key;
        double *values;
    } colours[] = {{"Ka", m.Ka}, {"Kd", m.Kd}, {"Ks", m.Ks}, {"Ke", m.Ke}, {"Kt", m.Kt}, {"Tf", m.Tf}};
    // A component that is missing reads as 0, not as the default: "Kd 0.5" gives (0.5, 0, 0).
    for (const auto &c : colours) {
        if (starts_word(p, c.key)) {
            const char *q = number(p + 2, c.values[0]);
            q = number(q, c.values[1]);
            number(q, c.values[2]);
            return;
        }
    }
    if (starts_word(p, "Ns")) {
        number(p + 2, m.Ns);
    } else if (starts_word(p, "Ni")) {
        number(p + 2, m.Ni);
    } else if (starts_word(p, "Tr")) {
        // Tr is transparency, the complement of d: "Tr 0.25" gives d = 0.75.
        double t = 0;
        number(p + 2, t);
        if (!d_read)
            m.d = 1.0 - t;
    } else if (starts_word(p, "d")) {
        number(p + 1, m.d);
        d_read = true;
    } else if (starts_word(p, "illum")) {
        p = skip_blanks(p + 5);
        bool negative = *p == '-';
        if (negative)
            ++p;
        long value = 0;
        // The limit is tested before each digit, so the largest result is 999999999, which fits an
        // int.
        while (is_digit(*p) && value < 100000000)
            value = value * 10 + (*p++ - '0');
        m.illum = static_cast<int>(negative ? -value : value);
    } else if (std::strncmp(p, "map_", 4) == 0) {
        // Ten spellings for nine slots: the last pass tries "map_Bump", which shares slot 8 with
        // "map_bump".
        for (int k = 0; k < 10; ++k) {
            const char *key = k < 9 ? map_names[k] : "map_Bump";
            if (!starts_word(p, key))
                continue;
            const char *q = skip_blanks(p + std::strlen(key));
            if (*q == '-')
                return; // map options are not read
            Map &map = m.maps[k < 9 ? k : 8];
            map.name = name_from(q);
            map.path = path_of(map.name);
            map.set = true;
            return;
        }
    }
}

void Parser::finish() {
    // Faces after the last "g" or "o" line are still only in the open sections; without this step
    // those sections would be lacking from the record.
    close_group(r_.group_store, group_);
    close_group(r_.object_store, object_);
}

char *text_of(const std::string &s) {
    // The cast is there because the C structs have non-const char pointers. The pointer is valid
    // only while the string is neither changed nor moved, and a short string may keep its text
    // inside the object itself.
    return const_cast<char *>(s.c_str());
}

fast_obj_texture_map map_record(const Map &map) {
    fast_obj_texture_map out = {nullptr, nullptr};
    if (map.set) {
        out.name = text_of(map.name);
        out.path = text_of(map.path);
    }
    return out;
}

bool fits(std::size_t n) {
    return n <= std::numeric_limits<unsigned int>::max();
}

// Points the record's fields at its storage; false when a count does not fit 32 bits.
bool publish(Record &r) {
    // The face materials need no check of their own, as they are as many as the faces.
    if (!fits(r.position_store.size() / 3) || !fits(r.index_store.size()) || !fits(r.face_vertex_store.size()) ||
        !fits(r.texcoord_store.size() / 2) || !fits(r.normal_store.size() / 3))
        return false;
    r.position_count = static_cast<unsigned int>(r.position_store.size() / 3);
    r.positions = r.position_store.data();
    r.texcoord_count = static_cast<unsigned int>(r.texcoord_store.size() / 2);
    r.texcoords = r.texcoord_store.data();
    r.normal_count = static_cast<unsigned int>(r.normal_store.size() / 3);
    r.normals = r.normal_store.data();
    r.face_count = static_cast<unsigned int>(r.face_vertex_store.size());
    r.face_vertices = r.face_vertex_store.data();
    r.face_materials = r.face_material_store.data();
    r.indices = r.index_store.data();

    // By reference, not by copy: the names and paths handed out must point into material_store
    // itself.
    for (const Material &m : r.material_store) {
        fast_obj_material out;
        out.name = text_of(m.name);
        for (int k = 0; k < 3; ++k) {
            out.Ka[k] = m.Ka[k];
            out.Kd[k] = m.Kd[k];
            out.Ks[k] = m.Ks[k];
            out.Ke[k] = m.Ke[k];
            out.Kt[k] = m.Kt[k];
            out.Tf[k] = m.Tf[k];
        }
        out.Ns = m.Ns;
        out.Ni = m.Ni;
        out.d = m.d;
        out.illum = m.illum;
        fast_obj_texture_map *maps[9] = {&out.map_Ka, &out.map_Kd, &out.map_Ks, &out.map_Ke,  &out.map_Kt,
                                         &out.map_Ns, &out.map_Ni, &out.map_d,  &out.map_bump};
        for (int k = 0; k < 9; ++k)
            *maps[k] = map_record(m.maps[k]);
        r.material_records.push_back(out);
    }
    r.material_count = static_cast<unsigned int>(r.material_records.size());
    // Taken after the loop, because push_back can move the array while it grows.
    r.materials = r.material_records.empty() ? nullptr : r.material_records.data();

    const auto groups_of = [](const std::vector<Group> &in, std::vector<fast_obj_group> &out) {
        // A null name means that no "g" or "o" line opened the section; a line without a name
        // gives an empty string instead.
        for (const Group &g : in)
            out.push_back({g.named ? text_of(g.name) : nullptr, g.face_count, g.face_offset, g.index_offset});
    };
    groups_of(r.object_store, r.object_records);
    groups_of(r.group_store, r.group_records);
    r.object_count = static_cast<unsigned int>(r.object_records.size());
    r.objects = r.object_records.empty() ? nullptr : r.object_records.data();
    r.group_count = static_cast<unsigned int>(r.group_records.size());
    r.groups = r.group_records.empty() ? nullptr : r.group_records.data();
    r.message = r.message_text.empty() ? nullptr : text_of(r.message_text);
    return true;
}

// The path up to and including its last "/" or "\".
std::string base_directory(const char *path) {
    const std::string p(path);
    // "models/car.obj" gives "models/", and "car.obj" gives an empty string, so names are then
    // used as they are.
    const std::size_t slash = p.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// Reads the file in chunks and hands every complete line to the parser. A line longer than a
// chunk is read whole (the buffer grows), never cut.
bool parse_file(void *file, const fast_obj_callbacks &callbacks, void *user_data, Parser &parser) {
    std::vector<char> buffer(2 * kChunkBytes + 1);
    std::size_t held = 0;
    while (true) {
        // Room for the bytes held, a full chunk, an added '\n' and the final '\0'. Growth happens
        // when an unfinished line has filled the buffer too far for another chunk.
        if (buffer.size() < held + kChunkBytes + 2)
            buffer.resize(2 * buffer.size());
        const std::size_t read = callbacks.file_read(file, buffer.data() + held, kChunkBytes, user_data);
        if (read == 0 && held == 0)
            return true;
        held += read;
        // A read shorter than the request is taken as the end of the file, and an unfinished last
        // line gets its '\n'. A caller's file_read must therefore fill the request except at the
        // end.
        if (read == 0 || (read < kChunkBytes && buffer[held - 1] != '\n'))
            buffer[held++] = '\n';
        buffer[held] = '\0';

        const char *p = buffer.data();
        const char *end = buffer.data() + held;
        while (p < end) {
            const char *lf = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!lf)
                break;
            parser.parse_obj_line(p);
            p = lf + 1;
        }
        // The start of an unfinished line moves to the front, and the next chunk is read in right
        // behind it. The two ranges can overlap, hence memmove.
        const std::size_t rest = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, rest);
        held = rest;
        if (read == 0)
            return true;
    }
}

// The file operations of fast_obj_read: an input file, whose size is 0 for anything but a regular file.
void *default_open(const char *path, void *) {
    auto *file = new (std::nothrow) tq::InputFile(path);
    // Failure to open has to come back as null, since that is what the callers of file_open test.
    if (file && !file->is_open()) {
        delete file;
        return nullptr;
    }
    return file;
}
void default_close(void *file, void *) {
    delete static_cast<tq::InputFile *>(file);
}
std::size_t default_read(void *file, void *dst, std::size_t bytes, void *) {
    return static_cast<tq::InputFile *>(file)->read(dst, bytes);
}
unsigned long default_size(void *file, void *) {
    return static_cast<unsigned long>(static_cast<tq::InputFile *>(file)->size());
}

} // namespace

extern "C" {

fast_obj_mesh *fast_obj_read(const char *path) {
    const fast_obj_callbacks callbacks = {default_open, default_close, default_read, default_size};
    return fast_obj_read_with_callbacks(path, &callbacks, nullptr);
}

fast_obj_mesh *fast_obj_read_with_callbacks(const char *path, const fast_obj_callbacks *callbacks, void *user_data) {
    if (!callbacks || !path)
        return nullptr;
    void *file = callbacks->file_open(path, user_data);
    if (!file)
        return nullptr;
    Record *record = nullptr;
    try {
        record = new Record();
        static_cast<fast_obj_mesh &>(*record) = fast_obj_mesh();
        Parser parser(*record, *callbacks, user_data, base_directory(path));
        parse_file(file, *callbacks, user_data, parser);
        parser.finish();
        if (parser.digitless() > 0)
            record->message_text =
                "file contains " + std::to_string(parser.digitless()) + " NaN coordinates (changed to zeros)";
        callbacks->file_close(file, user_data);
        // Cleared so that the handler below does not close the file a second time if publish runs
        // out of memory.
        file = nullptr;
        // Must follow finish and the message, as it takes pointers to the finished storage.
        if (!publish(*record)) {
            delete record;
            return nullptr;
        }
        return record;
    } catch (const std::bad_alloc &) {
        if (file)
            callbacks->file_close(file, user_data);
        delete record;
        return nullptr;
    }
}

void fast_obj_destroy(fast_obj_mesh *mesh) {
    // The cast back to Record is essential: fast_obj_mesh has no virtual destructor, and the
    // vectors belong to Record. Null is accepted, but a mesh that fast_obj_read or its callback
    // variant did not create is not.
    delete static_cast<Record *>(mesh);
}

} // extern "C"
