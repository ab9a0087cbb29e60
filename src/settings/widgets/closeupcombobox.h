#pragma once

#include <QComboBox>

namespace telvoro::settings {

// A drop-down list that tells when its list has closed, after the entry the
// user picked (if any) has become the current one. A change of the current
// entry made without the list open (keys, code) sends no closedUp.
class CloseUpComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;

    void hidePopup() override;

signals:
    void closedUp();
};

} // namespace telvoro::settings
