#pragma once

#include "reports/viewtexts.h"

#include <QString>

#include <functional>
#include <vector>

namespace telvoro::reports {

// The order of n rows sorted by their texts (textOf(row)) with the list's
// compare rule (sortCell); equal cells keep their order. Each distinct text
// is read and placed in the locale's order once, so a column of a million
// rows with few distinct texts sorts quickly.
std::vector<int> sortedRowOrder(int n, const std::function<QString(int)> &textOf, const ViewFormats &formats,
                                bool descending);
// The same where the caller knows which rows show the same text: rows with
// equal keyOf(row) must have equal texts; textOf is then asked only for the
// first row of each key.
std::vector<int> sortedRowOrder(int n, const std::function<qint64(int)> &keyOf,
                                const std::function<QString(int)> &textOf, const ViewFormats &formats, bool descending);

} // namespace telvoro::reports
