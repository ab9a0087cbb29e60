#pragma once

#include "base/settings.h"
#include "base/records.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <optional>

namespace telvoro::reports {

// One call-type box of the report page and the code it admits.
struct CallTypeBox
{
    int code;
    const char *objectName;
    QString caption;
};

// The nine boxes in code order. The box numbers do not follow the codes:
// code 3 (mobile incoming) is CheckBox4, code 4 (city incoming) CheckBox3.
const std::array<CallTypeBox, CallType::Count> &callTypeBoxes();

// Everything a report run is asked for, as the report page's controls (or
// the command line) give it. The defaults are the page's initial values; the
// dates and the three money boxes come from the stored report options
// (initialCriteria).
struct ReportCriteria
{
    QDate from;                      // first day included
    QDate to;                        // last day included
    QTime fromTime = QTime(0, 0, 1); // time-of-day window
    QTime toTime = QTime(23, 59, 59);
    bool allCalls = true;                      // CheckBox9 "Все звонки"
    std::array<bool, CallType::Count> types{}; // the nine boxes, by code: types[code - 1]
    bool detail = false;                       // CheckBox8
    bool countReferencePrice = true;           // adds Price
    bool countBalancePrice = false;            // adds PriceTarif
    bool abon = false;                         // adds the fee once per group
    QString numberFilter;                      // the number filter, exactly as typed
    qint64 minPrice = -9999;                   // included
    qint64 maxPrice = 9999;                    // excluded

    bool typeBoxTicked(int code) const { return code >= 1 && code <= CallType::Count && types[std::size_t(code - 1)]; }
    void setTypeBox(int code, bool ticked);
    // The type test: "Все звонки" lets every code through, else the code's
    // box must be ticked (a code without a box never passes then).
    bool admitsType(qint64 code) const;
};

// The page's initial criteria with the stored dates and money boxes.
ReportCriteria initialCriteria(const ReportOptions &options);

} // namespace telvoro::reports
