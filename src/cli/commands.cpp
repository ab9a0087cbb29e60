/*
 * Supplies one constant list that ties a command's name to its usage line, summary, function, the
 * maker of its application object and the tables it needs ready. main consults it twice: first
 * with a word from the raw argv, to choose the application object, then with the parsed command
 * name, to run the command. Before the function gets control, the row's tables go to
 * db::prepareTables, or are passed over when the command works on a server base. The general help
 * and a single command's --help print the same two text fields.
 */
#include "cli/cli.h"

namespace telvoro::cli {

// The table of commands: a new command is its function (declared in cli.h)
// and its row here.
const QList<Command> &commands()
{
    // Built on the first call and kept until the program ends, so a pointer to a row, such as the
    // one namedCommand returns, stays good throughout main. The fields are positional: name,
    // usage, summary, function, application maker, tables. A row with tables but no maker
    // therefore needs nullptr in the fifth place, as "groups" has; chart alone gives a maker. Rows
    // that stop after the function, such as "import", leave the last two to the defaults of
    // Command, while clear-calls passes an empty table list outright. printUsage lists the rows in
    // this order.
    static const QList<Command> table = {
        {QStringLiteral("chart"),
         QStringLiteral("chart [параметры отчета] [--view tree | list] --kind pie|bar --by money|time|count "
                        "[--marks 0-7] --output ФАЙЛ.png|ФАЙЛ.pdf|ФАЙЛ.svg"),
         QStringLiteral("строит отчет, как команда 'report' (с теми же параметрами), и рисует диаграмму "
                        "заполненного им вида (по умолчанию дерева), как ее рисует \"Нарисовать\": по точке на "
                        "запись, метки в стиле \"Вид меток\" от 0 до 7 (по умолчанию 3); выводит подпись и значение "
                        "каждой точки"),
         chartCommand,
         chartApplication,
         // As the report: Calls.db is read as it is.
         {db::Table::Users, db::Table::Groups, db::Table::TelCodes}},
        {QStringLiteral("clear-calls"),
         QStringLiteral("clear-calls --yes [--recreate]"),
         QStringLiteral("удаляет все звонки из Calls.db; остальные таблицы остаются. Calls.db, который не читается "
                        "как таблица, команда не трогает; с --recreate он откладывается в сторону как "
                        "Calls.db.broken-<время> и создается новый, пустой"),
         clearCallsCommand,
         nullptr,
         {}},
        {QStringLiteral("copy-base"), QStringLiteral("copy-base --to СТРОКА | --from СТРОКА --to ПАПКА"),
         QStringLiteral("копирует четыре таблицы, все строки в порядке хранения, из папки таблиц в пустую базу на "
                        "сервере PostgreSQL или с сервера в пустую папку"),
         copyBaseCommand},
        {QStringLiteral("groups"),
         QStringLiteral("groups [--format tsv|csv|json|xlsx] [--output ФАЙЛ|-] [add НАЗВАНИЕ]"),
         QStringLiteral("выводит список групп (номер, название; через табуляцию, с --format — в CSV, JSON или "
                        "книгой электронной таблицы; без --format формат выбирает расширение --output; --output - "
                        "— стандартный вывод); 'add' добавляет группу и выводит ее номер"),
         groupsCommand,
         nullptr,
         {db::Table::Groups}},
        {QStringLiteral("import"),
         QStringLiteral("import [--folder ПАПКА] [--mask МАСКА] [--no-directions] [--threads N] [--rejects ФАЙЛ]"),
         QStringLiteral("загружает файлы логов из сохраненной папки логов и ее подпапок (параметры на этот раз "
                        "заменяют сохраненные папку и маску; --no-directions — не определять направления), затем "
                        "добавляет новые номера абонентов в Users.db"),
         importCommand},
        {QStringLiteral("pivot"),
         QStringLiteral("pivot --rows ИЗМ[,ИЗМ] [--columns ИЗМ | none] [--value money | time | count] "
                        "[параметры отчета] [--subscriber НОМЕР ...] [--group ГРУППА ...] [--sort total | СТОЛБЕЦ] "
                        "[--ascending] [--top N] [--format tsv | csv | json | xlsx] [--output ФАЙЛ | -]"),
         QStringLiteral("строит отчет, как команда 'report' (с теми же условиями, по всем учтенным звонкам), и "
                        "суммирует звонки по одному или двум измерениям строк и одному измерению столбцов (group, "
                        "subscriber, month, day, weekday, hour, type, direction, number): деньги с точностью до "
                        "копейки, время в часах и минутах или число звонков; промежуточный итог по каждой внешней "
                        "строке, итоговые строка и столбец. --sort упорядочивает строки по итогу или по тексту "
                        "столбца, от большего к меньшему (--ascending — от меньшего); --top N оставляет N самых "
                        "больших внешних строк, а остальные сводит в \"Прочие\"; xlsx записывает книгу "
                        "электронной таблицы, итоги в которой — формулы (только в файл); без --format формат "
                        "выбирает расширение --output (.tsv, .csv, .json, .xlsx)"),
         pivotCommand,
         nullptr,
         // Calls.db is read as it is, as the report reads it.
         {db::Table::Users, db::Table::Groups, db::Table::TelCodes}},
        {QStringLiteral("report"),
         QStringLiteral("report [--from ГГГГ-ММ-ДД] [--to ГГГГ-ММ-ДД | --month ГГГГ-ММ | --year ГГГГ | --last-month] "
                        "[--time-from ЧЧ:ММ:СС] [--time-to ЧЧ:ММ:СС] "
                        "[--types all | КОД,КОД,...] [--detail] [--reference-price | --no-reference-price] "
                        "[--balance-price] [--fee] [--number ТЕКСТ] [--min-price N] [--max-price N] "
                        "[--subscriber НОМЕР ...] [--group ГРУППА ...] [--tree-order] [--view tree | list] [--format "
                        "tsv|csv|json|xlsx] "
                        "[--encoding utf-8|windows-1251] [--output ФАЙЛ|-] [--threads N] [--range-rows N]"),
         QStringLiteral(
             "строит отчет, как страница отчетов (по умолчанию: ее начальные значения и сохраненные даты и "
             "флажки денег; все абоненты списка, с --tree-order — дерева, или заданные --subscriber и члены "
             "групп, заданных --group, \"Без группы\" — абоненты вне групп; оба параметра можно повторять) и "
             "записывает дерево, как его сохраняет \"Сохранить в файл...\" (в Windows-1251; с --encoding utf-8, "
             "как по умолчанию в терминале, — в UTF-8), или список строками UTF-8 через табуляцию, с --format "
             "csv — в CSV (RFC 4180), json — в JSON (числа числами, деньги с точностью до копейки), xlsx — "
             "книгой электронной таблицы; без --format формат выбирает расширение --output (.tsv, .csv, .json, "
             ".xlsx); --output - — стандартный вывод; итоги и состояние выводятся в поток ошибок. Подробный "
             "список записывается строка за строкой по мере построения. --threads N читает таблицу звонков в N "
             "потоков (по умолчанию по одному на ядро), --range-rows N дает каждому потоку порции по N строк (по "
             "умолчанию 65536, с --detail 8192); отчет от них не зависит"),
         reportCommand,
         nullptr,
         // Calls.db is read as it is: a report makes no table of it.
         {db::Table::Users, db::Table::Groups, db::Table::TelCodes}},
        {QStringLiteral("settings"),
         QStringLiteral("settings [--operator ИМЯ] [--folder ПАПКА] [--mask МАСКА] [--database СТРОКА] "
                        "[--detect ФАЙЛ]"),
         QStringLiteral("выводит сохраненные настройки (если их нет, записывает значения первого запуска); с "
                        "параметрами применяет формат лога оператора, затем папку логов, маску файлов и базу "
                        "(строку подключения к серверу без пароля; \"\" — файлы таблиц) и сохраняет их, как окно "
                        "настроек. --detect ФАЙЛ: читает начало файла (до 500 строк, похожих на звонки) "
                        "встроенными форматами и сохраненным и печатает, сколько строк читает каждый, лучший "
                        "первым; ничего не сохраняет — выбранный формат применяет --operator ИМЯ; файл, который не "
                        "читает ни один формат, — код выхода 1"),
         settingsCommand},
        {QStringLiteral("subscribers"),
         QStringLiteral("subscribers [--format tsv|csv|json|xlsx] [--output ФАЙЛ|-] [set НОМЕР [--name ТЕКСТ] "
                        "[--fee СУММА] [--group ГРУППА]]"),
         QStringLiteral("выводит список абонентов (номер, имя, абонплата, группа; через табуляцию, с --format — в "
                        "CSV, JSON или книгой электронной таблицы; без --format формат выбирает расширение "
                        "--output; --output - — стандартный вывод; в порядке таблицы); 'set' меняет все строки "
                        "НОМЕРА или добавляет строку (--group \"\" исключает абонента из группы)"),
         subscribersCommand,
         nullptr,
         {db::Table::Users, db::Table::Groups}},
    };
    // Returned by const reference, not copied: main takes begin() and end() in one search and both
    // must belong to the same list, and a found row has to outlive the call. Names must stay
    // unique, since both lookups stop at the first match and a second row of that name would show
    // in the help without being run. For "groups add X" on table files, the null maker gives a
    // plain QCoreApplication, {Groups} is prepared, and groupsCommand receives "add" and "X".
    return table;
}

} // namespace telvoro::cli
