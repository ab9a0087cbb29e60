#include "settings/widgets/closeupcombobox.h"

#include <QAbstractItemView>
#include <QMetaObject>

namespace telvoro::settings {

void CloseUpComboBox::hidePopup()
{
    const bool wasOpen = view() && view()->isVisible();
    QComboBox::hidePopup();
    // The combo box makes the picked entry current only after hiding the
    // list, so the news is sent once control is back in the event loop.
    if (wasOpen)
        QMetaObject::invokeMethod(this, &CloseUpComboBox::closedUp, Qt::QueuedConnection);
}

} // namespace telvoro::settings
