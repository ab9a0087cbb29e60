/*
 * Keeps m_date, the last valid date, and the masked text the user edits in step. Typing goes from
 * textEdited through takeTypedDate and typedDate into m_date; setDate and the calendar go the
 * other way, through showDate into the text. setDisplayFormat builds the date pattern, the input
 * mask and the part positions together, and typedDate relies on those positions matching the shown
 * text. A changed date is announced by dateChanged.
 */
#include "base/widgets/dateedit.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QStyle>

namespace telvoro {

namespace {

const QString kFallbackFormat = QStringLiteral("dd.MM.yyyy");
constexpr QChar kBlank = u'_';

} // namespace

DateEdit::DateEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_date(QDate::currentDate())
{
    QAction *open = addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
    open->setObjectName(QStringLiteral("OpenCalendar"));
    open->setToolTip(QStringLiteral("Выбрать дату в календаре"));
    connect(open, &QAction::triggered, this, &DateEdit::showCalendar);
    // textEdited comes from the user's edits and not from setText, so showDate does not lead back
    // here.
    connect(this, &QLineEdit::textEdited, this, &DateEdit::takeTypedDate);
    setDisplayFormat(kFallbackFormat);
}

void DateEdit::setDate(QDate date)
{
    if (!date.isValid())
        return;
    const bool changed = date != m_date;
    m_date = date;
    // Shown even for an unchanged date, which replaces a half-typed text, and before the signal,
    // so a listener finds the new text.
    showDate();
    if (changed)
        emit dateChanged(m_date);
}

void DateEdit::setDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return;
    // Set before setDate, so that a dateChanged listener reading dateTime() gets the new time too;
    // a change of the time alone emits nothing.
    m_time = dateTime.time();
    setDate(dateTime.date());
}

void DateEdit::setDisplayFormat(const QString &format)
{
    // The format's parts in the fixed pattern, and the mask that keeps the
    // text to it: a digit place for each figure, every other character a
    // separator.
    QString fixed;
    QString mask;
    QList<Part> parts;
    int shownLength = 0;
    bool usable = true;
    for (qsizetype i = 0; i < format.size() && usable;) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            const qsizetype end = format.indexOf(u'\'', i + 1);
            const QString literal = format.mid(i + 1, (end < 0 ? format.size() : end) - i - 1);
            fixed += QStringLiteral("'%1'").arg(literal);
            for (QChar l : literal)
                mask += QStringLiteral("\\%1").arg(l);
            shownLength += int(literal.size());
            i = end < 0 ? format.size() : end + 1;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == u'd' || c == u'M' || c == u'y') {
            if ((c != u'y' && run > 2) || (c == u'y' && run != 2 && run != 4)) {
                usable = false;
                break;
            }
            // The width is the one shown, not the one written in the format: "d/M/yy" becomes
            // "dd/MM/yyyy", with parts at positions 0, 3 and 6.
            const int length = c == u'y' ? 4 : 2;
            parts.append({c, shownLength, length});
            shownLength += length;
            fixed += QString(length, c);
            mask += QString(length, u'9');
        } else {
            for (qsizetype k = 0; k < run; ++k) {
                // The quotes keep toString from reading a letter as a date field; the backslash
                // keeps a character from acting as a mask code.
                fixed += c.isLetter() ? QStringLiteral("'%1'").arg(c) : QString(c);
                mask += QStringLiteral("\\%1").arg(c);
            }
            shownLength += int(run);
        }
        i += run;
    }
    const auto has = [&parts](QChar kind) {
        return std::count_if(parts.cbegin(), parts.cend(), [kind](const Part &p) { return p.kind == kind; }) == 1;
    };
    if (!usable || parts.size() != 3 || !has(u'd') || !has(u'M') || !has(u'y')) {
        // The fallback passes the checks above; the comparison also rules out endless recursion.
        if (format != kFallbackFormat)
            setDisplayFormat(kFallbackFormat);
        return;
    }
    m_format = fixed;
    m_parts = parts;
    setInputMask(mask + u';' + kBlank);
    showDate();
}

QDate DateEdit::typedDate() const
{
    const QString shown = displayText();
    int day = 0;
    int month = 0;
    int year = 0;
    for (const Part &part : m_parts) {
        // The positions count the blanks too, so displayText is read: text() would drop them and
        // shift the parts. "1_.04.2004" gives day 1.
        QString digits = shown.mid(part.position, part.length);
        digits.remove(kBlank);
        // A year is typed whole; a day or month may go without its zero.
        if (digits.isEmpty() || (part.kind == u'y' && digits.size() != part.length))
            return {};
        const int value = digits.toInt();
        (part.kind == u'd' ? day : part.kind == u'M' ? month : year) = value;
    }
    return QDate(year, month, day);
}

void DateEdit::takeTypedDate()
{
    const QDate typed = typedDate();
    if (typed.isValid() && typed != m_date) {
        m_date = typed;
        emit dateChanged(m_date);
    }
}

void DateEdit::showDate()
{
    const QString text = QLocale::c().toString(m_date, m_format);
    // Setting an equal text would still move the cursor to the end and drop the selection and the
    // undo history.
    if (text != displayText())
        setText(text);
}

void DateEdit::showCalendar()
{
    if (!m_calendar) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("Calendar"));
        m_calendar->setWindowFlags(Qt::Popup);
        m_calendar->setGridVisible(true);
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](QDate picked) {
            m_calendar->hide();
            setDate(picked);
            setFocus();
        });
        // Enter or a double click comes here; if clicked came first for the same pick, setDate
        // finds no change and emits nothing.
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate picked) {
            m_calendar->hide();
            setDate(picked);
            setFocus();
        });
    }
    takeTypedDate();
    showDate();
    m_calendar->setSelectedDate(m_date);
    m_calendar->adjustSize();
    m_calendar->move(mapToGlobal(QPoint(0, height())));
    m_calendar->show();
    m_calendar->setFocus();
}

void DateEdit::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier)) || event->key() == Qt::Key_F4) {
        showCalendar();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Done before QLineEdit handles the key, because it emits returnPressed only for a text
        // that fills the mask.
        takeTypedDate();
        showDate();
    }
    QLineEdit::keyPressEvent(event);
}

void DateEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    takeTypedDate();
    showDate();
}

} // namespace telvoro
