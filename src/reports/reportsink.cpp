/*
 * Puts a run's totals into the three label texts, filling TotalsTexts by position: time, money,
 * count.
 */
#include "reports/reportsink.h"

namespace telvoro::reports {

ReportSink::~ReportSink() = default;

TotalsTexts totalsTexts(const ReportTotals &totals, const NumberLocale &locale)
{
    // Dividing as double keeps part hours: 5400 seconds give 1.5.
    return {
        FormatThousands(double(totals.seconds) / 3600.0, exactPrecision(2), 2, locale) + QStringLiteral(" час."),
        FormatFixed(totals.money, exactPrecision(2), 2, locale) + QStringLiteral(" грн."),
        wholeNumberText(totals.count),
    };
}

TotalsTexts zeroTotalsTexts()
{
    return {QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")};
}

} // namespace telvoro::reports
