/*
 * Splits a point record into its items and passes each one to the codec state kept for its kind,
 * so that one arithmetic-coded stream carries the whole record. The constructor turns the item
 * list into entries holding a kind, a byte offset and an index, and the other methods either walk
 * those entries or take a shortcut for a few common lists. The items share one coder, so their
 * order in the list is also their order in the stream. init has to see a chunk's first record
 * before later records are coded, since it sets the values they are predicted from.
 */
#include <tavmar/fileio/laz/pointwise_chunk.h>

namespace tq {
namespace io {
namespace laz {

// Offsets are running sums of the item sizes: sizes 20, 8 and 6 give entries at 0, 20 and 28.
// Entries hold an index rather than a pointer, so they stay valid when a codec vector grows and
// reallocates.
PointwiseChunkCodec::PointwiseChunkCodec(const std::vector<LazItem> &items) {
    uint32_t offset = 0;
    for (const LazItem &item : items) {
        // Every version other than 1 selects the v2 codec. Wave packets ignore this flag because
        // they have a single kind.
        const bool v1 = item.version == 1;
        Entry entry{Kind::Point10V2, offset, 0};
        switch (static_cast<ItemType>(item.type)) {
        case ItemType::Point10:
            entry.kind = v1 ? Kind::Point10V1 : Kind::Point10V2;
            // The size is read before emplace_back, so it is the position the new codec is about
            // to take.
            entry.index = v1 ? point10_v1_.size() : point10_v2_.size();
            if (v1)
                point10_v1_.emplace_back();
            else
                point10_v2_.emplace_back();
            break;
        case ItemType::GpsTime11:
            entry.kind = v1 ? Kind::GpsTime11V1 : Kind::GpsTime11V2;
            entry.index = v1 ? gps_v1_.size() : gps_v2_.size();
            if (v1)
                gps_v1_.emplace_back();
            else
                gps_v2_.emplace_back();
            break;
        case ItemType::Rgb12:
            entry.kind = v1 ? Kind::Rgb12V1 : Kind::Rgb12V2;
            entry.index = v1 ? rgb_v1_.size() : rgb_v2_.size();
            if (v1)
                rgb_v1_.emplace_back();
            else
                rgb_v2_.emplace_back();
            break;
        case ItemType::WavePacket13:
            entry.kind = Kind::WavePacket;
            entry.index = wave_.size();
            wave_.emplace_back();
            break;
        // Byte items vary in length, so the codec is built with the item's size.
        default: // Byte
            entry.kind = v1 ? Kind::ByteV1 : Kind::ByteV2;
            entry.index = v1 ? byte_v1_.size() : byte_v2_.size();
            if (v1)
                byte_v1_.emplace_back(item.size);
            else
                byte_v2_.emplace_back(item.size);
            break;
        }
        entries_.push_back(entry);
        offset += item.size;
    }
    // The shortcut needs exactly these kinds in exactly this order. One v1 item, an extra byte
    // item or a swapped pair leaves layout_ at Generic, which handles any list through the
    // entries.
    std::vector<Kind> kinds;
    for (const Entry &e : entries_)
        kinds.push_back(e.kind);
    if (kinds == std::vector<Kind>{Kind::Point10V2})
        layout_ = Layout::Point10;
    else if (kinds == std::vector<Kind>{Kind::Point10V2, Kind::GpsTime11V2})
        layout_ = Layout::Point10Gps;
    else if (kinds == std::vector<Kind>{Kind::Point10V2, Kind::Rgb12V2})
        layout_ = Layout::Point10Rgb;
    else if (kinds == std::vector<Kind>{Kind::Point10V2, Kind::GpsTime11V2, Kind::Rgb12V2})
        layout_ = Layout::Point10GpsRgb;
}

// No coder is involved: the first record is taken as raw bytes. Calling this again restarts the
// same object for another chunk.
void PointwiseChunkCodec::init(const uint8_t *record) {
    for (const Entry &e : entries_) {
        const uint8_t *item = record + e.offset;
        switch (e.kind) {
        case Kind::Point10V1:
            point10_v1_[e.index].init(item);
            break;
        case Kind::Point10V2:
            point10_v2_[e.index].init(item);
            break;
        case Kind::GpsTime11V1:
            gps_v1_[e.index].init(item);
            break;
        case Kind::GpsTime11V2:
            gps_v2_[e.index].init(item);
            break;
        case Kind::Rgb12V1:
            rgb_v1_[e.index].init(item);
            break;
        case Kind::Rgb12V2:
            rgb_v2_[e.index].init(item);
            break;
        case Kind::ByteV1:
            byte_v1_[e.index].init(item);
            break;
        case Kind::ByteV2:
            byte_v2_[e.index].init(item);
            break;
        case Kind::WavePacket:
            wave_[e.index].init(item);
            break;
        }
    }
}

// The shortcut cases give the same result as the loop below, with the kind dispatch and offset
// lookup resolved in advance. Index 0 is valid there because the layout was chosen from a list
// holding one codec of each kind used.
void PointwiseChunkCodec::decode(ArithmeticDecoder &dec, uint8_t *record) {
    switch (layout_) {
    case Layout::Point10:
        point10_v2_[0].decode(dec, record);
        return;
    case Layout::Point10Gps:
        point10_v2_[0].decode(dec, record);
        // The fixed offsets repeat what the entries hold: 20 bytes of point data, then 8 bytes of
        // time, which puts colour at 28. They must change together with the item sizes.
        gps_v2_[0].decode(dec, record + 20);
        return;
    case Layout::Point10Rgb:
        point10_v2_[0].decode(dec, record);
        rgb_v2_[0].decode(dec, record + 20);
        return;
    case Layout::Point10GpsRgb:
        point10_v2_[0].decode(dec, record);
        gps_v2_[0].decode(dec, record + 20);
        rgb_v2_[0].decode(dec, record + 28);
        return;
    case Layout::Generic:
        break;
    }
    // The items draw from the same decoder in turn, so visiting them in another order would
    // misread the stream.
    for (const Entry &e : entries_) {
        uint8_t *item = record + e.offset;
        switch (e.kind) {
        case Kind::Point10V1:
            point10_v1_[e.index].decode(dec, item);
            break;
        case Kind::Point10V2:
            point10_v2_[e.index].decode(dec, item);
            break;
        case Kind::GpsTime11V1:
            gps_v1_[e.index].decode(dec, item);
            break;
        case Kind::GpsTime11V2:
            gps_v2_[e.index].decode(dec, item);
            break;
        case Kind::Rgb12V1:
            rgb_v1_[e.index].decode(dec, item);
            break;
        case Kind::Rgb12V2:
            rgb_v2_[e.index].decode(dec, item);
            break;
        case Kind::ByteV1:
            byte_v1_[e.index].decode(dec, item);
            break;
        case Kind::ByteV2:
            byte_v2_[e.index].decode(dec, item);
            break;
        case Kind::WavePacket:
            wave_[e.index].decode(dec, item);
            break;
        }
    }
}

// Only a.layout_ is examined, and b's vectors are then indexed at 0, so b must come from the same
// item list. Each stream still meets its own items in list order, which makes the result equal to
// two separate decode calls.
void PointwiseChunkCodec::decode_pair(PointwiseChunkCodec &a, ArithmeticDecoder &dec_a, uint8_t *record_a,
                                      PointwiseChunkCodec &b, ArithmeticDecoder &dec_b, uint8_t *record_b) {
    switch (a.layout_) {
    case Layout::Point10:
        Point10V2::decode_pair(a.point10_v2_[0], dec_a, record_a, b.point10_v2_[0], dec_b, record_b);
        return;
    case Layout::Point10Gps:
        Point10V2::decode_pair(a.point10_v2_[0], dec_a, record_a, b.point10_v2_[0], dec_b, record_b);
        GpsTime11V2::decode_pair(a.gps_v2_[0], dec_a, record_a + 20, b.gps_v2_[0], dec_b, record_b + 20);
        return;
    case Layout::Point10Rgb:
        Point10V2::decode_pair(a.point10_v2_[0], dec_a, record_a, b.point10_v2_[0], dec_b, record_b);
        Rgb12V2::decode_pair(a.rgb_v2_[0], dec_a, record_a + 20, b.rgb_v2_[0], dec_b, record_b + 20);
        return;
    case Layout::Point10GpsRgb:
        Point10V2::decode_pair(a.point10_v2_[0], dec_a, record_a, b.point10_v2_[0], dec_b, record_b);
        GpsTime11V2::decode_pair(a.gps_v2_[0], dec_a, record_a + 20, b.gps_v2_[0], dec_b, record_b + 20);
        Rgb12V2::decode_pair(a.rgb_v2_[0], dec_a, record_a + 28, b.rgb_v2_[0], dec_b, record_b + 28);
        return;
    case Layout::Generic:
        break;
    }
    // Other lists are not interleaved: the whole record of a is decoded, then that of b.
    a.decode(dec_a, record_a);
    b.decode(dec_b, record_b);
}

// There is no shortcut here; the entry order written is the one that the fixed layouts of decode
// read back: point, time, colour.
void PointwiseChunkCodec::encode(ArithmeticEncoder &enc, const uint8_t *record) {
    for (const Entry &e : entries_) {
        const uint8_t *item = record + e.offset;
        switch (e.kind) {
        case Kind::Point10V1:
            point10_v1_[e.index].encode(enc, item);
            break;
        case Kind::Point10V2:
            point10_v2_[e.index].encode(enc, item);
            break;
        case Kind::GpsTime11V1:
            gps_v1_[e.index].encode(enc, item);
            break;
        case Kind::GpsTime11V2:
            gps_v2_[e.index].encode(enc, item);
            break;
        case Kind::Rgb12V1:
            rgb_v1_[e.index].encode(enc, item);
            break;
        case Kind::Rgb12V2:
            rgb_v2_[e.index].encode(enc, item);
            break;
        case Kind::ByteV1:
            byte_v1_[e.index].encode(enc, item);
            break;
        case Kind::ByteV2:
            byte_v2_[e.index].encode(enc, item);
            break;
        case Kind::WavePacket:
            wave_[e.index].encode(enc, item);
            break;
        }
    }
}

} // namespace laz
} // namespace io
} // namespace tq
