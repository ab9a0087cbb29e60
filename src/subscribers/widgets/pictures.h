#pragma once

#include <QIcon>

namespace telvoro::subscribers::pictures {

// The small pictures of the subscriber buttons and the grid navigators,
// drawn rather than loaded so that they look alike on every platform.
enum class Picture {
    TickAll,
    UntickAll,
    ExpandAll,
    CollapseAll,
    SwitchView,
    First,
    Prior,
    Next,
    Last,
    Insert,
    Delete,
    Edit,
    Post,
    Cancel,
    Refresh,
};

QIcon icon(Picture picture);

} // namespace telvoro::subscribers::pictures
