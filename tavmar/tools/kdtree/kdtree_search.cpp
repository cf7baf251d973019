/*
 * Defines the interface's virtual destructor out of line, anchoring its vtable here.
 */
#include <tavmar/tools/kdtree/kdtree_search.h>

namespace tq {

KdTreeSearch::~KdTreeSearch() = default;

} // namespace tq
