#include "loggen.h"

#include "base/textcodec.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>

#include <stdexcept>

namespace telvoro::bench {

namespace {

constexpr int kCallsPerSubscriber = 250;

struct Call
{
    QDateTime when;
    int kind = 0; // index into the layout's kinds
    QString number;
    int seconds = 0;
    int cents = 0;
};

// A kind of call: the operator's text, the direction text, how its number
// is made and whether it is a message.
struct Kind
{
    QString text;
    QString direction;
    enum Number { Mobile, City, International, Local } number;
    bool message;
};

const QList<Kind> &kyivstarKinds()
{
    static const QList<Kind> kinds{
        {QStringLiteral("Исходящий  GSM-GSM"), QStringLiteral("\"Киевстар GSM\""), Kind::Mobile, false},
        {QStringLiteral("Входящий GSM-GSM"), QStringLiteral("\"Киевстар GSM\""), Kind::Mobile, false},
        {QStringLiteral("Исходящий междугородный"), QStringLiteral("\"Междугородная связь\""), Kind::City, false},
        {QStringLiteral("Исходящий SM"), QStringLiteral("\"SMS\""), Kind::Mobile, true},
        {QStringLiteral("Входящий SM"), QStringLiteral("\"SMS\""), Kind::Mobile, true},
        {QStringLiteral("Входящий"), QStringLiteral("\"Городская сеть\""), Kind::Local, false},
        {QStringLiteral("Исходящий международный"), QStringLiteral("\"Международная связь\""), Kind::International,
         false},
        {QStringLiteral("Исходящий локальный"), QStringLiteral("\"Локальная сеть\""), Kind::Local, false},
        {QStringLiteral("SPG - Исходящий  GSM-GSM"), QStringLiteral("\"Корпоративная сеть\""), Kind::Mobile, false},
        {QStringLiteral("Вызов к роумеру"), QStringLiteral("\"Роуминг\""), Kind::Mobile, false},
    };
    return kinds;
}

const QList<Kind> &umcKinds()
{
    static const QList<Kind> kinds{
        {QStringLiteral("GOUMC"), QStringLiteral("UMC"), Kind::Mobile, false},
        {QStringLiteral("GINm"), QStringLiteral("UMC"), Kind::Mobile, false},
        {QStringLiteral("GOUKR"), QStringLiteral("Междугородная"), Kind::City, false},
        {QStringLiteral("GOUMC"), QStringLiteral("SMS"), Kind::Mobile, true},
        {QStringLiteral("GDD"), QStringLiteral("UMC"), Kind::Mobile, false},
        {QStringLiteral("GINS"), QStringLiteral("Городская"), Kind::Local, false},
        {QStringLiteral("GE01"), QStringLiteral("Международная"), Kind::International, false},
        {QStringLiteral("GOUM1"), QStringLiteral("Локальная"), Kind::Local, false},
        {QStringLiteral("GC"), QStringLiteral("Корпорация"), Kind::Mobile, false},
        {QStringLiteral("VNMVI"), QStringLiteral("Роуминг"), Kind::Mobile, false},
    };
    return kinds;
}

const QList<Kind> &kindsOf(Layout layout)
{
    return layout == Layout::Kyivstar ? kyivstarKinds() : umcKinds();
}

QString digits(QRandomGenerator &random, int count)
{
    QString s;
    for (int i = 0; i < count; ++i)
        s += QChar(u'0' + random.bounded(10));
    return s;
}

QString numberFor(Layout layout, Kind::Number kind, QRandomGenerator &random)
{
    static const char *const cityCodes[] = {"044", "057", "048", "032", "056", "062", "0652"};
    static const char *const countries[] = {"375", "7495", "49", "1", "48"};
    switch (kind) {
    case Kind::Mobile:
        return QStringLiteral("067") + digits(random, 7);
    case Kind::City: {
        const QString code = QString::fromLatin1(cityCodes[random.bounded(7)]);
        const QString rest = digits(random, 10 - int(code.size()));
        if (layout == Layout::Kyivstar) // written with spaces, as the operator does
            return QStringLiteral("8 ") + code + u' ' + rest.left(3) + u' ' + rest.mid(3, 2) + u' ' + rest.mid(5);
        return QStringLiteral("8") + code + rest;
    }
    case Kind::International:
        return QStringLiteral("810") + QString::fromLatin1(countries[random.bounded(5)]) + digits(random, 8);
    case Kind::Local:
        return digits(random, 7);
    }
    return {};
}

QString money(int cents, QChar separator)
{
    return QString::number(cents / 100) + separator + QString::number(cents % 100).rightJustified(2, u'0');
}

QString clock(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QChar(u'0'))
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'));
}

QString callLine(Layout layout, const Call &c, qint64 seq)
{
    const Kind &kind = kindsOf(layout).at(c.kind);
    const QString date = c.when.date().toString(QStringLiteral("dd.MM.yyyy"));
    const QString time = c.when.time().toString(QStringLiteral("HH:mm:ss"));
    switch (layout) {
    case Layout::Kyivstar:
        return QStringList{date + u' ' + time,
                           kind.text,
                           kind.direction,
                           c.number,
                           kind.message ? QStringLiteral("1 Msg") : QString::number(c.seconds),
                           money(c.cents, u','),
                           money(c.cents, u',')}
            .join(u';');
    case Layout::UmcDelimited:
        return QStringList{QString::number(seq),
                           QStringLiteral("UMC"),
                           QStringLiteral("Киев"),
                           kind.direction,
                           c.number,
                           kind.text,
                           date,
                           time,
                           kind.message ? QStringLiteral("1 Msg") : clock(c.seconds),
                           money(c.cents, u'.')}
            .join(u',');
    case Layout::UmcFixed: {
        QString line = QString::number(seq).rightJustified(6).leftJustified(16);
        line += kind.direction.leftJustified(19, u' ', true);
        line += c.number.leftJustified(15, u' ', true);
        line += u' ' + kind.text.leftJustified(5, u' ', true);
        line += QStringLiteral("  ") + date + QStringLiteral("   ") + time;
        line += u' ' + (kind.message ? QStringLiteral("1 Msg") : clock(c.seconds)).rightJustified(8);
        line += u' ' + money(c.cents, u'.').rightJustified(10);
        line += u' ' + money(c.cents * 9 / 10, u'.').rightJustified(10);
        return line;
    }
    }
    return {};
}

QString subscriberLine(Layout layout, const QString &number)
{
    if (layout == Layout::Kyivstar)
        return QStringLiteral("Тел./  ") + number + QStringLiteral(" (абонент)");
    return QStringLiteral("Абонент ООО \"Образец\". Моб.номер:").leftJustified(39) + number;
}

} // namespace

QStringList layoutNames()
{
    return {QStringLiteral("kyivstar"), QStringLiteral("umc-delimited"), QStringLiteral("umc-fixed")};
}

bool layoutFromName(const QString &name, Layout &layout)
{
    const qsizetype i = layoutNames().indexOf(name);
    if (i < 0)
        return false;
    layout = Layout(i);
    return true;
}

QString operatorOf(Layout layout)
{
    switch (layout) {
    case Layout::Kyivstar:
        return QStringLiteral("Киевстар");
    case Layout::UmcDelimited:
        return QStringLiteral("UMC (с разд.)");
    case Layout::UmcFixed:
        return QStringLiteral("UMC (без разд.)");
    }
    return {};
}

QString fileNameFor(Layout layout)
{
    return layout == Layout::Kyivstar ? QStringLiteral("calls_bench.txt") : QStringLiteral("UMC_bench.txt");
}

GeneratedLog writeLog(Layout layout, const QString &path, qint64 lines, quint32 seed, qint64 firstSubscriber)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());

    GeneratedLog log;
    QByteArray buffer;
    const auto put = [&](const QString &line) {
        buffer += encodeWindows1251(line).value_or(QByteArray("?"));
        buffer += "\r\n";
        ++log.lines;
        if (buffer.size() > (1 << 20)) {
            file.write(buffer);
            log.bytes += buffer.size();
            buffer.clear();
        }
    };

    QRandomGenerator random(seed);
    const int kindCount = int(kindsOf(layout).size());
    put(QStringLiteral("Детализация звонков (образец для замера скорости)"));
    qint64 seq = 0;
    while (log.lines < lines) {
        const QString number = QString::number(1000000 + firstSubscriber + log.subscribers);
        put(subscriberLine(layout, number));
        ++log.subscribers;
        QDateTime when(QDate(2004, 3, 1), QTime(0, 0));
        for (int i = 0; i < kCallsPerSubscriber && log.lines < lines - 1; ++i) {
            Call c;
            when = when.addSecs(1 + random.bounded(600));
            c.when = when;
            c.kind = random.bounded(kindCount);
            c.number = numberFor(layout, kindsOf(layout).at(c.kind).number, random);
            c.seconds = 1 + random.bounded(900);
            c.cents = random.bounded(1000);
            put(callLine(layout, c, ++seq));
            ++log.calls;
        }
        put(QStringLiteral("Итого по номеру ") + number);
    }
    file.write(buffer);
    log.bytes += buffer.size();
    if (!file.flush())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
    return log;
}

} // namespace telvoro::bench
