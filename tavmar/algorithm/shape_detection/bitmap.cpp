/*
 * Closes small gaps in a cell grid and numbers its connected components. LabelComponents scans the
 * grid once, gives each occupied cell a provisional label from neighbours already visited, and
 * records in a table which labels turned out to be the same component. CompactLabels then resolves
 * that table, adds up the cell counts and rewrites the labels without gaps. Throughout, a record's
 * parent label is never larger than its own index, which rules out cycles and lets the roots be
 * numbered in one ascending pass.
 */
#include <tavmar/algorithm/shape_detection/bitmap.h>

#include <utility>

namespace shape_detection {

namespace {

// The cross neighbourhood of (i, j): OR or AND of the cells that exist, seams joined by the wrap flags.
template <class Op>
void CrossFilter(const MiscLib::Vector<char> &in, std::size_t uCells, std::size_t vCells, bool uWraps, bool vWraps,
                 Op op, MiscLib::Vector<char> *out) {
    // The output must be a different vector from the input, since later cells still read their
    // unfiltered neighbours. A neighbour beyond an edge that does not wrap is skipped, so erosion
    // does not eat into the grid's border.
    out->resize(in.size());
    for (std::size_t j = 0; j < vCells; ++j) {
        for (std::size_t i = 0; i < uCells; ++i) {
            char value = in[j * uCells + i];
            if (i > 0)
                value = op(value, in[j * uCells + i - 1]);
            else if (uWraps)
                value = op(value, in[j * uCells + uCells - 1]);
            if (i + 1 < uCells)
                value = op(value, in[j * uCells + i + 1]);
            else if (uWraps)
                value = op(value, in[j * uCells]);
            if (j > 0)
                value = op(value, in[(j - 1) * uCells + i]);
            else if (vWraps)
                value = op(value, in[(vCells - 1) * uCells + i]);
            if (j + 1 < vCells)
                value = op(value, in[(j + 1) * uCells + i]);
            else if (vWraps)
                value = op(value, in[i]);
            (*out)[j * uCells + i] = value;
        }
    }
}

} // namespace

void DilateBitmap(const MiscLib::Vector<char> &bitmap, std::size_t uCells, std::size_t vCells, bool uWraps, bool vWraps,
                  MiscLib::Vector<char> *out) {
    CrossFilter(
        bitmap, uCells, vCells, uWraps, vWraps, [](char a, char b) { return static_cast<char>(a || b); }, out);
}

void ErodeBitmap(const MiscLib::Vector<char> &bitmap, std::size_t uCells, std::size_t vCells, bool uWraps, bool vWraps,
                 MiscLib::Vector<char> *out) {
    CrossFilter(
        bitmap, uCells, vCells, uWraps, vWraps, [](char a, char b) { return static_cast<char>(a && b); }, out);
}

int FindLabelRoot(int label, const MiscLib::Vector<ComponentRecord> &table) {
    // A root is a record whose label is its own index. The walk ends because each parent is
    // smaller than its child; a table with a cycle would loop forever.
    while (table[static_cast<std::size_t>(label)].label != label)
        label = table[static_cast<std::size_t>(label)].label;
    return label;
}

void UniteLabels(int a, int b, MiscLib::Vector<ComponentRecord> *table) {
    if (a > b)
        std::swap(a, b);
    if (a == b)
        return;
    const int p = (*table)[static_cast<std::size_t>(b)].label;
    if (p == a)
        return;
    if (p == b) {
        (*table)[static_cast<std::size_t>(b)].label = a;
        return;
    }
    // b already has another parent, so that parent is united with a before b may be relinked;
    // otherwise the old link would be lost. With 3 under 2, uniting 1 and 3 first puts 2 under 1,
    // then 3 under 1. The recursion ends because both arguments are below b.
    UniteLabels(p, a, table);
    if (a < (*table)[static_cast<std::size_t>(b)].label)
        (*table)[static_cast<std::size_t>(b)].label = a;
}

void CompactLabels(MiscLib::Vector<ComponentRecord> &table, MiscLib::Vector<int> *labels,
                   MiscLib::Vector<ComponentRecord> *components) {
    for (std::size_t k = table.size(); k-- > 1;)
        table[k].label = FindLabelRoot(static_cast<int>(k), table);
    MiscLib::Vector<int> compact(table.size(), 0);
    components->clear();
    // A root comes before its members, so its compact number and record exist when they are
    // reached. If 2 was merged into 1, labels 1, 2, 3 become 1, 1, 2. Record 0 stays first, which
    // keeps empty cells at 0.
    for (std::size_t k = 0; k < table.size(); ++k) {
        if (table[k].label == static_cast<int>(k)) {
            compact[k] = static_cast<int>(components->size());
            components->push_back(ComponentRecord{compact[k], table[k].cellCount});
        } else {
            const int root = compact[static_cast<std::size_t>(table[k].label)];
            (*components)[static_cast<std::size_t>(root)].cellCount += table[k].cellCount;
            compact[k] = root;
        }
    }
    for (int &label : *labels)
        label = compact[static_cast<std::size_t>(label)];
}

void LabelComponents(const MiscLib::Vector<char> &bitmap, std::size_t uCells, std::size_t vCells, bool uWraps,
                     bool vWraps, MiscLib::Vector<int> *labels, MiscLib::Vector<ComponentRecord> *components) {
    labels->assign(uCells * vCells, 0);
    MiscLib::Vector<ComponentRecord> table(1, ComponentRecord{0, 0});
    int neighbours[9];
    for (std::size_t j = 0; j < vCells; ++j) {
        for (std::size_t i = 0; i < uCells; ++i) {
            const std::size_t cell = j * uCells + i;
            if (!bitmap[cell]) {
                ++table[0].cellCount;
                continue;
            }
            int count = 0;
            const auto add = [&](std::size_t ci, std::size_t cj) {
                const int label = (*labels)[cj * uCells + ci];
                // Label 0 stands for empty cells and for cells not yet scanned; neither may be
                // united with a component.
                if (label != 0)
                    neighbours[count++] = label;
            };
            if (j > 0) {
                if (i + 1 < uCells)
                    add(i + 1, j - 1);
                add(i, j - 1);
                if (i > 0)
                    add(i - 1, j - 1);
            }
            if (i > 0)
                add(i - 1, j);
            // The last row can look at row 0 because that row is already labelled. The j > 0 test
            // leaves out a grid of one row, where row 0 is still being scanned.
            if (vWraps && j + 1 == vCells && j > 0) {
                if (i + 1 < uCells)
                    add(i + 1, 0);
                add(i, 0);
                if (i > 0)
                    add(i - 1, 0);
            }
            if (uWraps && uCells > 1) {
                // The side link across the u seam is made from the last column, since the last
                // cell of a row has no label yet when the scan is at column 0.
                if (i + 1 == uCells) {
                    add(0, j);
                    if (j > 0)
                        add(0, j - 1);
                }
                if (i == 0 && j > 0)
                    add(uCells - 1, j - 1);
            }
            if (count == 0) {
                const int label = static_cast<int>(table.size());
                table.push_back(ComponentRecord{label, 1});
                (*labels)[cell] = label;
                continue;
            }
            // The first neighbour's label is taken even if a smaller one follows. Rows 101 and 111
            // start labels 1 and 2; the middle cell below takes 2 and unites it with 1, so all
            // five cells end up in one component.
            const int label = neighbours[0];
            (*labels)[cell] = label;
            ++table[static_cast<std::size_t>(label)].cellCount;
            for (int k = 1; k < count; ++k)
                UniteLabels(label, neighbours[k], &table);
        }
    }
    CompactLabels(table, labels, components);
}

} // namespace shape_detection
