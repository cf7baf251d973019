/*
 * Translates between the payload bytes of the LAZ VLR and a LazVlr, and ties its item list to a
 * LAS point format. Reading goes through parse_vlr and then check_vlr_matches, writing through
 * make_vlr and then vlr_payload, with one table of standard items per format behind both.
 * parse_vlr judges the list by itself, so a list it accepts may still describe another point
 * format, which the second check finds out. The functions keep no state and report failure by
 * returning false with a text in error.
 */
#include <tavmar/fileio/laz/laz_codec.h>

#include <tavmar/fileio/laz/codec_common.h>

namespace tq {
namespace io {
namespace laz {

namespace {

constexpr size_t kVlrFixedSize = 34;
constexpr size_t kVlrItemSize = 6;

// Items of the standard record of each point format, before any extra bytes.
struct FormatItems {
    // Slots past count are zero-initialised, and zero is also the value of ItemType::Byte, so a
    // loop must stop at count and not look for an empty slot.
    uint8_t count;
    ItemType types[4];
    uint16_t sizes[4];
};

// Indexed directly by point format, so the order of the rows matters. The sizes in row 3, for
// example, add up to 20 + 8 + 6 = 34 bytes.
const FormatItems kFormatItems[11] = {
    {1, {ItemType::Point10}, {20}},
    {2, {ItemType::Point10, ItemType::GpsTime11}, {20, 8}},
    {2, {ItemType::Point10, ItemType::Rgb12}, {20, 6}},
    {3, {ItemType::Point10, ItemType::GpsTime11, ItemType::Rgb12}, {20, 8, 6}},
    {3, {ItemType::Point10, ItemType::GpsTime11, ItemType::WavePacket13}, {20, 8, 29}},
    {4, {ItemType::Point10, ItemType::GpsTime11, ItemType::Rgb12, ItemType::WavePacket13}, {20, 8, 6, 29}},
    {1, {ItemType::Point14}, {30}},
    {2, {ItemType::Point14, ItemType::Rgb14}, {30, 6}},
    {2, {ItemType::Point14, ItemType::RgbNir14}, {30, 8}},
    {2, {ItemType::Point14, ItemType::WavePacket14}, {30, 29}},
    {3, {ItemType::Point14, ItemType::RgbNir14, ItemType::WavePacket14}, {30, 8, 29}},
};

// Expects a format of 0 to 10, since it indexes the table unchecked; check_vlr_matches and
// make_vlr reject larger values first.
std::vector<LazItem> standard_items(uint8_t point_format) {
    std::vector<LazItem> items;
    const uint16_t version = point_format <= 5 ? 2 : 3;
    const FormatItems &format = kFormatItems[point_format];
    for (uint8_t i = 0; i < format.count; ++i) {
        const uint16_t type = static_cast<uint16_t>(format.types[i]);
        const uint16_t item_version = format.types[i] == ItemType::WavePacket13 ? 1 : version;
        items.push_back({type, format.sizes[i], item_version});
    }
    return items;
}

uint32_t standard_size(uint8_t point_format) {
    uint32_t size = 0;
    for (const LazItem &item : standard_items(point_format))
        size += item.size;
    return size;
}

// Rank of an item type in the record of its family; -1 when it does not belong there.
int pointwise_rank(uint16_t type) {
    switch (static_cast<ItemType>(type)) {
    case ItemType::Point10:
        return 0;
    case ItemType::GpsTime11:
        return 1;
    case ItemType::Rgb12:
        return 2;
    case ItemType::WavePacket13:
        return 3;
    case ItemType::Byte:
        return 4;
    default:
        return -1;
    }
}

// Both colour items share rank 1: as ranks must rise strictly, a record can hold one of them but
// not both.
int layered_rank(uint16_t type) {
    switch (static_cast<ItemType>(type)) {
    case ItemType::Point14:
        return 0;
    case ItemType::Rgb14:
        return 1;
    case ItemType::RgbNir14:
        return 1;
    case ItemType::WavePacket14:
        return 2;
    case ItemType::Byte14:
        return 3;
    default:
        return -1;
    }
}

uint16_t fixed_item_size(uint16_t type) {
    switch (static_cast<ItemType>(type)) {
    case ItemType::Point10:
        return 20;
    case ItemType::GpsTime11:
        return 8;
    case ItemType::Rgb12:
        return 6;
    case ItemType::WavePacket13:
        return 29;
    case ItemType::Point14:
        return 30;
    case ItemType::Rgb14:
        return 6;
    case ItemType::RgbNir14:
        return 8;
    case ItemType::WavePacket14:
        return 29;
    default:
        return 0; // extra bytes: any size >= 1
    }
}

// Stops at the first bad item. The compressor picks the family (3 layered, otherwise point-wise),
// so it must be validated before the call. An empty list would pass; parse_vlr rejects that
// earlier.
bool check_items(const LazVlr &vlr, std::string &error) {
    const bool layered = vlr.compressor == 3;
    int last_rank = -1;
    for (size_t i = 0; i < vlr.items.size(); ++i) {
        const LazItem &item = vlr.items[i];
        const int rank = layered ? layered_rank(item.type) : pointwise_rank(item.type);
        if (rank < 0) {
            error = "LAZ item type " + std::to_string(item.type) + " does not belong to compressor " +
                    std::to_string(vlr.compressor);
            return false;
        }
        // The first item must be the point item and no later one may be. Strictly rising ranks
        // also rule out duplicates: Point10, Rgb12, GpsTime11 gives 0, 2, 1 and fails at the third
        // item.
        if ((i == 0) != (rank == 0) || rank <= last_rank) {
            error = "LAZ items are not in record order";
            return false;
        }
        last_rank = rank;
        const uint16_t size = fixed_item_size(item.type);
        if ((size != 0 && item.size != size) || item.size == 0) {
            error = "LAZ item type " + std::to_string(item.type) + " has size " + std::to_string(item.size);
            return false;
        }
        const bool version_ok =
            layered ? (item.version >= 2 && item.version <= 4) : (item.version == 1 || item.version == 2);
        if (!version_ok) {
            error = "LAZ item type " + std::to_string(item.type) + " has unsupported version " +
                    std::to_string(item.version);
            return false;
        }
    }
    return true;
}

} // namespace

uint32_t LazVlr::record_length() const {
    uint32_t length = 0;
    for (const LazItem &item : items)
        length += item.size;
    return length;
}

bool parse_vlr(const uint8_t *data, size_t size, LazVlr &out, std::string &error) {
    if (data == nullptr || size < kVlrFixedSize) {
        error = "LAZ VLR too short";
        return false;
    }
    LazVlr vlr;
    vlr.compressor = get_u16(data);
    vlr.coder = get_u16(data + 2);
    vlr.version_major = data[4];
    vlr.version_minor = data[5];
    vlr.version_revision = get_u16(data + 6);
    vlr.options = get_u32(data + 8);
    vlr.chunk_size = get_u32(data + 12);
    vlr.special_evlr_count = static_cast<int64_t>(get_u64(data + 16));
    vlr.special_evlr_offset = static_cast<int64_t>(get_u64(data + 24));
    const uint16_t item_count = get_u16(data + 32);
    // Makes sure that the whole item array lies inside the buffer before the loop below reads it.
    // Three items need 34 + 18 = 52 bytes; surplus bytes after the array are ignored.
    if (item_count == 0 || size < kVlrFixedSize + kVlrItemSize * item_count) {
        error = "LAZ VLR declares " + std::to_string(item_count) + " items in " + std::to_string(size) + " bytes";
        return false;
    }
    if (vlr.compressor < 1 || vlr.compressor > 3) {
        error = "unsupported LAZ compressor " + std::to_string(vlr.compressor);
        return false;
    }
    if (vlr.coder != 0) {
        error = "unsupported LAZ coder " + std::to_string(vlr.coder);
        return false;
    }
    for (uint16_t i = 0; i < item_count; ++i) {
        const uint8_t *p = data + kVlrFixedSize + kVlrItemSize * i;
        vlr.items.push_back({get_u16(p), get_u16(p + 2), get_u16(p + 4)});
    }
    if (!check_items(vlr, error))
        return false;
    // Record lengths are 16-bit values, but the sum can be larger: a 20-byte Point10 with 65535
    // extra bytes gives 65555.
    if (vlr.record_length() > 0xFFFF) {
        error = "LAZ items exceed the largest record length";
        return false;
    }
    out = std::move(vlr);
    return true;
}

// Item versions are not compared. The size of an extra-bytes item needs no test of its own: the
// standard sizes are compared one by one, so the total record length settles what is left.
bool check_vlr_matches(const LazVlr &vlr, uint8_t point_format, uint16_t record_length, std::string &error) {
    if (point_format > 10) {
        error = "point format " + std::to_string(point_format) + " cannot be compressed";
        return false;
    }
    if (vlr.record_length() != record_length) {
        error = "LAZ items describe " + std::to_string(vlr.record_length()) + "-byte records, header says " +
                std::to_string(record_length);
        return false;
    }
    const std::vector<LazItem> standard = standard_items(point_format);
    // At most one item may follow the standard ones. With two more, extra is still 1 and the count
    // comparison fails; with too few it fails as well, which keeps the loop from indexing past the
    // list.
    const size_t extra = vlr.items.size() > standard.size() ? 1 : 0;
    bool match = vlr.items.size() == standard.size() + extra;
    for (size_t i = 0; match && i < standard.size(); ++i)
        match = vlr.items[i].type == standard[i].type && vlr.items[i].size == standard[i].size;
    if (match && extra != 0) {
        const uint16_t type = vlr.items.back().type;
        match = type == static_cast<uint16_t>(point_format <= 5 ? ItemType::Byte : ItemType::Byte14);
    }
    if (!match) {
        error = "LAZ items do not match point format " + std::to_string(point_format);
        return false;
    }
    return true;
}

bool make_vlr(uint8_t point_format, uint16_t record_length, LazVlr &out, std::string &error) {
    if (point_format > 10) {
        error = "point format " + std::to_string(point_format) + " cannot be compressed";
        return false;
    }
    const uint32_t base = standard_size(point_format);
    // Also keeps the subtraction of base further down from going below zero.
    if (record_length < base) {
        error = "record length " + std::to_string(record_length) + " is shorter than point format " +
                std::to_string(point_format) + " needs";
        return false;
    }
    LazVlr vlr;
    vlr.compressor = point_format <= 5 ? 2 : 3;
    vlr.coder = 0;
    vlr.version_major = 1;
    vlr.version_minor = 0;
    vlr.version_revision = 0;
    vlr.options = 0;
    vlr.chunk_size = kDefaultChunkSize;
    vlr.items = standard_items(point_format);
    // Whatever exceeds the standard size becomes one byte item: format 3 with 40-byte records has
    // a base of 34, so the item gets size 6. An exact fit adds none, as check_items refuses size
    // 0.
    if (record_length > base) {
        const ItemType type = point_format <= 5 ? ItemType::Byte : ItemType::Byte14;
        vlr.items.push_back({static_cast<uint16_t>(type), static_cast<uint16_t>(record_length - base),
                             point_format <= 5 ? uint16_t(2) : uint16_t(3)});
    }
    out = std::move(vlr);
    return true;
}

// Writes the fields at the offsets parse_vlr reads them from, so the two must change together. The
// unsigned casts keep a special EVLR value of -1 as all bits set, which parse_vlr turns back into
// -1.
std::vector<uint8_t> vlr_payload(const LazVlr &vlr) {
    std::vector<uint8_t> bytes(kVlrFixedSize + kVlrItemSize * vlr.items.size(), 0);
    put_u16(bytes.data(), vlr.compressor);
    put_u16(bytes.data() + 2, vlr.coder);
    bytes[4] = vlr.version_major;
    bytes[5] = vlr.version_minor;
    put_u16(bytes.data() + 6, vlr.version_revision);
    put_u32(bytes.data() + 8, vlr.options);
    put_u32(bytes.data() + 12, vlr.chunk_size);
    put_u64(bytes.data() + 16, static_cast<uint64_t>(vlr.special_evlr_count));
    put_u64(bytes.data() + 24, static_cast<uint64_t>(vlr.special_evlr_offset));
    put_u16(bytes.data() + 32, static_cast<uint32_t>(vlr.items.size()));
    for (size_t i = 0; i < vlr.items.size(); ++i) {
        uint8_t *p = bytes.data() + kVlrFixedSize + kVlrItemSize * i;
        put_u16(p, vlr.items[i].type);
        put_u16(p + 2, vlr.items[i].size);
        put_u16(p + 4, vlr.items[i].version);
    }
    return bytes;
}

} // namespace laz
} // namespace io
} // namespace tq
