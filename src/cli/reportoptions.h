#pragma once

#include "cli/cli.h"
#include "reports/reportlistmodel.h"
#include "reports/reportrun.h"
#include "reports/reporttreemodel.h"

#include <memory>

namespace telvoro::cli {

// Takes every "OPTION VALUE" (or "OPTION=VALUE") out of args: an option
// that may be given many times.
QStringList takeRepeatedOption(QStringList &args, const QString &option);
// Every --subscriber NUMBER, and every --group NAME ("Без группы" for the
// subscribers in none).
QStringList takeSubscribers(QStringList &args);
QStringList takeGroups(QStringList &args);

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

// The report's criteria and selection as the report options of `a` give
// them (the page's initial values where none is given): every subscriber,
// or only those given by number and the members of the groups given by
// name, in the tree's order or the check-list's. A wrong value, a group the
// directory does not hold among them, is a UsageError naming its option.
reports::ReportRequest reportRequestFromOptions(CliContext &context, const Arguments &a, const QStringList &subscribers,
                                                const QStringList &groups, bool treeOrder);

// Writes a command's output to the file at path, replaced whole or not at
// all, or to stdout for none; a failure is a CommandError naming the file.
void writeCommandOutput(const std::optional<QString> &path, const QByteArray &bytes);

// Reads the report options of `a` (the page's initial values where none is
// given) and runs the report as the page would, over every subscriber or
// only those given by number and the members of the groups given by name. A
// wrong value, a group the directory does not hold among them, is a
// UsageError naming its option; the totals and the status go to the error
// stream.
CliReportRun runReportFromOptions(CliContext &context, const Arguments &a, const QStringList &subscribers,
                                  const QStringList &groups = {});

} // namespace telvoro::cli
