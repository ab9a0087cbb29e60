#pragma once

#include "about/memorystatus.h"

#include <QDialog>

#include <optional>

class QFrame;
class QLabel;
class QToolButton;

namespace telvoro::about {

// The About window: a borderless rounded panel with the program's name, the
// contact links and the machine's memory, which fades out when it closes.
class TAboutBox : public QDialog
{
    Q_OBJECT

public:
    // Reads the memory status from the system, once.
    explicit TAboutBox(QWidget *parent = nullptr);
    // Shows the given memory status (none: the figures stay empty).
    TAboutBox(const std::optional<about::MemoryStatus> &memory, QWidget *parent);
    ~TAboutBox() override;

    // 0 to 255.
    int opacity() const { return m_opacity; }

    // Every way of closing comes here: the fade runs first, then the window
    // closes and the caller of exec() gets control back.
    void done(int result) override;

    QLabel *ProgramIcon = nullptr;
    QLabel *Label1 = nullptr; // name and version
    QLabel *Label6 = nullptr; // contact name
    QLabel *Label5 = nullptr; // contact e-mail
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr; // web site
    QFrame *Bevel1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *PhysMem = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *FreeRes = nullptr;
    QToolButton *SpeedButton1 = nullptr; // "OK"

signals:
    void opacityChanged(int opacity);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setOpacity(int opacity);
    void fadeOut();

    int m_opacity = 255;
    bool m_closing = false;
};

} // namespace telvoro::about
