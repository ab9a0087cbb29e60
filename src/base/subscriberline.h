#pragma once

#include <QString>

namespace telvoro {

// One line of a subscriber view as the report reads it: its text and its
// check box. Group nodes of the tree have no box (hasBox false).
struct SubscriberLine
{
    QString text;
    bool hasBox = false;
    bool checked = false;

    bool operator==(const SubscriberLine &) const = default;
};

} // namespace telvoro
