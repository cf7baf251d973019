// TrueType outlines as stb_truetype reads them (stbtt__GetGlyphShapeTT): a simple glyph's contour end
// points, instructions, flags and coordinates inside its slot of "glyf"; a composite glyph's component
// records inside its slot, each placed by x and y offsets, and a graph of components without cycles
// whose depth and size are bounded. stb_truetype moves each component's points in floats and stores
// them as 16-bit integers, level by level: every point it moves must land inside 16 bits.
#include <tavmar/renderer/font_check.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tq {
namespace internal {
namespace font_check {

namespace {

// Nesting of composite glyphs: stb_truetype builds each level in a recursive call.
constexpr int kMaxComponentDepth = 16;
// Outline vertices stb_truetype allocates and copies to build all glyphs once (a composite glyph builds
// each component anew and copies what it has so far for every one): bounds the memory and time of one
// glyph and of the outline check over the font.
constexpr std::uint64_t kMaxOutlineWork = std::uint64_t(1) << 25;

// A box around every x and y that stb_truetype stores in a glyph's outline vertices: the points and
// the control points, which are (0, 0) for moves and lines. It is the smallest such box unless a
// component is rotated or sheared.
struct Box {
    int x_min = 0, y_min = 0, x_max = 0, y_max = 0;
};

// A component's placement as stbtt__GetGlyphShapeTT builds it, in floats: the matrix (a, b, c, d),
// the offset (e, f), and the lengths m of (a, b) and n of (c, d), by which it scales a second time.
struct Component {
    std::uint32_t glyph = 0;
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, e = 0.0f, f = 0.0f, m = 1.0f, n = 1.0f;

    // The 16-bit box of the moved points; false when one of them would not fit in 16 bits. The point
    // (x, y) goes to (m (a x + c y + e), n (b x + d y + f)), computed in float in stb_truetype's order and
    // truncated; each expression is monotonic in x and in y, so its extremes over the box lie at the box's
    // corners (for a rotated component a corner may lie beyond every point, and the bound is then a
    // little early).
    bool move(const Box &box, Box &moved) const {
        float x_low = 0.0f, x_high = 0.0f, y_low = 0.0f, y_high = 0.0f;
        for (int corner = 0; corner < 4; ++corner) {
            const auto x = static_cast<float>(corner & 1 ? box.x_max : box.x_min);
            const auto y = static_cast<float>(corner & 2 ? box.y_max : box.y_min);
            const float moved_x = m * (a * x + c * y + e), moved_y = n * (b * x + d * y + f);
            x_low = corner == 0 ? moved_x : std::min(x_low, moved_x);
            x_high = corner == 0 ? moved_x : std::max(x_high, moved_x);
            y_low = corner == 0 ? moved_y : std::min(y_low, moved_y);
            y_high = corner == 0 ? moved_y : std::max(y_high, moved_y);
        }
        // A float converts to a 16-bit integer when its whole part is one.
        const auto fits = [](float v) { return v > -32769.0f && v < 32768.0f; };
        if (!fits(x_low) || !fits(x_high) || !fits(y_low) || !fits(y_high))
            return false;
        moved = {static_cast<int>(x_low), static_cast<int>(y_low), static_cast<int>(x_high), static_cast<int>(y_high)};
        return true;
    }
};

struct Glyph {
    std::uint64_t vertices = 0; // stb_truetype's allocation for the outline (a bound of its vertices)
    Box box;                    // of the outline, when it has vertices
    std::uint64_t work = 0;     // vertices allocated and copied to build it
    int depth = 0;              // levels of components below it
    std::size_t first_component = 0, component_count = 0; // in GlyphGraph::components
    enum { unresolved, resolving, resolved } state = unresolved;
};

class GlyphGraph {
public:
    GlyphGraph(const unsigned char *glyf, std::uint32_t glyph_count) : glyf_(glyf), glyphs_(glyph_count) {}

    // Reads the glyph `g` in glyf[begin, end); false when a read leaves the slot.
    bool read(std::uint32_t g, std::uint64_t begin, std::uint64_t end) {
        if (begin == end)
            return true; // no outline
        const unsigned char *slot = glyf_ + begin;
        const std::uint64_t length = end - begin;
        const auto signed16 = [](std::uint32_t v) { return static_cast<int>(static_cast<std::int16_t>(v)); };
        if (signed16(read_u16(slot + 2)) > signed16(read_u16(slot + 6)) ||
            signed16(read_u16(slot + 4)) > signed16(read_u16(slot + 8)))
            return false; // the box is upside down
        const int contours = signed16(read_u16(slot));
        if (contours > 0)
            return read_simple(glyphs_[g], slot, length, static_cast<std::uint64_t>(contours));
        if (contours < 0)
            return read_composite(glyphs_[g], slot, length);
        return true;
    }

    // Follows the components of every composite glyph.
    bool resolve_all() {
        std::uint64_t work = 0;
        for (std::uint32_t g = 0; g < glyphs_.size(); ++g) {
            if (!resolve(g, 0))
                return false;
            work += glyphs_[g].work;
            if (work > kMaxOutlineWork)
                return false;
        }
        return true;
    }

private:
    bool read_simple(Glyph &glyph, const unsigned char *slot, std::uint64_t length, std::uint64_t contours) {
        if (12 + 2 * contours > length)
            return false;
        const unsigned char *end_points = slot + 10;
        const std::uint64_t instructions = read_u16(end_points + 2 * contours);
        std::uint64_t at = 12 + 2 * contours + instructions;
        const std::uint64_t points = 1 + std::uint64_t(read_u16(end_points + 2 * contours - 2));
        if (at > length)
            return false;
        flags_.resize(points);
        unsigned char flag = 0, repeat = 0;
        std::uint64_t coordinate_bytes = 0;
        for (std::uint64_t i = 0; i < points; ++i) {
            if (repeat == 0) {
                if (at >= length)
                    return false;
                flag = slot[at++];
                if (flag & 8) {
                    if (at >= length)
                        return false;
                    repeat = slot[at++];
                }
            } else {
                --repeat;
            }
            flags_[i] = flag;
            coordinate_bytes += (flag & 2) ? 1 : (flag & 16) ? 0 : 2; // x
            coordinate_bytes += (flag & 4) ? 1 : (flag & 32) ? 0 : 2; // y
        }
        if (coordinate_bytes > length - at || !contour_starts_fit(end_points, points))
            return false;
        glyph.vertices = glyph.work = points + 2 * contours;
        glyph.box = coordinate_box(slot + at, points);
        return true;
    }

    // The box of (0, 0) and the points, whose coordinates at `coordinates` follow the flags in flags_:
    // each is the sum of the deltas so far, kept as stb_truetype keeps it in 16 bits.
    Box coordinate_box(const unsigned char *coordinates, std::uint64_t points) const {
        Box box;
        for (int axis = 0; axis < 2; ++axis) {
            const unsigned short_flag = axis == 0 ? 2 : 4, same_flag = axis == 0 ? 16 : 32;
            std::int32_t sum = 0;
            int low = 0, high = 0;
            for (std::uint64_t i = 0; i < points; ++i) {
                const unsigned char flag = flags_[i];
                if (flag & short_flag) {
                    const std::int32_t delta = *coordinates++;
                    sum += (flag & same_flag) ? delta : -delta;
                } else if ((flag & same_flag) == 0) {
                    sum += static_cast<std::int16_t>(read_u16(coordinates));
                    coordinates += 2;
                }
                const int value = static_cast<std::int16_t>(static_cast<std::uint16_t>(sum));
                low = std::min(low, value);
                high = std::max(high, value);
            }
            (axis == 0 ? box.x_min : box.y_min) = low;
            (axis == 0 ? box.x_max : box.y_max) = high;
        }
        return box;
    }

    // A contour that starts off the curve takes its start from the next point, which must be a point of
    // the glyph: the contours start where the end points say, as stb_truetype steps through them.
    bool contour_starts_fit(const unsigned char *end_points, std::uint64_t points) const {
        std::uint64_t next_start = 0, contour = 0;
        for (std::uint64_t i = 0; i < points; ++i) {
            if (i != next_start)
                continue;
            if ((flags_[i] & 1) == 0) {
                if (i + 1 >= points)
                    return false;
                if (flags_[i + 1] & 1)
                    ++i;
            }
            next_start = 1 + std::uint64_t(read_u16(end_points + 2 * contour++));
        }
        return true;
    }

    bool read_composite(Glyph &glyph, const unsigned char *slot, std::uint64_t length) {
        glyph.first_component = components_.size();
        std::uint64_t at = 10;
        std::uint32_t flags = 0;
        do {
            if (at + 4 > length)
                return false;
            flags = read_u16(slot + at);
            if ((flags & 2) == 0)
                return false; // placed by matching points, which stb_truetype asserts against
            const std::uint64_t end = at + 4 + ((flags & 1) ? 4 : 2) +
                                      ((flags & 8)      ? 2
                                       : (flags & 0x40) ? 4
                                       : (flags & 0x80) ? 8
                                                        : 0);
            if (end > length)
                return false;
            components_.push_back(read_component(slot + at, flags));
            at = end;
        } while (flags & 0x20);
        glyph.component_count = components_.size() - glyph.first_component;
        return true;
    }

    // A component record that lies inside its slot, read with stb_truetype's float arithmetic.
    static Component read_component(const unsigned char *record, std::uint32_t flags) {
        const auto word = [](const unsigned char *p) {
            return static_cast<float>(static_cast<std::int16_t>(read_u16(p)));
        };
        const auto scale = [&](const unsigned char *p) { return word(p) / 16384.0f; };
        Component component;
        component.glyph = read_u16(record + 2);
        const unsigned char *p = record + 4;
        if (flags & 1) {
            component.e = word(p);
            component.f = word(p + 2);
            p += 4;
        } else {
            component.e = static_cast<signed char>(p[0]);
            component.f = static_cast<signed char>(p[1]);
            p += 2;
        }
        if (flags & 8) {
            component.a = component.d = scale(p);
        } else if (flags & 0x40) {
            component.a = scale(p);
            component.d = scale(p + 2);
        } else if (flags & 0x80) {
            component.a = scale(p);
            component.b = scale(p + 2);
            component.c = scale(p + 4);
            component.d = scale(p + 6);
        }
        // The sum in float, its square root in double, as stb_truetype takes it.
        component.m =
            static_cast<float>(std::sqrt(static_cast<double>(component.a * component.a + component.b * component.b)));
        component.n =
            static_cast<float>(std::sqrt(static_cast<double>(component.c * component.c + component.d * component.d)));
        return component;
    }

    bool resolve(std::uint32_t g, int level) {
        Glyph &glyph = glyphs_[g];
        if (glyph.state == Glyph::resolved)
            return true;
        if (glyph.state == Glyph::resolving || level > kMaxComponentDepth)
            return false; // a cycle, or too deep
        glyph.state = Glyph::resolving;
        for (std::size_t i = 0; i < glyph.component_count; ++i) {
            const Component &placement = components_[glyph.first_component + i];
            const std::uint32_t c = placement.glyph;
            if (c >= glyphs_.size())
                continue; // outside the font: no outline
            if (!resolve(c, level + 1))
                return false;
            const Glyph &component = glyphs_[c];
            if (component.vertices > 0) { // stb_truetype moves only a component with vertices
                Box moved;
                if (!placement.move(component.box, moved))
                    return false;
                glyph.box = glyph.vertices > 0
                                ? Box{std::min(glyph.box.x_min, moved.x_min), std::min(glyph.box.y_min, moved.y_min),
                                      std::max(glyph.box.x_max, moved.x_max), std::max(glyph.box.y_max, moved.y_max)}
                                : moved;
            }
            glyph.vertices += component.vertices;
            glyph.work += component.work + glyph.vertices;
            glyph.depth = std::max(glyph.depth, component.depth + 1);
            if (glyph.work > kMaxOutlineWork || glyph.depth > kMaxComponentDepth)
                return false;
        }
        glyph.state = Glyph::resolved;
        return true;
    }

    const unsigned char *glyf_;
    std::vector<Glyph> glyphs_;
    std::vector<Component> components_;
    std::vector<unsigned char> flags_; // of the simple glyph being read
};

} // namespace

bool glyph_outlines_fit(const unsigned char *data, const Span &glyf, const Span &loca, bool long_offsets,
                        std::uint32_t glyph_count) {
    const std::uint64_t entry = long_offsets ? 4 : 2;
    if ((std::uint64_t(glyph_count) + 1) * entry > loca.length)
        return false;
    GlyphGraph graph(data + glyf.offset, glyph_count);
    std::uint64_t previous = 0;
    for (std::uint32_t g = 0; g <= glyph_count; ++g) {
        const unsigned char *p = data + loca.offset + g * entry;
        const std::uint64_t at = long_offsets ? read_u32(p) : 2 * std::uint64_t(read_u16(p));
        // A glyph with an outline starts with a 10-byte header.
        if (at > glyf.length || (g > 0 && (at < previous || (at > previous && at - previous < 10))))
            return false;
        if (g > 0 && !graph.read(g - 1, previous, at))
            return false;
        previous = at;
    }
    return graph.resolve_all();
}

} // namespace font_check
} // namespace internal
} // namespace tq
