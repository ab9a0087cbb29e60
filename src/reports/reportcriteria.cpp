/*
 * Ties the call-type codes to the report page's boxes, and decides which codes a run lets through.
 */
#include "reports/reportcriteria.h"

#include "base/datetime.h"

namespace telvoro::reports {

const std::array<CallTypeBox, CallType::Count> &callTypeBoxes()
{
    // Built on the first call and kept for the program's life, so callers may hold on to the
    // reference.
    static const std::array<CallTypeBox, CallType::Count> boxes{{
        {CallType::CityOut, "CheckBox1", QStringLiteral("Городские исходящие")},
        {CallType::MobileOut, "CheckBox2", QStringLiteral("Мобильные исходящие")},
        {CallType::MobileIn, "CheckBox4", QStringLiteral("Мобильные входящие")},
        {CallType::CityIn, "CheckBox3", QStringLiteral("Городские входящие")},
        {CallType::CorporateOut, "CheckBox11", QStringLiteral("Корпорация исходящие")},
        {CallType::InternationalOut, "CheckBox5", QStringLiteral("Международные исходящие")},
        {CallType::Roaming, "CheckBox6", QStringLiteral("Роуминг")},
        {CallType::Sms, "CheckBox7", QStringLiteral("SMS-ки")},
        {CallType::LocalOut, "CheckBox10", QStringLiteral("Локальные исход.")},
    }};
    return boxes;
}

void ReportCriteria::setTypeBox(int code, bool ticked)
{
    // Codes start at 1 and the array at 0, so code 1 ticks types[0]. Any other code is ignored
    // instead of writing outside the array.
    if (code >= 1 && code <= CallType::Count)
        types[std::size_t(code - 1)] = ticked;
}

bool ReportCriteria::admitsType(qint64 code) const
{
    if (allCalls)
        return true;
    // The range is tested before the index is formed: code 0 would otherwise wrap round to a huge
    // std::size_t.
    return code >= 1 && code <= CallType::Count && types[std::size_t(code - 1)];
}

ReportCriteria initialCriteria(const ReportOptions &options)
{
    ReportCriteria criteria;
    criteria.dateBn = fromDayCount(options.dateBn).date();
    criteria.dateEd = fromDayCount(options.dateEd).date();
    criteria.spravSum = options.spravSum;
    criteria.balansSum = options.balansSum;
    criteria.abon = options.abon;
    return criteria;
}

} // namespace telvoro::reports
