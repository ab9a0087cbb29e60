// The floor of the detailed list's workbook: the cells of a list written
// straight through libxlsxwriter's C API, no Qt and none of our code, so
// that what telvoro-cli takes over it is seen as a ratio. The rows come from
// the list as telvoro-cli writes it to TSV (dates dd.mm.yyyy, times
// hh:mm:ss, figures with a '.' for decimals and ',' between thousands) and
// are held in memory, parsed, before the clock starts; the cells, their
// formats (made in the order a cell first needs them, as the report's sheet
// makes them) and the column widths are the report's sheet's, so the two
// sheets can be compared byte for byte.
//
//   bench_xlsxfloor LIST.tsv OUT.xlsx [--tmpdir DIR]
//
// Prints the seconds of writing the cells, of packing the workbook
// (workbook_close: the sheet's XML read back and deflated), and their sum.

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 10;
constexpr lxw_color_t kHeaderFill = 0x1F3864;
constexpr lxw_color_t kBandFill = 0xDCE6F1;
constexpr lxw_color_t kBorderColour = 0x8EA9DB;

struct Cell
{
    bool isNumber = false;
    double number = 0;
    std::string text;   // a string cell's UTF-8
    std::string format; // a number's format
};

std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::size_t codePoints(const std::string &s)
{
    return std::size_t(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A figure's number and format: "0", "0.00", "#,##0.00".
std::optional<Cell> figure(const std::string &text)
{
    std::string plain;
    bool grouped = false;
    int decimals = -1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ',') {
            grouped = true;
            continue;
        }
        if (c == '.')
            decimals = 0;
        else if (c >= '0' && c <= '9') {
            if (decimals >= 0)
                ++decimals;
        } else if (!(c == '-' && i == 0))
            return std::nullopt;
        plain += c;
    }
    if (plain.empty() || decimals == 0)
        return std::nullopt;
    Cell cell;
    cell.isNumber = true;
    cell.number = std::strtod(plain.c_str(), nullptr);
    cell.format = grouped ? "#,##0" : "0";
    if (decimals > 0)
        cell.format += "." + std::string(std::size_t(decimals), '0');
    return cell;
}

long daysFromCivil(long y, long m, long d)
{
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Cell cellOf(int column, const std::string &text)
{
    Cell cell;
    if (column == 1 && text.size() == 10) { // dd.mm.yyyy
        const long day =
            daysFromCivil(std::atol(text.c_str() + 6), std::atol(text.c_str() + 3), std::atol(text.c_str()));
        cell.isNumber = true;
        cell.number = double(day - daysFromCivil(1899, 12, 30));
        cell.format = "dd.mm.yyyy";
        return cell;
    }
    if (column == 2 && text.size() == 8) { // hh:mm:ss
        const long seconds =
            std::atol(text.c_str()) * 3600 + std::atol(text.c_str() + 3) * 60 + std::atol(text.c_str() + 6);
        cell.isNumber = true;
        cell.number = double(seconds * 1000) / 86400000.0;
        cell.format = "hh:mm:ss";
        return cell;
    }
    if (column == 6 || column == 7 || column == 8) {
        if (std::optional<Cell> number = figure(text))
            return *number;
    }
    cell.text = text;
    return cell;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_xlsxfloor LIST.tsv OUT.xlsx [--tmpdir DIR]\n");
        return 2;
    }
    std::string tmpdir;
    if (argc >= 5 && std::strcmp(argv[3], "--tmpdir") == 0)
        tmpdir = argv[4];

    // The rows, parsed before the clock starts; the TSV's header row is
    // replaced by the workbook's own headers.
    std::ifstream in(argv[1]);
    std::string line;
    std::getline(in, line);
    std::vector<std::array<Cell, kColumns>> rows;
    std::array<std::size_t, kColumns> widest{};
    while (std::getline(in, line)) {
        const std::vector<std::string> fields = splitTabs(line);
        if (fields.size() != kColumns) {
            std::fprintf(stderr, "bench_xlsxfloor: a row of %zu fields\n", fields.size());
            return 1;
        }
        std::array<Cell, kColumns> &row = rows.emplace_back();
        for (int column = 0; column < kColumns; ++column) {
            row[std::size_t(column)] = cellOf(column, fields[std::size_t(column)]);
            widest[std::size_t(column)] =
                std::max(widest[std::size_t(column)], codePoints(fields[std::size_t(column)]));
        }
    }
    const std::array<const char *, kColumns> headers = {"Имя, номер", "Дата",  "Время",  "Тип звонка",   "Направление",
                                                        "№ телефона", "Время", "Деньги", "Кол. звонков", "Месяц"};
    for (int column = 0; column < kColumns; ++column)
        widest[std::size_t(column)] = std::max(widest[std::size_t(column)], codePoints(headers[std::size_t(column)]));

    const auto start = std::chrono::steady_clock::now();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tmpdir.empty() ? nullptr : tmpdir.data();
    lxw_workbook *workbook = workbook_new_opt(argv[2], &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Отчет");
    lxw_format *header = workbook_add_format(workbook);
    format_set_border(header, LXW_BORDER_THIN);
    format_set_border_color(header, kBorderColour);
    format_set_pattern(header, LXW_PATTERN_SOLID);
    format_set_bg_color(header, kHeaderFill);
    format_set_bold(header);
    format_set_font_color(header, LXW_COLOR_WHITE);
    std::array<std::map<std::string, lxw_format *>, 2> bands;
    const auto bandFormat = [&](std::size_t band, const std::string &numberFormat) {
        auto found = bands[band].find(numberFormat);
        if (found != bands[band].end())
            return found->second;
        lxw_format *format = workbook_add_format(workbook);
        if (!numberFormat.empty())
            format_set_num_format(format, numberFormat.c_str());
        format_set_border(format, LXW_BORDER_THIN);
        format_set_border_color(format, kBorderColour);
        if (band == 1) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            format_set_bg_color(format, kBandFill);
        }
        bands[band].emplace(numberFormat, format);
        return format;
    };
    for (int column = 0; column < kColumns; ++column)
        worksheet_write_string(sheet, 0, lxw_col_t(column), headers[std::size_t(column)], header);
    lxw_row_t sheetRow = 1;
    for (const auto &row : rows) {
        const std::size_t band = std::size_t((sheetRow - 1) % 2);
        for (int column = 0; column < kColumns; ++column) {
            const Cell &cell = row[std::size_t(column)];
            if (cell.isNumber)
                worksheet_write_number(sheet, sheetRow, lxw_col_t(column), cell.number, bandFormat(band, cell.format));
            else
                worksheet_write_string(sheet, sheetRow, lxw_col_t(column), cell.text.c_str(), bandFormat(band, {}));
        }
        ++sheetRow;
    }
    for (int column = 0; column < kColumns; ++column)
        worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column),
                             std::clamp(double(widest[std::size_t(column)]) + 2, 8.0, 60.0), nullptr);
    const double cells = secondsSince(start);
    const auto packing = std::chrono::steady_clock::now();
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::fprintf(stderr, "bench_xlsxfloor: the workbook was not written\n");
        return 1;
    }
    const double packed = secondsSince(packing);
    std::printf("%zu rows: cells %.2f s, packing %.2f s, total %.2f s\n", rows.size(), cells, packed, cells + packed);
    return 0;
}
