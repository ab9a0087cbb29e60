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
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    // Reads the memory status from the system, once.
    explicit AboutWindow(QWidget *parent = nullptr);
    // Shows the given memory status (none: the figures stay empty).
    AboutWindow(const std::optional<about::MemoryStatus> &memory, QWidget *parent);
    ~AboutWindow() override;

    // 0 to 255.
    int opacity() const { return m_opacity; }

    // Every way of closing comes here: the fade runs first, then the window
    // closes and the caller of exec() gets control back.
    void done(int result) override;

    QLabel *m_programIcon = nullptr;
    QLabel *m_nameLabel = nullptr; // name and version
    QLabel *m_contactName = nullptr;
    QLabel *m_contactEmail = nullptr; // a link
    QLabel *m_siteCaption = nullptr;  // "Сайт программы:"
    QLabel *m_site = nullptr;         // a link
    QFrame *m_separator = nullptr;
    QLabel *m_memoryCaption = nullptr;     // "Мозгов под Окнами:"
    QLabel *m_memory = nullptr;            // the machine's memory
    QLabel *m_memoryLoadCaption = nullptr; // "Мозгов in Use:"
    QLabel *m_memoryLoad = nullptr;        // how much of it is in use
    QToolButton *m_okButton = nullptr;     // "OK"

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
