#pragma once

#include "db/stores.h"
#include "reports/money.h"
#include "base/subscriberline.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace telvoro::reports {

// The longest label a report entry keeps (the text the views show).
constexpr int kEntryLabelLength = 50;

// The key a subscriber's calls are recognised by: the seven characters
// before the last one of its label (the first seven of a shorter label, the
// whole of one shorter still), with the first "(" made a "0". Compared as
// text: 'Петров  (12345)' gives ' 012345'.
QString SubscriberKey(const QString &label);

// One ticked subscriber of a report run.
struct SelectionEntry
{
    QString label; // the label cut to kEntryLabelLength characters
    QString key;   // SubscriberKey of the full label
    Money fee;     // 0 when Users.db gives none
};

// The subscribers of one run, in the order of the subscriber view.
class ReportSelection
{
public:
    void append(const SelectionEntry &entry);
    const QList<SelectionEntry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // The first entry whose key contains abonNumber (UTF-8) as a substring;
    // none for an empty number or when no key contains it.
    std::optional<qsizetype> match(QByteArrayView abonNumber) const;
    std::optional<qsizetype> match(const QString &abonNumber) const;

private:
    QList<SelectionEntry> m_entries;
    // Every substring of every key -> the first entry whose key holds it.
    QHash<QByteArray, qsizetype> m_firstBySubstring;
};

// The key of every line of the subscriber view, by position from 0; lines
// without a check box (group nodes) have an empty key, which never matches.
class LabelKeyTable
{
public:
    void append(const QString &lineText, const QString &key);
    qsizetype size() const { return m_texts.size(); }
    const QString &text(qsizetype position) const { return m_texts.at(position); }
    const QString &key(qsizetype position) const { return m_keys.at(position); }

    // The first position whose key is not empty and occurs in numberTel (UTF-8).
    std::optional<qsizetype> findIn(QByteArrayView numberTel) const;
    // The other party of a call as the list shows it: the full text of that
    // line, else numberTel itself; empty for an empty number.
    QString otherParty(const QString &numberTel) const;

private:
    QList<QString> m_texts;
    QList<QString> m_keys;
    QHash<QByteArray, qsizetype> m_firstByKey; // key (UTF-8) -> its first position
    QList<qsizetype> m_keyLengths;             // the distinct UTF-8 lengths of the keys
};

// A Users.db row as the fee search reads it: either field may be empty.
using FeeRow = db::SubscriberFee;

// The fee of a key: the first row whose NumberTel, written as a decimal
// integer, occurs in the key and whose Abonplata is not empty, rounded to
// four decimals; 0 when there is none. A row without a number is passed
// over. A fee too large for Money is a ReportError.
Money feeForKey(const QString &key, const QList<FeeRow> &rows);

struct SubscriberChoice
{
    ReportSelection selection;
    LabelKeyTable labelKeys;
};

// Builds the selection and the key table from the lines of the shown
// subscriber view (the check-list, or the tree node by node in display
// order): every line with a check box gets its key, every ticked one an
// entry with its fee from rows.
SubscriberChoice chooseSubscribers(const QList<SubscriberLine> &lines, const QList<FeeRow> &rows);

} // namespace telvoro::reports
