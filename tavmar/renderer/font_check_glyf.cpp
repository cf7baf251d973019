// TrueType outlines as stb_truetype reads them (stbtt__GetGlyphShapeTT): a simple glyph's contour end
// points, instructions, flags and coordinates inside its slot of "glyf"; a composite glyph's component
// records inside its slot, each placed by x and y offsets, and a graph of components without cycles
// whose depth and size are bounded.
#include <tavmar/renderer/font_check.h>

#include <algorithm>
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

struct Glyph {
    std::uint64_t vertices = 0; // stb_truetype's allocation for the outline (a bound of its vertices)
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
        return true;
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
            components_.push_back(read_u16(slot + at + 2));
            if ((flags & 2) == 0)
                return false; // placed by matching points, which stb_truetype asserts against
            at += 4 + ((flags & 1) ? 4 : 2);
            at += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
            if (at > length)
                return false;
        } while (flags & 0x20);
        glyph.component_count = components_.size() - glyph.first_component;
        return true;
    }

    bool resolve(std::uint32_t g, int level) {
        Glyph &glyph = glyphs_[g];
        if (glyph.state == Glyph::resolved)
            return true;
        if (glyph.state == Glyph::resolving || level > kMaxComponentDepth)
            return false; // a cycle, or too deep
        glyph.state = Glyph::resolving;
        for (std::size_t i = 0; i < glyph.component_count; ++i) {
            const std::uint32_t c = components_[glyph.first_component + i];
            if (c >= glyphs_.size())
                continue; // outside the font: no outline
            if (!resolve(c, level + 1))
                return false;
            const Glyph &component = glyphs_[c];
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
    std::vector<std::uint32_t> components_;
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
