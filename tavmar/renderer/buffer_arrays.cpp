/*
 * Hands assembled arrays to a drawable and skips those its buffers already hold. hand_over()
 * passes each array through hand_over_attribute() with the calls that update or release its
 * buffer. To detect unchanged content, a fingerprint of the array is compared with the one stored
 * in the drawable at the last upload, so the old values need not be kept or read back.
 */
#include <tavmar/renderer/buffer_arrays.h>

#include <cstdint>
#include <cstring>

#include <tavmar/renderer/drawable.h>

namespace tq {

namespace buffer {

namespace {

// `bits` must lie between 1 and 63, since a shift by 64 is undefined.
std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// A 64-bit fingerprint of an array's bytes and length, in four independent lanes; never 0.
template <class T> std::uint64_t fingerprint(const std::vector<T> &values) {
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ULL;
    constexpr std::uint64_t k2 = 0xC2B2AE3D27D4EB4FULL;
    constexpr std::uint64_t k3 = 0x165667B19E3779F9ULL;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(values.data());
    // The length is counted in bytes: 11 indices of 4 bytes make 44, read as one block of 32, one
    // word of 8 and a last word of 4 bytes.
    const std::size_t n = values.size() * sizeof(T);
    std::uint64_t lanes[4] = {k1 + k2, k2, 0, 0 - k1};
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int j = 0; j < 4; ++j) {
            std::uint64_t word = 0;
            // memcpy, because the array need not be aligned for 8-byte reads.
            std::memcpy(&word, bytes + i + 8 * j, 8);
            lanes[j] = rotate(lanes[j] + word * k2, 31) * k1;
        }
    }
    std::uint64_t h = rotate(lanes[0], 1) + rotate(lanes[1], 7) + rotate(lanes[2], 12) + rotate(lanes[3], 18);
    for (; i < n; i += 8) {
        std::uint64_t word = 0;
        // A short last word is filled up with zeros.
        std::memcpy(&word, bytes + i, n - i < 8 ? n - i : 8);
        h ^= rotate(word * k2, 31) * k1;
        h = rotate(h, 27) * k1 + k3;
    }
    // The length tells apart arrays that differ only in that filling: one zero index and two zero
    // indices give the same word, but lengths of 4 and 8.
    h ^= static_cast<std::uint64_t>(n);
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    h ^= h >> 32;
    return h == 0 ? 1 : h;
}

// Sends an attribute unless the buffer already holds it, or releases the buffer, or leaves it. A generated
// array is sent without a fingerprint (the buffer's is forgotten).
template <class T, class Update, class Release>
void hand_over_attribute(const Array<T> &array, Drawable *drawable, Drawable::Buffer buffer, unsigned int name,
                         const Update &update, const Release &release) {
    if (array.action() == Array<T>::KEEP)
        return;
    if (array.action() == Array<T>::RELEASE) {
        if (name != 0)
            release();
        return;
    }
    // A fingerprint would need values(), which builds the whole array in memory and so defeats
    // writing it straight into the buffer.
    if (array.is_generated()) {
        update(array);
        return;
    }
    const std::uint64_t print = fingerprint(array.values());
    // A stored fingerprint counts only while the buffer exists. Equal fingerprints are taken as
    // equal content; the values are not compared.
    if (name != 0 && drawable->buffer_fingerprint(buffer) == print)
        return;
    update(array);
    // This has to follow the update, which forgets the buffer's earlier fingerprint.
    drawable->set_buffer_fingerprint(buffer, print);
}

} // namespace

void hand_over(const Arrays &arrays, Drawable *drawable) {
    // The release call is empty: positions marked RELEASE leave the vertex buffer in place.
    hand_over_attribute(
        arrays.positions, drawable, Drawable::VERTEX_BUFFER, drawable->vertex_buffer(),
        [drawable](const Array<Vec3f> &a) { drawable->update_vertex_buffer(a.values(), false); }, [] {});
    hand_over_attribute(
        arrays.normals, drawable, Drawable::NORMAL_BUFFER, drawable->normal_buffer(),
        [drawable](const Array<Vec3f> &a) { drawable->update_normal_buffer(a.values(), false); },
        [drawable] { drawable->release_normal_buffer(); });
    hand_over_attribute(
        arrays.colors, drawable, Drawable::COLOR_BUFFER, drawable->color_buffer(),
        [drawable](const Array<Vec3f> &a) { drawable->update_color_buffer(a.values(), false); },
        [drawable] { drawable->release_color_buffer(); });
    hand_over_attribute(
        arrays.texcoords, drawable, Drawable::TEXCOORD_BUFFER, drawable->texcoord_buffer(),
        [drawable](const Array<Vec2f> &a) {
            // Only this attribute uses the writer directly; the others call values(), which runs a
            // writer into memory first.
            if (a.is_generated())
                drawable->update_texcoord_buffer(
                    a.size(), [&a](Vec2f *target) { a.write(target); }, false);
            else
                drawable->update_texcoord_buffer(a.values(), false);
        },
        [drawable] { drawable->release_texcoord_buffer(); });
    hand_over_attribute(
        arrays.indices, drawable, Drawable::ELEMENT_BUFFER, drawable->element_buffer(),
        [drawable](const Array<unsigned int> &a) { drawable->update_element_buffer(a.values()); },
        [drawable] { drawable->disable_element_buffer(); });
}

} // namespace buffer

} // namespace tq
