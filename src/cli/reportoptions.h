#pragma once

#include "cli/cli.h"
#include "reports/reportlistmodel.h"
#include "reports/reportrun.h"
#include "reports/reporttreemodel.h"

#include <memory>

namespace telvoro::cli {

// Takes every "--subscriber NUMBER" (or "--subscriber=NUMBER") out of args:
// the option may be given many times.
QStringList takeSubscribers(QStringList &args);

// The options of the report command, --view and --output among them.
OptionSpec reportOptionSpec();

// A report run as the command line asked for it, into the view it named.
struct CliReportRun
{
    std::unique_ptr<reports::ReportListModel> list = std::make_unique<reports::ReportListModel>();
    std::unique_ptr<reports::ReportTreeModel> tree = std::make_unique<reports::ReportTreeModel>();
    bool treeShown = true;
    reports::ViewFormats formats;
    reports::ReportOutcome outcome;

    const QAbstractItemModel &shownView() const;
};

// Reads the report options of `a` (the page's initial values where none is
// given) and runs the report as the page would. A wrong value is a UsageError
// naming its option; the totals and the status go to the error stream.
CliReportRun runReportFromOptions(CliContext &context, const Arguments &a, const QStringList &subscribers);

} // namespace telvoro::cli
