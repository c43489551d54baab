/*
 * Collects the benchmark cases, runs the chosen ones and prints their medians as a Markdown table.
 * Add fills one shared list; RunAll filters it by name, has Measure turn each case into a Row, and
 * prints only after the last one. Rows point into the list, so no case may be added while RunAll
 * is working. Progress goes to stderr, which keeps the table on stdout clean.
 */
#include "harness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace bench {

namespace {

// Built on first use, so Add works whatever the order in which static objects are initialized.
std::vector<Case> &Cases() {
    static std::vector<Case> cases;
    return cases;
}

// Indexed by side, and also the exact spelling options.side is compared with.
constexpr const char *kSideNames[kSides] = {"tcom", "raw", "Asio", "libserialport"};

struct Row {
    const Case *c;
    std::array<double, kSides> median;
    std::array<bool, kSides> measured;
    std::string remarks;
};

// Takes a copy because it sorts. The list must not be empty; an even count averages the middle
// two, so 1, 2, 4, 10 gives 3.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

Row Measure(const Case &c, const Options &options) {
    Row row{&c, {}, {}, {}};
    std::array<std::vector<double>, kSides> values;
    std::array<std::string, kSides> remark;
    int passes = c.once ? 1 : options.repetitions;
    // Each pass runs every chosen side once, so a slow drift of the machine falls on all of them
    // and not on one alone.
    for (int pass = 0; pass < passes; ++pass) {
        for (int side = 0; side < kSides; ++side) {
            if (!c.sides[side] || (!options.side.empty() && options.side != kSideNames[side]))
                continue;
            Trial trial = c.sides[side]();
            values[side].push_back(trial.value);
            // A later remark replaces an earlier one, so the last is the one shown.
            if (!trial.remark.empty())
                remark[side] = trial.remark;
        }
    }
    for (int side = 0; side < kSides; ++side) {
        row.measured[side] = !values[side].empty();
        if (row.measured[side])
            row.median[side] = Median(values[side]);
        if (!remark[side].empty()) {
            if (!row.remarks.empty())
                row.remarks += "; ";
            row.remarks.append(kSideNames[side]).append(": ").append(remark[side]);
        }
    }
    return row;
}

// Fewer decimals as values grow: 0.05 prints as 0.050, 12.34 as 12.3, 250.6 as 251. Whole numbers
// get none.
std::string Figure(double value) {
    char text[32];
    double magnitude = std::fabs(value);
    if (magnitude >= 100 || value == std::floor(value))
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (magnitude >= 10)
        std::snprintf(text, sizeof text, "%.1f", value);
    else if (magnitude >= 0.1)
        std::snprintf(text, sizeof text, "%.2f", value);
    else
        std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// tcom's speed relative to another side: above 1, tcom is faster.
std::string Ratio(const Row &row, int other) {
    if (!row.c->unit.ratios || !row.measured[kTcom] || !row.measured[other])
        return "";
    double tcom = row.median[kTcom];
    double them = row.median[other];
    // A median of zero or less gives no meaningful ratio, and zero could be the divisor.
    if (tcom <= 0 || them <= 0)
        return "";
    // Turned round where lower is better: 200 MB/s against 100 and 5 ns against 10 both give 2.00.
    double ratio = row.c->unit.better == Better::Higher ? tcom / them : them / tcom;
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", ratio);
    return text;
}

void PrintRow(const std::vector<std::string> &cells) {
    std::string line = "|";
    for (const std::string &cell : cells)
        line.append(" ").append(cell).append(" |");
    std::puts(line.c_str());
}

void PrintTable(const std::vector<Row> &rows) {
    PrintRow({"case", "unit", "tcom", "raw", "Asio", "libserialport", "tcom/raw", "tcom/Asio", "tcom/libserialport",
              "note"});
    PrintRow({"---", "---", "---:", "---:", "---:", "---:", "---:", "---:", "---:", "---"});
    for (const Row &row : rows) {
        std::vector<std::string> cells{row.c->name, row.c->unit.name};
        for (int side = 0; side < kSides; ++side)
            cells.push_back(row.measured[side] ? Figure(row.median[side]) : "");
        for (int side = kRaw; side < kSides; ++side)
            cells.push_back(Ratio(row, side));
        std::string note = row.c->note;
        if (!row.remarks.empty())
            note.append(note.empty() ? "" : " ").append("(").append(row.remarks).append(")");
        cells.push_back(note);
        PrintRow(cells);
    }
}

} // namespace

void Add(Case c) { Cases().push_back(std::move(c)); }

void RunAll(const Options &options) {
    std::vector<Row> rows;
    for (const Case &c : Cases()) {
        // An empty filter is found in every name, so it selects all cases.
        if (c.name.find(options.filter) == std::string::npos)
            continue;
        std::fprintf(stderr, "measuring %s\n", c.name.c_str());
        rows.push_back(Measure(c, options));
    }
    PrintTable(rows);
}

} // namespace bench
