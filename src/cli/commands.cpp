#include "cli/cli.h"

namespace telvoro::cli {

// The table of commands: a new command is its function (declared in cli.h)
// and its row here.
const QList<Command> &commands()
{
    static const QList<Command> table = {
        {QStringLiteral("chart"),
         QStringLiteral("chart [report options] [--view tree | list] --kind pie|bar --by money|time|count "
                        "[--marks 0-7] --output FILE.png|FILE.pdf|FILE.svg"),
         QStringLiteral("runs the report as 'report' does (same options) and draws the chart of the view it fills "
                        "(the tree by default) as \"Нарисовать\" draws it: one point per entry, marks in the style "
                        "of \"Вид меток\" 0 to 7 (3 by default); prints each point's label and value"),
         chartCommand,
         chartApplication,
         // As the report: Calls.db is read as it is.
         {db::Table::Users, db::Table::Groups, db::Table::TelCodes}},
        {QStringLiteral("clear-calls"),
         QStringLiteral("clear-calls --yes [--recreate]"),
         QStringLiteral("removes every call from Calls.db; the other tables stay. A Calls.db that is not a readable "
                        "table is refused; with --recreate it is moved aside as Calls.db.broken-<time> and a new, "
                        "empty one made"),
         clearCallsCommand,
         nullptr,
         {}},
        {QStringLiteral("copy-base"), QStringLiteral("copy-base --to CONNINFO | --from CONNINFO --to DIR"),
         QStringLiteral("copies the four tables, every row in stored order, from the data folder to an empty base "
                        "on a PostgreSQL server, or from a server into an empty folder"),
         copyBaseCommand},
        {QStringLiteral("groups"),
         QStringLiteral("groups [--format tsv|csv|json|xlsx] [--output FILE|-] [add NAME]"),
         QStringLiteral("lists the groups (number, name; tab-separated, or CSV, JSON or a workbook with --format; "
                        "without --format the extension of --output chooses; --output - is the standard output); "
                        "'add' appends a group and prints its number"),
         groupsCommand,
         nullptr,
         {db::Table::Groups}},
        {QStringLiteral("import"),
         QStringLiteral("import [--folder DIR] [--mask MASK] [--no-directions] [--threads N] [--rejects FILE]"),
         QStringLiteral("imports the log files of the stored log folder and its subfolders (options override the "
                        "stored folder and mask for this run; --no-directions leaves the directions unnamed), "
                        "then adds the new subscriber numbers to Users.db"),
         importCommand},
        {QStringLiteral("pivot"),
         QStringLiteral("pivot --rows DIM[,DIM] [--columns DIM | none] [--value money | time | count] "
                        "[report criteria] [--subscriber NUMBER ...] [--group NAME ...] [--sort total | COLUMN] "
                        "[--ascending] [--top N] [--format tsv | csv | json | xlsx] [--output FILE | -]"),
         QStringLiteral("runs the report as 'report' does (same criteria options, every call it counts) and sums "
                        "the calls by one or two row dimensions and one column dimension (group, subscriber, month, "
                        "day, weekday, hour, type, direction, number): money to the kopeck, time in hours and "
                        "minutes, or the count; a subtotal per outer row, a total line and column. --sort orders the "
                        "rows by the total or a column's text, largest first (--ascending: smallest); --top N keeps "
                        "the N largest outer rows and sums the rest as \"Прочие\"; xlsx writes a workbook whose totals "
                        "are formulas "
                        "(to a file only); without --format the extension of --output (.tsv, .csv, .json, .xlsx) "
                        "chooses"),
         pivotCommand,
         nullptr,
         // Calls.db is read as it is, as the report reads it.
         {db::Table::Users, db::Table::Groups, db::Table::TelCodes}},
        {QStringLiteral("report"),
         QStringLiteral("report [--from YYYY-MM-DD] [--to YYYY-MM-DD | --month YYYY-MM | --year YYYY | --last-month] "
                        "[--time-from HH:MM:SS] [--time-to HH:MM:SS] "
                        "[--types all | CODE,CODE,...] [--detail] [--reference-price | --no-reference-price] "
                        "[--balance-price] [--fee] [--number TEXT] [--min-price N] [--max-price N] "
                        "[--subscriber NUMBER ...] [--group NAME ...] [--tree-order] [--view tree | list] [--format "
                        "tsv|csv|json|xlsx] "
                        "[--encoding utf-8|windows-1251] [--output FILE|-] [--threads N] [--range-rows N]"),
         QStringLiteral(
             "runs a report as the report page does (defaults: its initial values and the stored dates and "
             "money boxes; every subscriber of the check-list, of the tree with --tree-order, or those "
             "given by --subscriber and the members of the groups given by --group, \"Без группы\" for those in "
             "none; both may be repeated) and writes the tree as \"Сохранить в "
             "файл...\" saves it (Windows-1251; --encoding utf-8, the default on a terminal, in UTF-8), or the "
             "list as tab-separated UTF-8 lines, with --format csv as CSV (RFC 4180), json as JSON (numbers as "
             "numbers, money to the kopeck) or xlsx as a workbook; without --format the extension of --output "
             "(.tsv, .csv, .json, .xlsx) chooses; --output - is the standard output; totals and status on stderr. "
             "A detailed list is written row by row as the run makes it. "
             "--threads N reads the call table on N threads "
             "(default: one per core), --range-rows N hands each thread ranges of N rows "
             "(default: 65536, 8192 with --detail); the report is the same for any of them"),
         reportCommand,
         nullptr,
         // Calls.db is read as it is: a report makes no table of it.
         {db::Table::Users, db::Table::Groups, db::Table::TelCodes}},
        {QStringLiteral("settings"),
         QStringLiteral("settings [--operator NAME] [--folder DIR] [--mask MASK] [--database CONNINFO] "
                        "[--detect FILE]"),
         QStringLiteral("prints the stored settings (writing the first-start values when there are none); with "
                        "options, applies an operator's layout, then the log folder, the file mask and the base "
                        "(a server's connection string without a password; \"\" for the table files), and saves "
                        "them as the settings dialog does. --detect FILE: читает начало файла (до 500 строк, "
                        "похожих на звонки) встроенными форматами и сохранённым и печатает, сколько строк читает "
                        "каждый, лучший первым; ничего не сохраняет — выбранный формат применяет --operator NAME; "
                        "файл, который не читает ни один формат, — код выхода 1"),
         settingsCommand},
        {QStringLiteral("subscribers"),
         QStringLiteral("subscribers [--format tsv|csv|json|xlsx] [--output FILE|-] [set NUMBER [--name TEXT] "
                        "[--fee AMOUNT] [--group NAME]]"),
         QStringLiteral("lists the subscribers (number, name, fee, group; tab-separated, or CSV, JSON or a workbook "
                        "with --format; without --format the extension of --output chooses; --output - is the "
                        "standard output; table order); 'set' "
                        "updates every row of NUMBER or adds one (--group \"\" takes it out of its group)"),
         subscribersCommand,
         nullptr,
         {db::Table::Users, db::Table::Groups}},
    };
    return table;
}

} // namespace telvoro::cli
