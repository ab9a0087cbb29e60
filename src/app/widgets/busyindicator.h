#pragma once

#include <QWidget>

namespace telvoro::app {

// A small spinning mark shown while a long job runs; idle it draws nothing.
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_timer != 0; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    int m_timer = 0;
    int m_angle = 0;
};

} // namespace telvoro::app
