/*
 * Computes the row order of a sorted list column without touching the rows themselves. Each
 * sortedRowOrder reduces the rows to distinct cells, parsed once by sortCell, and a cell number
 * per row; orderOfCells then ranks the cells and sorts the row numbers. The result holds, at each
 * place, the row to show there.
 */
#include "reports/viewsort.h"

#include <QCollator>
#include <QHash>

#include <algorithm>
#include <numeric>

namespace telvoro::reports {

namespace {

std::vector<int> orderOfCells(const std::vector<int> &cellOf, const std::vector<SortCell> &cells, bool descending);

} // namespace

std::vector<int> sortedRowOrder(int n, const std::function<QString(int)> &textOf, const ViewFormats &formats,
                                bool descending)
{
    // Each row's distinct text, read once.
    std::vector<int> cellOf(std::size_t(qMax(0, n)));
    std::vector<SortCell> cells;
    QHash<QString, int> seen;
    for (int row = 0; row < n; ++row) {
        const QString text = textOf(row);
        auto found = seen.constFind(text);
        if (found == seen.cend()) {
            // The size before push_back is the index the new cell is about to get, so the insert
            // has to come first.
            found = seen.insert(text, int(cells.size()));
            cells.push_back(sortCell(text, formats));
        }
        cellOf[std::size_t(row)] = *found;
    }
    return orderOfCells(cellOf, cells, descending);
}

std::vector<int> sortedRowOrder(int n, const std::function<qint64(int)> &keyOf,
                                const std::function<QString(int)> &textOf, const ViewFormats &formats, bool descending)
{
    // A negative n is taken as an empty list.
    std::vector<int> cellOf(std::size_t(qMax(0, n)));
    std::vector<SortCell> cells;
    QHash<qint64, int> seenKeys;
    QHash<QString, int> seenTexts;
    for (int row = 0; row < n; ++row) {
        const qint64 key = keyOf(row);
        auto found = seenKeys.constFind(key);
        if (found == seenKeys.cend()) {
            const QString text = textOf(row);
            // Different keys may show the same text; they then share one cell, so the text is
            // parsed and ranked only once.
            auto cell = seenTexts.constFind(text);
            if (cell == seenTexts.cend()) {
                cell = seenTexts.insert(text, int(cells.size()));
                cells.push_back(sortCell(text, formats));
            }
            found = seenKeys.insert(key, *cell);
        }
        cellOf[std::size_t(row)] = *found;
    }
    return orderOfCells(cellOf, cells, descending);
}

namespace {

std::vector<int> orderOfCells(const std::vector<int> &cellOf, const std::vector<SortCell> &cells, bool descending)
{
    // The texts' places in the locale's order, case-sensitive.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    // Collation is costly, so it is done here on the distinct texts; the row sort then compares
    // plain integers.
    std::vector<int> byText(cells.size());
    std::iota(byText.begin(), byText.end(), 0);
    std::stable_sort(byText.begin(), byText.end(), [&](int a, int b) {
        return collator.compare(cells[std::size_t(a)].text, cells[std::size_t(b)].text) < 0;
    });
    std::vector<int> textRank(cells.size());
    for (std::size_t i = 0; i < byText.size(); ++i) {
        const bool sameAsBefore =
            i > 0 && collator.compare(cells[std::size_t(byText[i - 1])].text, cells[std::size_t(byText[i])].text) == 0;
        // Texts the collator finds equal share a rank, so their rows keep their order: two equal
        // texts and a greater one get 0, 0 and 2.
        textRank[std::size_t(byText[i])] = sameAsBefore ? textRank[std::size_t(byText[i - 1])] : int(i);
    }

    const auto less = [&](int a, int b) {
        const SortCell &x = cells[std::size_t(a)];
        const SortCell &y = cells[std::size_t(b)];
        if (x.dateTime && y.dateTime)
            return *x.dateTime < *y.dateTime;
        // Numbers compare by value only when both cells have one. With digits collated before
        // letters, 9, 10 and "1a" form a ring: 9 < 10 by value, 10 < "1a" and "1a" < 9 by text.
        if (x.number && y.number)
            return *x.number < *y.number;
        return textRank[std::size_t(a)] < textRank[std::size_t(b)];
    };
    std::vector<int> order(cellOf.size());
    std::iota(order.begin(), order.end(), 0);
    // A stable merge sort stays within bounds even where mixed kinds of
    // cells do not order consistently.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int ca = cellOf[std::size_t(a)];
        const int cb = cellOf[std::size_t(b)];
        // Descending swaps the arguments instead of reversing the result, so equal rows stay in
        // their first order: cells 5, 7, 5 give rows 1, 0, 2, where a reversal would give 1, 2, 0.
        return descending ? less(cb, ca) : less(ca, cb);
    });
    return order;
}

} // namespace

} // namespace telvoro::reports
