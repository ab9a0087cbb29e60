#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStringList>
#include <QTableView>
#include <QTimer>

namespace telvoro::test {

// Answers every message box that comes up while it lives, with the given
// button, and keeps the texts it saw. Works for boxes run by exec().
class MessageBoxAnswerer : public QObject
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok)
        : m_answer(answer)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                texts << box->text();
                titles << box->windowTitle();
                icons << box->icon();
                QAbstractButton *button = box->button(m_answer);
                if (!button)
                    button = box->buttons().value(0);
                if (button)
                    button->click();
            }
        });
        m_timer.start(20);
    }
    void setAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }

    QStringList texts;
    QStringList titles;
    QList<QMessageBox::Icon> icons;

private:
    QTimer m_timer;
    QMessageBox::StandardButton m_answer;
};

// Whether a table has laid out its rows since they last changed: it does so
// from the event loop, and until then it shows no scroll bar for rows higher
// than it is, and its columns are as wide as without one.
inline bool rowsLaidOut(const QTableView &view)
{
    const bool higher = view.verticalHeader()->length() > view.viewport()->height();
    return view.verticalScrollBar()->isVisible() == higher;
}

} // namespace telvoro::test

namespace telvoro::test {

// The control of a window by its designed name; the test stops when the
// window has no such control.
template <typename T = QWidget>
T *named(const QObject &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

} // namespace telvoro::test
