#ifndef TAVMAR_UTIL_HUGE_PAGES_H
#define TAVMAR_UTIL_HUGE_PAGES_H

#include <cstddef>
#include <vector>

#include <tavmar/util/export.h>

namespace tq {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes) with huge pages when they are
// first touched. A hint only (nothing happens where the kernel does not support it): first touches of
// fresh memory can cost more than the work that fills a large array.
TAV_UTIL_EXPORT void advise_huge_pages(const void *data, std::size_t bytes);

// Reserves room for `count` values and advises huge pages for the room beyond the current values.
template <class T> void reserve_on_huge_pages(std::vector<T> &values, std::size_t count) {
    values.reserve(count);
    advise_huge_pages(values.data() + values.size(), (values.capacity() - values.size()) * sizeof(T));
}

} // namespace tq

#endif
