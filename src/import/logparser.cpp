#include "import/logparser.h"

#include <QVarLengthArray>

#include <algorithm>

namespace telvoro::import {

namespace {

bool isSlot(int position)
{
    return position >= 1 && position <= LogParser::kSlotCount;
}

// The slot's text, reusing the slot's buffer where it is large enough: most
// lines of a log are about as long as the one before.
void assignText(QString &target, QStringView text)
{
    if (target.size() != text.size())
        target.resize(text.size());
    std::copy(text.begin(), text.end(), target.data());
}

void assignText(std::u16string &target, QStringView text)
{
    target.assign(text.utf16(), size_t(text.size()));
}

const QChar *findCharacter(QStringView text, char16_t c)
{
    return std::find(text.begin(), text.end(), QChar(c));
}

// Whether text holds needle (not empty), case-sensitive. Asked of every
// line for the subscriber-number mark: looking for its first character,
// then comparing, costs a line far less than a general substring search.
bool holds(QStringView text, QStringView needle)
{
    const QChar first = needle.front();
    const qsizetype last = text.size() - needle.size();
    // In a whole line the first character is looked for with Qt's vector
    // search, which costs more to start than a short field takes to walk.
    const bool longText = text.size() >= 32;
    for (qsizetype at = 0; at <= last; ++at) {
        if (longText) {
            at = text.indexOf(first, at);
            if (at < 0 || at > last)
                return false;
        } else if (text[at] != first) {
            continue;
        }
        if (std::equal(needle.begin() + 1, needle.end(), text.begin() + at + 1))
            return true;
    }
    return false;
}

// Whether text begins with prefix, case-sensitive; inline, as it is asked
// of every call's type field for each pair of the map.
bool beginsWith(QStringView text, QStringView prefix)
{
    return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// Where the date goes: a call line's date begins with a digit, whatever the
// format; a header's or a total's text does not.
bool startsWithDigit(QStringView text)
{
    text = text.trimmed();
    return !text.isEmpty() && text.front().isDigit();
}

} // namespace

QString lineFaultText(LineFault fault)
{
    switch (fault) {
    case LineFault::Overlong:
        return QStringLiteral("строка слишком длинная");
    case LineFault::TooShort:
        return QStringLiteral("строка короче полей формата");
    case LineFault::DateUnreadable:
        return QStringLiteral("дата не читается по формату");
    case LineFault::TimeUnreadable:
        return QStringLiteral("время не читается по формату");
    case LineFault::PriceUnreadable:
        return QStringLiteral("цена не число");
    case LineFault::MonthUnreadable:
        return QStringLiteral("месяц не читается");
    }
    return {};
}

QStringView textPiece(QStringView text, qint64 start, qint64 length)
{
    if (length < 1)
        return {};
    // Columns before the first character count as part of the piece but hold
    // nothing.
    qint64 from = start - 1;
    qint64 to = from + length; // one past the last column, may exceed the text
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, text.size());
    if (from >= to)
        return {};
    return text.sliced(qsizetype(from), qsizetype(to - from));
}

std::optional<double> readPriceField(QStringView field)
{
    // Prices are short: a plain walk finds the "." sooner than a search.
    const QChar *dotAt = findCharacter(field, u'.');
    if (dotAt == field.end())
        return readDecimal(field).value_or(0.0);
    const qsizetype dot = dotAt - field.begin();
    QVarLengthArray<QChar, 64> text(field.begin(), field.end());
    text[dot] = u',';
    return readDecimal(QStringView(text.constData(), text.size()));
}

qint64 readDurationField(QStringView field)
{
    if (const std::optional<qint32> seconds = readWholeNumber(field))
        return *seconds;
    if (const std::optional<QTime> time = readTime(field))
        return time->hour() * 3600 + time->minute() * 60 + time->second();
    return 0;
}

LogParser::LogParser(const LogFormatProfile &profile, const CallTypeMap &map, QDate today)
    : m_profile(profile)
    , m_map(map)
    , m_dateOrder(dateOrderOf(profile.fDate))
    , m_today(today)
{
    m_pairCodes.reserve(m_map.size());
    for (const CallTypePair &pair : m_map)
        m_pairCodes.append(callTypeCodeFor(pair.typeName));
}

QStringView LogParser::slot(int position) const
{
    return isSlot(position) ? QStringView(m_slots[std::size_t(position)]) : QStringView();
}

void LogParser::setSlot(int position, QStringView text)
{
    if (isSlot(position)) {
        assignText(m_slots[std::size_t(position)], text);
        m_known.set(size_t(position));
    }
}

void LogParser::forgetState()
{
    for (std::u16string &slot : m_slots)
        slot.clear();
    m_known.reset();
    m_subscriber.clear();
    m_subscriberKnown = false;
    m_forgotten = true;
}

void LogParser::takeForgottenFrom(const LogParser &earlier)
{
    if (!m_forgotten)
        return;
    for (int i = 1; i <= kSlotCount; ++i) {
        if (!m_known.test(size_t(i)))
            m_slots[size_t(i)] = earlier.m_slots[size_t(i)];
    }
    if (!m_subscriberKnown)
        m_subscriber = earlier.m_subscriber;
    m_known.set();
    m_subscriberKnown = true;
    m_forgotten = false;
}

void LogParser::cutDelimited(QStringView line)
{
    const QStringView delimiter = m_profile.fieldDelimiter;
    if (delimiter.isEmpty()) {
        setSlot(1, line);
        return;
    }
    // Each field goes with the first character of the delimiter after it; a
    // longer delimiter leaves its other characters at the start of the next
    // field. Fields after the 255th are not cut at all.
    QStringView rest = line;
    if (delimiter.size() == 1) {
        // The usual case: the fields are short, and a plain walk to the next
        // delimiter costs less than a general search would to start.
        const QChar d = delimiter.front();
        const QChar *from = line.begin();
        const QChar *const end = line.end();
        for (int n = 1; n <= kSlotCount; ++n) {
            const QChar *at = std::find(from, end, d);
            setSlot(n, QStringView(from, at));
            if (at == end)
                return;
            from = at + 1;
        }
        return;
    }
    for (int n = 1; n <= kSlotCount; ++n) {
        const qsizetype p = rest.indexOf(delimiter);
        if (p < 0) {
            setSlot(n, rest);
            return;
        }
        setSlot(n, rest.first(p));
        rest = rest.sliced(p + 1);
    }
}

bool LogParser::cutFixedWidth(QStringView line)
{
    const LogFormatProfile &p = m_profile;
    // The balance price does not count towards the length a line needs.
    qint64 needed = 0;
    for (int f = 0; f < kLogFieldCount; ++f) {
        if (f != FieldPrice)
            needed += p.fields[f].length;
    }
    if (line.size() < needed)
        return false;
    for (const FieldPlace<qint32> &field : p.fields)
        setSlot(field.position, textPiece(line, field.position, field.length));
    return true;
}

std::optional<int> LogParser::mapType(QStringView typeField)
{
    if (m_map.isEmpty())
        return std::nullopt;
    constexpr size_t kTypesKept = 32;
    for (const auto &[text, code] : m_typesMet) {
        if (text == typeField)
            return code;
    }
    const std::optional<int> code = mapTypeOnce(typeField);
    if (m_typesMet.size() < kTypesKept)
        m_typesMet.emplace_back(typeField.toString(), code);
    return code;
}

std::optional<int> LogParser::mapTypeOnce(QStringView typeField) const
{
    qsizetype hit = m_map.size() - 1;
    for (qsizetype i = 0; i < m_map.size(); ++i) {
        const QString &logText = m_map.at(i).logText;
        if (!logText.isEmpty() && beginsWith(typeField, logText)) {
            hit = i;
            break;
        }
    }
    return m_pairCodes.at(hit);
}

ParsedLine LogParser::parse(QStringView line)
{
    ParsedLine out;
    const LogFormatProfile &p = m_profile;

    if (!p.telStr.isEmpty() && holds(line, p.telStr)) {
        m_subscriber = textPiece(line, p.phonePosition, p.lTel).toString();
        m_subscriberKnown = true;
        out.subscriberNumber = m_subscriber;
    }

    const auto position = [&p](LogField field) { return p.fields[field].position; };
    const auto fieldText = [&](LogField field) { return slot(position(field)); };

    setSlot(position(FieldData), {});
    setSlot(position(FieldTime), {});
    bool tooShort = false;
    if (p.fieldType == 0)
        cutDelimited(line);
    else if (p.fieldType == 1)
        tooShort = !cutFixedWidth(line);

    const auto [dateText, timeText] = dateAndTimeTexts();
    const std::optional<QDate> date = readDate(dateText, m_dateOrder, m_today);
    if (!date) {
        // Headers, totals and blank lines hold no digit where the date
        // begins; a line that does is a call line the layout does not fit.
        if (!out.subscriberNumber) {
            if (tooShort) {
                if (startsWithDigit(textPiece(line, p.fields[FieldData].position, p.fields[FieldData].length)))
                    out.fault = LineFault::TooShort;
            } else if (startsWithDigit(dateText)) {
                out.fault = LineFault::DateUnreadable;
                out.fieldFaults[FieldData] = LineFault::DateUnreadable;
                if (!readTime(timeText))
                    out.fieldFaults[FieldTime] = LineFault::TimeUnreadable;
            }
        }
        return out;
    }
    const std::optional<QTime> time = readTime(timeText);
    if (!time) {
        if (!out.subscriberNumber) {
            out.fault = LineFault::TimeUnreadable;
            out.fieldFaults[FieldTime] = LineFault::TimeUnreadable;
        }
        return out;
    }

    out.isCallLine = true;
    if (m_forgotten) {
        const auto forgotten = [&](int slotPosition) {
            return isSlot(slotPosition) && !m_known.test(size_t(slotPosition));
        };
        for (LogField field : {FieldType, FieldDir, FieldNum, FieldLen, FieldPrice, FieldPriceS})
            out.readsForgottenSlot = out.readsForgottenSlot || forgotten(position(field));
        out.inheritsSubscriber = !m_subscriberKnown;
    }
    CallRecord &call = out.call;
    call.callData = *date;
    call.callTime = *time;

    out.mappedType = mapType(fieldText(FieldType));
    call.type = out.mappedType;

    const QStringView direction = fieldText(FieldDir);
    if (findCharacter(direction, u'"') != direction.end())
        assignText(m_direction, direction.sliced(1).chopped(direction.size() > 1 ? 1 : 0));
    else
        assignText(m_direction, direction);
    call.direction = m_direction;

    assignText(m_dialledNumber, fieldText(FieldNum));
    if (const QChar *dot = findCharacter(m_dialledNumber, u'.'); dot != m_dialledNumber.cend())
        m_dialledNumber[dot - m_dialledNumber.cbegin()] = u'0';
    out.dialledNumber = m_dialledNumber;

    call.abonNumber = m_subscriber;
    if (!out.dialledNumber.isEmpty())
        call.numberTel = out.dialledNumber;

    const QStringView duration = fieldText(FieldLen);
    call.timeCall = readDurationField(duration);
    if (holds(duration, u"1 Msg"))
        call.type = CallType::Sms;

    const std::optional<double> price = readPriceField(fieldText(FieldPriceS));
    const std::optional<double> priceTarif = readPriceField(fieldText(FieldPrice));
    const std::optional<qint32> month = readWholeNumber(textPiece(fieldText(FieldData), 4, 2));
    call.price = price.value_or(0.0);
    call.priceTarif = priceTarif.value_or(0.0);
    call.month = month.value_or(0);
    out.rejected = !price || !priceTarif || !month;
    if (!out.rejected)
        return out;
    if (!price)
        out.fieldFaults[FieldPriceS] = LineFault::PriceUnreadable;
    if (!priceTarif)
        out.fieldFaults[FieldPrice] = LineFault::PriceUnreadable;
    if (!month)
        out.fieldFaults[FieldData] = LineFault::MonthUnreadable;
    out.fault = !price || !priceTarif ? LineFault::PriceUnreadable : LineFault::MonthUnreadable;
    return out;
}

std::pair<QStringView, QStringView> LogParser::dateAndTimeTexts() const
{
    const LogFormatProfile &p = m_profile;
    const int datePosition = p.fields[FieldData].position;
    if (datePosition != p.fields[FieldTime].position)
        return {slot(datePosition), slot(p.fields[FieldTime].position)};
    // Date and time in one field, one character between them.
    const QStringView both = slot(datePosition);
    const qsizetype dateLength = p.fDate.size();
    return {textPiece(both, 1, dateLength), textPiece(both, qint64(dateLength) + 2, p.fTime.size())};
}

PerLogField<QString> LogParser::fieldTexts() const
{
    PerLogField<QString> texts;
    for (int f = 0; f < kLogFieldCount; ++f)
        texts[f] = slot(m_profile.fields[f].position).toString();
    const auto [dateText, timeText] = dateAndTimeTexts();
    texts[FieldData] = dateText.toString();
    texts[FieldTime] = timeText.toString();
    return texts;
}

} // namespace telvoro::import
