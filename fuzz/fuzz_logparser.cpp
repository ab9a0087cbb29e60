// libFuzzer target: a layout, a call-type map and a run of log lines, taken
// from the input, go through the parser, the reading rules and the
// direction lookup. Crashes, hangs, sanitizer reports and broken promises of
// the parser's results all count as findings.

#include "import/directionlookup.h"
#include "import/logparser.h"
#include "base/textread.h"
#include "settings/presets.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

#include <climits>
#include <cstdlib>
#include <string>

using namespace telvoro;
using namespace telvoro::import;
using namespace telvoro::settings;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Mostly small positions and lengths, with the borders of the slot store and
// of the integer range now and then.
qint32 number(FuzzedDataProvider &in)
{
    static constexpr qint32 kBorders[] = {INT_MIN, INT_MIN + 1, -256, -1, 0, 1, 254, 255, 256, INT_MAX - 1, INT_MAX};
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
        return in.PickValueInArray(kBorders);
    return in.ConsumeIntegralInRange<qint32>(-3, 40);
}

QString text(FuzzedDataProvider &in, size_t maxBytes)
{
    const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

LogFormatProfile profile(FuzzedDataProvider &in)
{
    LogFormatProfile p;
    p.fieldType = in.ConsumeIntegralInRange<qint32>(-1, 2);
    p.fieldDelimiter = text(in, 3);
    p.telStr = text(in, 4);
    p.phonePosition = number(in);
    p.lTel = number(in);
    for (FieldPlace<qint32> &field : p.fields)
        field.position = number(in);
    for (FieldPlace<qint32> &field : p.fields)
        field.length = number(in);
    p.fDate = text(in, 12);
    p.fTime = text(in, 12);
    return p;
}

// The built-in Kyivstar layout and its call-type pairs, for inputs that are
// a log and nothing else.
const OperatorPreset &kyivstar()
{
    static const OperatorPreset *const preset = findPreset(u"Киевстар"_qs);
    check(preset != nullptr);
    return *preset;
}

CallTypeMap randomMap(FuzzedDataProvider &in)
{
    CallTypeMap map;
    const int pairs = in.ConsumeIntegralInRange<int>(0, 4);
    for (int i = 0; i < pairs; ++i) {
        static const QStringList names = callTypeNames();
        const QString name = in.ConsumeBool() ? names.at(in.ConsumeIntegralInRange<int>(0, 9)).left(3) : text(in, 6);
        map.append({name, text(in, 6)});
    }
    return map;
}

void checkReaders(QStringView line)
{
    if (const auto date = readDate(line, u"dd.mm.yyyy", QDate(2024, 6, 15)))
        check(date->isValid());
    if (const auto time = readTime(line))
        check(time->isValid());
    if (const auto price = readPriceField(line))
        check(*price == *price);
    readWholeNumber(line);
    readDecimal(line);
    readDurationField(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The last byte chooses: odd, the Kyivstar layout and the rest is a log;
    // even, the layout and the map come from the input too.
    const bool builtIn = in.ConsumeBool();
    const LogFormatProfile p = builtIn ? LogFormatProfile(kyivstar()) : profile(in);
    const CallTypeMap map = builtIn ? kyivstar().pairs : randomMap(in);
    const DirectionLookup lookup({
        {u"044"_qs, u"2"_qs, u"A"_qs, 1},
        {u"044"_qs, QString(), u"B"_qs, 1},
        {u"375"_qs, u"17"_qs, u"C"_qs, 3},
        {QString(), QString(), u"D"_qs, 1},
    });

    LogParser parser(p, map, QDate(2024, 6, 15));
    const QString all = QString::fromUtf8(in.ConsumeRemainingBytesAsString());
    for (QStringView line : QStringView(all).split(u'\n')) {
        const ParsedLine r = parser.parse(line);
        if (r.subscriberNumber)
            check(*r.subscriberNumber == parser.currentSubscriber());
        if (r.isCallLine) {
            check(r.call.callData.isValid() && r.call.callTime.isValid());
            check(!r.call.type || (*r.call.type >= 1 && *r.call.type <= CallType::Count));
            check(r.call.numberTel.has_value() == !r.dialledNumber.isEmpty());
            check(r.call.abonNumber == parser.currentSubscriber());
            QString number = r.dialledNumber;
            QString direction = r.call.direction;
            lookup.apply(r.mappedType, number, direction);
            check(!number.contains(u' '));
            check(direction.startsWith(r.call.direction));
        }
        for (int position : {INT_MIN, 0, 256, INT_MAX})
            check(parser.slot(position).isEmpty());
        checkReaders(line);
    }
    return 0;
}
