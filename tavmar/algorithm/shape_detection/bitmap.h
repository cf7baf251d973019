#ifndef TAVMAR_ALGORITHM_SHAPE_DETECTION_BITMAP_H
#define TAVMAR_ALGORITHM_SHAPE_DETECTION_BITMAP_H

// Parameter bitmaps: a byte per cell, cell (i, j) at j * uCells + i; 8-connected component labelling by
// union-find, where a table record holds the parent label and the cells counted under it.

#include <cstddef>

#include <tavmar/algorithm/export.h>
#include <tavmar/algorithm/shape_detection/primitive_shape.h>

namespace shape_detection {

// Cross-shaped OR (dilation) and AND (erosion) over the cells that exist; with a wrap flag the first and
// last column (row) are neighbours.
TAV_ALGORITHM_EXPORT void DilateBitmap(const MiscLib::Vector<char> &bitmap, std::size_t uCells, std::size_t vCells,
                                       bool uWraps, bool vWraps, MiscLib::Vector<char> *out);
TAV_ALGORITHM_EXPORT void ErodeBitmap(const MiscLib::Vector<char> &bitmap, std::size_t uCells, std::size_t vCells,
                                      bool uWraps, bool vWraps, MiscLib::Vector<char> *out);
// Labels 0 for empty cells, 1, 2, ... for components in the order of their first cell; components[k]
// describes label k (record 0: the empty cells).
TAV_ALGORITHM_EXPORT void LabelComponents(const MiscLib::Vector<char> &bitmap, std::size_t uCells, std::size_t vCells,
                                          bool uWraps, bool vWraps, MiscLib::Vector<int> *labels,
                                          MiscLib::Vector<ComponentRecord> *components);
TAV_ALGORITHM_EXPORT void UniteLabels(int a, int b, MiscLib::Vector<ComponentRecord> *table);
TAV_ALGORITHM_EXPORT int FindLabelRoot(int label, const MiscLib::Vector<ComponentRecord> &table);
// Flattens the table, rebuilds the component list with compact labels and relabels every cell.
TAV_ALGORITHM_EXPORT void CompactLabels(MiscLib::Vector<ComponentRecord> &table, MiscLib::Vector<int> *labels,
                                        MiscLib::Vector<ComponentRecord> *components);

} // namespace shape_detection

#endif
