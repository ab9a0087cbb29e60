/*
 * Turns the lines of the subscriber view into the keys that calls are matched by, and finds the
 * fee of each ticked subscriber. chooseSubscribers drives it: it records every line in a
 * LabelKeyTable and puts the ticked ones in a ReportSelection. Both index their keys on append, so
 * a lookup need not scan the entries; where several fit, the earliest added wins. The two search
 * in opposite directions: match looks for a number inside the keys, findIn for keys inside a
 * number.
 */
#include "reports/selection.h"

#include "reports/reporterror.h"

namespace telvoro::reports {

QString SubscriberKey(const QString &label)
{
    // A label of 15 characters gives start 7, so its last character, usually the closing bracket,
    // stays out of the key.
    constexpr qsizetype kKeyLength = 7;
    // Positions n-7 .. n-1 counted from 1, i.e. from index n-8.
    const qsizetype start = std::max<qsizetype>(label.size() - kKeyLength - 1, 0);
    QString key = label.mid(start, kKeyLength);
    const qsizetype paren = key.indexOf(u'(');
    if (paren >= 0)
        key[paren] = u'0';
    return key;
}

void ReportSelection::append(const SelectionEntry &entry)
{
    const qsizetype position = m_entries.size();
    m_entries.append(entry);
    const QByteArray key = entry.key.toUtf8();
    // Substrings are cut by bytes, so a key of seven ASCII characters has up to 28 of them and one
    // with Cyrillic letters more. A part already present keeps its older position, which is what
    // makes match return the first entry.
    for (qsizetype from = 0; from < key.size(); ++from) {
        for (qsizetype length = 1; from + length <= key.size(); ++length) {
            const QByteArray part = key.mid(from, length);
            if (!m_firstBySubstring.contains(part))
                m_firstBySubstring.insert(part, position);
        }
    }
}

std::optional<qsizetype> ReportSelection::match(QByteArrayView abonNumber) const
{
    if (abonNumber.isEmpty())
        return std::nullopt;
    // The raw data is borrowed, not copied; that is enough because the temporary key is used for
    // this lookup alone.
    const auto it = m_firstBySubstring.constFind(QByteArray::fromRawData(abonNumber.data(), abonNumber.size()));
    if (it == m_firstBySubstring.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<qsizetype> ReportSelection::match(const QString &abonNumber) const
{
    return match(QByteArrayView(abonNumber.toUtf8()));
}

void LabelKeyTable::append(const QString &lineText, const QString &key)
{
    const qsizetype position = m_texts.size();
    m_texts.append(lineText);
    m_keys.append(key);
    // The line has already taken its position, so later positions still equal line numbers.
    // Returning here keeps length 0 out of m_keyLengths.
    if (key.isEmpty())
        return;
    const QByteArray utf8 = key.toUtf8();
    if (!m_firstByKey.contains(utf8))
        m_firstByKey.insert(utf8, position);
    if (!m_keyLengths.contains(utf8.size()))
        m_keyLengths.append(utf8.size());
}

std::optional<qsizetype> LabelKeyTable::findIn(QByteArrayView numberTel) const
{
    // The search goes on after a hit, since another length or offset may belong to an earlier
    // line: with "345" at position 4 and "12345" at position 1, the number 12345 gives 1.
    std::optional<qsizetype> first;
    for (const qsizetype length : m_keyLengths) {
        for (qsizetype from = 0; from + length <= numberTel.size(); ++from) {
            const auto it = m_firstByKey.constFind(QByteArray::fromRawData(numberTel.data() + from, length));
            if (it != m_firstByKey.constEnd() && (!first || *it < *first))
                first = *it;
        }
    }
    return first;
}

QString LabelKeyTable::otherParty(const QString &numberTel) const
{
    if (numberTel.isEmpty())
        return {};
    const std::optional<qsizetype> position = findIn(QByteArrayView(numberTel.toUtf8()));
    return position ? m_texts.at(*position) : numberTel;
}

namespace {

// The fee search over many keys: each row's number text -> the first row
// with that text and a fee. A key then finds its row among its substrings.
class FeeIndex
{
public:
    explicit FeeIndex(const QList<FeeRow> &rows)
        : m_rows(rows)
    {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // A row without a fee is not indexed, so a later row with the same number can supply
            // it, and feeFor may read both fields unchecked.
            if (!rows.at(i).numberTel || !rows.at(i).abonplata)
                continue;
            const QString number = QString::number(*rows.at(i).numberTel);
            if (!m_firstByNumber.contains(number))
                m_firstByNumber.insert(number, i);
        }
    }

    Money feeFor(const QString &key) const
    {
        // The lowest row wins, not the longest number: for the key " 012345", row 0 with 12 comes
        // before row 1 with 12345.
        std::optional<qsizetype> first;
        for (qsizetype from = 0; from < key.size(); ++from) {
            for (qsizetype length = 1; from + length <= key.size(); ++length) {
                const auto it = m_firstByNumber.constFind(key.mid(from, length));
                if (it != m_firstByNumber.constEnd() && (!first || *it < *first))
                    first = *it;
            }
        }
        if (!first)
            return {};
        const FeeRow &row = m_rows.at(*first);
        const std::optional<Money> fee = Money::fromDouble(*row.abonplata);
        if (!fee)
            throw ReportError(QStringLiteral("Users.db: абонплата %1 слишком велика для отчета").arg(*row.numberTel));
        return *fee;
    }

private:
    // Held by reference: the list must outlive the index and stay unchanged.
    const QList<FeeRow> &m_rows;
    QHash<QString, qsizetype> m_firstByNumber;
};

} // namespace

Money feeForKey(const QString &key, const QList<FeeRow> &rows)
{
    return FeeIndex(rows).feeFor(key);
}

SubscriberChoice chooseSubscribers(const QList<SubscriberLine> &lines, const QList<FeeRow> &rows)
{
    // Built once for all lines; feeForKey builds a new index on each call.
    const FeeIndex fees(rows);
    SubscriberChoice choice;
    for (const SubscriberLine &line : lines) {
        if (!line.hasBox) {
            choice.labelKeys.append(line.text, {});
            continue;
        }
        const QString key = SubscriberKey(line.text);
        choice.labelKeys.append(line.text, key);
        if (line.checked)
            choice.selection.append({line.text.left(kEntryLabelLength), key, fees.feeFor(key)});
    }
    return choice;
}

} // namespace telvoro::reports
