#pragma once

#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QList>

class QCalendarWidget;

namespace telvoro {

// A date field the user types a whole date into. The date stands in a fixed
// pattern: a two-digit day and month and a four-digit year, in the order and
// with the separators of the display format. A digit typed overwrites the
// one under the cursor and a separator typed steps over to the next part, so
// "01.04.2004" typed over any date, or over the whole text selected, gives
// exactly 01.04.2004; "1.4.2004" gives the same. Any valid day of the typed
// month is taken (31.01.2005 whatever month was shown before). A text that is
// not yet a valid date changes nothing: leaving the field or Enter puts the
// last valid date back. The button at the right end (or Alt+Down, F4) opens
// a month calendar to pick a date from.
class DateEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit DateEdit(QWidget *parent = nullptr);

    QDate date() const { return m_date; }
    // An invalid date is refused and leaves the field as it was.
    void setDate(QDate date);
    // The date with a time of day that is kept but not shown (midnight
    // unless one was set): the settings store keeps the two together.
    QDateTime dateTime() const { return QDateTime(m_date, m_time); }
    void setDateTime(const QDateTime &dateTime);

    // A Qt date format ("dd.MM.yyyy", "d/M/yy"): its order and separators are
    // kept, its day and month widened to two digits and its year to four. A
    // format of month or day names shows as "dd.MM.yyyy".
    void setDisplayFormat(const QString &format);
    QString displayFormat() const { return m_format; }

    // The date the text shows, or an invalid date while it shows none.
    QDate typedDate() const;

    void showCalendar();
    QCalendarWidget *calendar() const { return m_calendar; }

signals:
    void dateChanged(QDate date);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    struct Part
    {
        QChar kind; // 'd', 'M' or 'y'
        int position = 0;
        int length = 0;
    };

    void takeTypedDate();
    void showDate();

    QDate m_date;
    QTime m_time{0, 0};
    QString m_format;
    QList<Part> m_parts;
    QCalendarWidget *m_calendar = nullptr;
};

} // namespace telvoro
