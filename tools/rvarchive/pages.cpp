/*
 * Builds complete HTML pages as strings from results, filters and comparison data that the caller
 * hands in, keeping nothing between calls. The page functions gather a body piece by piece and
 * finish in Page, which adds the head, style and navigation. Page escapes the title but inserts
 * the body as it is, so text has to go through Html while the body is built, and titles are passed
 * in plain. Values placed in a link's query string go through Query instead. Charts are inline SVG
 * whose coordinates are worked out here from seconds or ratios.
 */
#include "pages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "archive.h"
#include "format.h"
#include "saved.h"
#include "escape.h"

namespace rvarchive::pages {
namespace {

// The class names here are tied to the markup built below: n right-aligns numeric cells in both th
// and td, and release, warning and verdict colour or size their text. Renaming one means changing
// both places. The height limit on pre makes a long raw report scroll inside its box.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:72em}"
    "header a{margin-right:1em}table{border-collapse:collapse;margin:1em 0}"
    "th,td{border-bottom:1px solid #ccc;padding:.25em .6em;text-align:left;vertical-align:top}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "pre{background:#f6f6f6;padding:.8em;overflow:auto;max-height:40em}"
    "form{margin:1em 0}label{margin-right:1em}.verdict{font-size:1.3em;margin:1em 0}"
    ".release{color:#2a7a2a}.warning{color:#a05a00}table.results{font-size:.92em}.nowrap{white-space:nowrap}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1.2em}dt{font-weight:bold}dd{margin:0}";

// Escapes the title itself, twice, for the title element and the heading; a caller that passed it
// through Html first would show entities to the reader. The body is markup already and goes in
// untouched.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Html(title) +
         " – rvarchive</title><style>" + kStyle +
         "</style></head><body><header><a href=\"/\">Results</a><a href=\"/distribution\">Distribution</a></header>"
         "<main><h1>" + Html(title) + "</h1>\n" + body + "</main></body></html>\n";
}

std::string Number(double value, int decimals) {
  return rvreport::Fixed(value, decimals);
}

// Round durations of one run as bars, the round number under each and its seconds above.
std::string RunChart(const rvreport::Run& run, int number) {
  // The plot is what the margins leave: 240 - 30 - 30 = 180 units high. The width is shared by 20
  // fixed slots of (720 - 50 - 10) / 20 = 33 units, so bars keep their places even when a run has
  // fewer rounds.
  constexpr int kWidth = 720, kHeight = 240, kLeft = 50, kBottom = 30, kTop = 30;
  double top = 0;
  for (const rvreport::Round& round : run.rounds) top = std::max(top, static_cast<double>(round.milliseconds) / 1000);
  // With no rounds, or only zero durations, this keeps the division by top below from dividing by
  // zero.
  if (top <= 0) top = 1;
  const double slot = static_cast<double>(kWidth - kLeft - 10) / 20, plot = kHeight - kTop - kBottom;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" role=\"img\" width=\"" +
                    std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
                    "\" font-size=\"10\" aria-label=\"round durations of run " + std::to_string(number) + "\">";
  svg += "<text x=\"" + std::to_string(kLeft) + "\" y=\"14\" font-size=\"12\">Run " + std::to_string(number) +
         " (line " + std::to_string(run.startLine) + (run.depth > 0 ? ", nested" : "") + "): seconds a round</text>";
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - 10) + "\" y1=\"" +
         Number(kTop + plot, 1) + "\" y2=\"" + Number(kTop + plot, 1) + "\" stroke=\"#888\"/>";
  for (const rvreport::Round& round : run.rounds) {
    const double seconds = static_cast<double>(round.milliseconds) / 1000;
    // The longest round fills the plot and the others scale to it: with a top of 3 s, a round of
    // 1.5 s is 90 units high. A negative duration is drawn as 0, because an SVG rect can't have a
    // negative height.
    const double height = plot * std::max(0.0, seconds) / top;
    // Placed by the round's own number, counted from 1, not by its position in the vector, so a
    // missing round leaves a gap. Round 1 starts at 52 and round 20 at 679; each bar is 29 wide,
    // which leaves 4 units between neighbours.
    const double x = kLeft + slot * (round.number - 1) + 2;
    // The label follows the run's own style of writing seconds, while the coordinates go through
    // Number.
    const std::string value = rvreport::Seconds(static_cast<double>(round.milliseconds), run.style);
    svg += "<g class=\"round\" data-round=\"" + std::to_string(round.number) + "\"><title>round " +
           std::to_string(round.number) + ": " + value + " s" + (round.holdsNestedRun ? " (holds a nested run)" : "") +
           "</title><rect x=\"" + Number(x, 1) + "\" y=\"" + Number(kTop + plot - height, 1) + "\" width=\"" +
           Number(slot - 4, 1) + "\" height=\"" + Number(height, 1) + "\" fill=\"" +
           (round.holdsNestedRun ? "#bbb" : "#1f77b4") + "\"/><text x=\"" + Number(x + (slot - 4) / 2, 1) +
           "\" y=\"" + Number(kTop + plot + 14, 1) + "\" text-anchor=\"middle\">" + std::to_string(round.number) +
           "</text><text x=\"" + Number(x + (slot - 4) / 2, 1) + "\" y=\"" + Number(kTop + plot - height - 3, 1) +
           "\" text-anchor=\"middle\" font-size=\"8\">" + value + "</text></g>";
  }
  return svg + "</svg>\n";
}

// The stored bytes as a person reads them: UTF-16 converted, bad bytes escaped.
std::string RawText(const std::string& raw) {
  // Conversion comes before the split, since the search for line ends works on single bytes and
  // UTF-16 text holds two or more for each character.
  const std::string text = rvreport::TextAsSaved(raw);
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Drops the one carriage return of a CRLF line end, so that Printable doesn't get it; one
    // elsewhere in the line is passed on.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    shown += rvreport::Printable(line) + "\n";
    // Steps over the newline. After a last line without one, this lands past the size and the loop
    // ends, so each line comes out with exactly one newline and a final newline adds no empty
    // line.
    at = end + 1;
  }
  return shown;
}

// Takes plain text for both value and label and escapes them here, so callers must not do it
// first.
std::string Option(const std::string& value, const std::string& label, bool selected) {
  return "<option value=\"" + Html(value) + "\"" + (selected ? " selected" : "") + ">" + Html(label) + "</option>";
}

std::string ResultLink(const Result& r) {
  return "<a href=\"/results/" + std::to_string(r.id) + "\">#" + std::to_string(r.id) + "</a>";
}

// Returns markup with three outcomes: a release version wins, no binary hash gives an empty cell,
// and a hash without a version gives the plain remark.
std::string ReleaseCell(const Result& r) {
  if (!r.releaseVersion.empty())
    return "<span class=\"release\">release binary, loops checked (" + Html(r.releaseVersion) + ")</span>";
  return r.binarySha256.empty() ? "" : "binary not a release's";
}

// These words serve as option values, option labels and the sort parameter of links, so the form
// and the links agree. There is no default case, which lets a compiler warn when a new enumerator
// isn't handled.
const char* SortName(Filter::Sort sort) {
  switch (sort) {
    case Filter::Sort::Program: return "program";
    case Filter::Sort::Machine: return "machine";
    case Filter::Sort::Median: return "median";
    case Filter::Sort::Id: break;
  }
  return "id";
}

// Percent-encodes each byte except ASCII-style letters, digits and the four marks tested below: a
// space becomes %20 and an ampersand %26. Quotes and ampersands can't survive, so the result goes
// into an href without Html.
std::string Query(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char each : text) {
    // A plain char may be negative, which std::isalnum doesn't accept and which would make the
    // shift below index before the start of kHex.
    const auto c = static_cast<unsigned char>(each);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The bytes are made valid UTF-8 before markup is escaped, matching the charset that Page
// declares. Text that passes through twice would have its entities escaped again.
std::string Html(const std::string& text) {
  return rvreport::MarkupText(rvreport::ValidUtf8(text));
}

std::string List(const std::vector<Result>& results, const Filter& filter, const Paging& paging,
                 const std::vector<std::string>& programs, long long matching) {
  // A GET form keeps the filter in the address. It has no page field, so changing the filter or
  // the order doesn't carry over the old page number. The empty option value stands for no program
  // filter.
  std::string body = "<form method=\"get\" action=\"/\"><label>Program <select name=\"program\">" +
                     Option("", "every program", filter.program.empty());
  for (const std::string& program : programs) body += Option(program, program, program == filter.program);
  body += "</select></label><label>Machine contains <input name=\"machine\" value=\"" + Html(filter.machine) +
          "\"></label><label>Sort by <select name=\"sort\">";
  for (const Filter::Sort sort : {Filter::Sort::Id, Filter::Sort::Program, Filter::Sort::Machine, Filter::Sort::Median})
    body += Option(SortName(sort), SortName(sort), sort == filter.sort);
  // An unticked checkbox sends nothing, so ascending is expressed by the absence of order; the
  // links below follow the same convention.
  body += "</select></label><label><input type=\"checkbox\" name=\"order\" value=\"desc\"" +
          std::string(filter.descending ? " checked" : "") + "> descending</label><button>Show</button></form>\n";
  // Page 3 of 50 rows starts at (3 - 1) * 50 + 1 = 101, and with 20 results on it ends at 120. For
  // an empty page the two numbers are meaningless, and "None" is shown instead.
  const long long first = (paging.page - 1) * paging.rows + 1;
  const long long last = first + static_cast<long long>(results.size()) - 1;
  const std::string shown = results.empty() ? "None" : std::to_string(first) + "–" + std::to_string(last);
  body += "<p>" + shown + " shown of " + std::to_string(matching) + " results.</p>\n";
  // Holds the filter alone, because the column headers append a sort of their own while the paging
  // links add the current one. The separators are written as entities since the text lands inside
  // an href.
  const std::string keep = "program=" + Query(filter.program) + "&amp;machine=" + Query(filter.machine);
  // The other pages in the same filter and order.
  const std::string order = keep + "&amp;sort=" + SortName(filter.sort) + (filter.descending ? "&amp;order=desc" : "");
  std::string pages;
  if (paging.page > 1)
    pages += "<a rel=\"prev\" href=\"/?" + order + "&amp;page=" + std::to_string(paging.page - 1) + "\">previous " +
             std::to_string(paging.rows) + "</a> ";
  if (paging.more)
    pages += "<a rel=\"next\" href=\"/?" + order + "&amp;page=" + std::to_string(paging.page + 1) + "\">next " +
             std::to_string(paging.rows) + "</a>";
  if (!pages.empty()) body += "<p class=\"pages\">" + pages + "</p>\n";
  // A click on the current column flips its order, and a click on another starts ascending. The
  // arrow shows the order in force, not the one the link leads to. The label and cls go in as
  // markup, cls with its leading space.
  auto header = [&](Filter::Sort sort, const std::string& label, const char* cls) {
    const bool current = sort == filter.sort;
    return std::string("<th") + cls + "><a href=\"/?" + keep + "&amp;sort=" + SortName(sort) +
           (current && !filter.descending ? "&amp;order=desc" : "") + "\">" + label +
           (current ? (filter.descending ? " ▼" : " ▲") : "") + "</a></th>";
  };
  body += "<table class=\"results\"><thead><tr>" + header(Filter::Sort::Id, "result", "") +
          header(Filter::Sort::Program, "program", "") + header(Filter::Sort::Machine, "machine", "") +
          header(Filter::Sort::Median, "median round (s)", " class=\"n\"") +
          "<th class=\"n\">rounds</th><th>report</th><th>binary</th></tr></thead><tbody>\n";
  for (const Result& r : results)
    body += "<tr><td>" + ResultLink(r) + "</td><td class=\"nowrap\">" + Html(r.program) + "</td><td>" + Html(r.machine) +
            "</td><td class=\"n\">" + MedianText(r) + "</td><td class=\"n\">" + std::to_string(r.countedRounds) +
            "</td><td>" + Html(r.name) + "</td><td>" + ReleaseCell(r) + "</td></tr>\n";
  body += "</tbody></table>\n";
  if (!pages.empty()) body += "<p class=\"pages\">" + pages + "</p>\n";
  body += "<form method=\"get\" action=\"/compare\">Compare result <input name=\"a\" size=\"6\"> "
          "with <input name=\"b\" size=\"6\"> <button>Compare</button></form>\n";
  return Page("Results", body);
}

std::string ResultPage(const Result& r, const std::string& raw) {
  std::string body = "<dl>";
  // Both arguments are inserted as markup, so each call escapes its stored text or builds the tags
  // itself.
  auto field = [&](const std::string& name, const std::string& html) {
    body += "<dt>" + name + "</dt><dd>" + html + "</dd>";
  };
  field("machine", "<span class=\"machine\">" + Html(r.machine) + "</span>");
  field("program", Html(r.program));
  if (!r.notes.empty()) field("notes", Html(r.notes));
  field("report", Html(r.name));
  field("median round", "<span class=\"median\">" + MedianText(r) + " s</span> over " +
                            std::to_string(r.countedRounds) + " rounds");
  field("added", Html(r.addedAt));
  field("SHA-256 of the report", "<code>" + r.sha256 + "</code>");
  // The cell is never empty here, because the hash is known to be present.
  if (!r.binarySha256.empty()) field("binary", "<code>" + r.binarySha256 + "</code> " + ReleaseCell(r));
  body += "</dl>\n";
  // The rounds for the charts come from parsing the raw text again; the Result supplies only the
  // summary fields. Runs are numbered from 1 in the order the report holds them.
  const rvreport::Report report = StoredReport(raw, r.name);
  int number = 0;
  for (const rvreport::Run& run : report.runs) body += RunChart(run, ++number);
  body += "<form method=\"get\" action=\"/compare\"><input type=\"hidden\" name=\"a\" value=\"" + std::to_string(r.id) +
          "\">Compare with result <input name=\"b\" size=\"6\"> <button>Compare</button></form>\n";
  body += "<p><a href=\"/distribution?program=" + Query(r.program) + "\">" + Html(r.program) +
          " across machines</a></p>\n<h2>Raw report</h2><pre class=\"raw\">" + Html(RawText(raw)) + "</pre>\n";
  return Page("Result #" + std::to_string(r.id) + ": " + r.program, body);
}

std::string ComparePage(const Result& a, const Result& b, const ComparisonView& view) {
  std::string body = "<table><thead><tr><th></th><th>result</th><th>program</th><th>machine</th>"
                     "<th class=\"n\">median round (s)</th><th class=\"n\">rounds</th></tr></thead><tbody>";
  // The pairs hold pointers so that both rows share one loop without copying a Result; a is the
  // baseline and b the compared one throughout the page.
  for (const auto& [role, r] : {std::pair<const char*, const Result*>{"baseline", &a}, {"compared", &b}})
    body += std::string("<tr><td>") + role + "</td><td>" + ResultLink(*r) + "</td><td>" + Html(r->program) +
            "</td><td>" + Html(r->machine) + "</td><td class=\"n\">" + MedianText(*r) + "</td><td class=\"n\">" +
            std::to_string(r->countedRounds) + "</td></tr>";
  body += "</tbody></table>\n";
  // The three optional numbers nest: without a ratio, neither interval nor chart appears, and
  // without a low bound the ratio stands alone. A low bound without a high one is an interval open
  // at the top. The verdict and warnings are shown in all cases.
  if (view.ratio) {
    body += "<p class=\"ratio\">Ratio of median rounds, #" + std::to_string(b.id) + " over #" + std::to_string(a.id) +
            ": <strong>" + Number(*view.ratio, 3) + "</strong>";
    if (view.low)
      body += " <span class=\"interval\">(95 % interval " + Number(*view.low, 3) + " to " +
              (view.high ? Number(*view.high, 3) : std::string("no bound")) + ")</span>";
    else
      body += " (too few rounds for an interval)";
    body += "</p>\n";
    if (view.low) {
      // The interval on a log scale that holds it and 0.5 to 2, with 1 marked.
      constexpr double kWidth = 600, kLeft = 20;
      // An open interval still needs a right edge to draw: a low of 0.9 gives 3.6, and a low of
      // 0.3 gives 2.
      const double high = view.high ? *view.high : std::max(2.0, *view.low * 4);
      // The ends get a margin of a factor 1.2: an interval of 0.3 to 0.9 runs from log2(0.25) = -2
      // to log2(2) = 1. The low bound must be above 0, as its logarithm would otherwise not be
      // finite.
      const double from = std::log2(std::min(0.5, *view.low / 1.2)), to = std::log2(std::max(2.0, high * 1.2));
      // Since from is at most -1 and to at least 1, the divisor is at least 2. On the axis from -2
      // to 1, ratio 1 lands at 20 + 2 / 3 * 560 = 393.3.
      auto px = [&](double ratio) { return kLeft + (std::log2(ratio) - from) / (to - from) * (kWidth - 2 * kLeft); };
      std::string ticks;
      const std::pair<double, const char*> kTicks[] = {{0.125, "0.125"}, {0.25, "0.25"}, {0.5, "0.5"}, {1.0, "1"},
                                                       {2.0, "2"}, {4.0, "4"}, {8.0, "8"}, {16.0, "16"}};
      // Marks beyond the axis are left out; 0.5, 1 and 2 always fit within it.
      for (const auto& [tick, label] : kTicks)
        if (std::log2(tick) >= from && std::log2(tick) <= to)
          ticks += "<line x1=\"" + Number(px(tick), 1) + "\" x2=\"" + Number(px(tick), 1) + "\" y1=\"5\" y2=\"40\" stroke=\"" +
                   (tick == 1.0 ? "#555" : "#ccc") + "\" stroke-dasharray=\"3\"/><text x=\"" + Number(px(tick), 1) +
                   "\" y=\"55\" text-anchor=\"middle\">" + label + "</text>";
      // SVG paints in document order, so the ticks lie beneath the bar and the dot on top. The bar
      // is at least 1 unit wide, which keeps a very narrow interval visible.
      body += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"600\" height=\"60\" font-size=\"11\" role=\"img\" "
              "aria-label=\"ratio and interval\">" + ticks + "<rect x=\"" + Number(px(*view.low), 1) +
              "\" y=\"15\" width=\"" + Number(std::max(1.0, px(high) - px(*view.low)), 1) +
              "\" height=\"14\" fill=\"#9cc3e6\"/><circle cx=\"" + Number(px(*view.ratio), 1) +
              "\" cy=\"22\" r=\"5\" fill=\"#1f77b4\"/></svg>\n";
    }
  }
  body += "<p class=\"verdict\">" + Html(view.verdict) + "</p>\n";
  for (const std::string& warning : view.warnings) body += "<p class=\"warning\">Warning: " + Html(warning) + "</p>\n";
  return Page("Comparison", body);
}

// Doesn't filter by program: the results passed in must already belong to the one named, or other
// programs' medians would mix into the same rows.
std::string Distribution(const std::string& program, const std::vector<std::string>& programs,
                         const std::vector<Result>& results) {
  std::string body = "<form method=\"get\" action=\"/distribution\"><label>Program <select name=\"program\">";
  for (const std::string& each : programs) body += Option(each, each, each == program);
  body += "</select></label><button>Show</button></form>\n";
  if (program.empty()) return Page("Distribution", body + "<p>Choose a program.</p>");
  // The map orders the rows by machine name. An entry is made only when a median is added, so no
  // list in it is empty and a machine without medians gets no row.
  std::map<std::string, std::vector<double>> byMachine;
  double top = 0;
  for (const Result& r : results)
    if (r.medianMilliseconds) {
      byMachine[r.machine].push_back(*r.medianMilliseconds / 1000);
      top = std::max(top, *r.medianMilliseconds / 1000);
    }
  if (byMachine.empty()) return Page(program + " across machines", body + "<p>No result of this program has a median.</p>");
  if (top <= 0) top = 1;
  constexpr int kLeft = 230, kRight = 40, kWidth = 800, kRow = 26;
  const int height = static_cast<int>(byMachine.size()) * kRow + 40;
  // Seconds map linearly onto 800 - 230 - 40 = 530 units: with a top of 10 s, 2.5 s lies at 230 +
  // 132.5 = 362.5.
  auto px = [&](double seconds) { return kLeft + (kWidth - kLeft - kRight) * seconds / top; };
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                    std::to_string(height) + "\" font-size=\"11\" role=\"img\" aria-label=\"median rounds by machine\">";
  std::string table = "<table><thead><tr><th>machine</th><th class=\"n\">results</th><th class=\"n\">lowest (s)</th>"
                      "<th class=\"n\">median (s)</th><th class=\"n\">highest (s)</th></tr></thead><tbody>";
  int row = 0;
  for (auto& [machine, medians] : byMachine) {
    // The lowest, middle and highest values in the table are read by position, so the list has to
    // be sorted first.
    std::sort(medians.begin(), medians.end());
    const double y = 20 + row * kRow;
    // The limit counts bytes, so the cut may split a multibyte character; Html has to run after
    // it, as it makes the text valid UTF-8 again. The table below gives the full name.
    std::string shown = Html(machine.size() > 36 ? machine.substr(0, 36) + "…" : machine);
    svg += "<g class=\"machine\"><text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" + Number(y + 4, 1) +
           "\" text-anchor=\"end\">" + shown + "</text>";
    for (const double m : medians)
      svg += "<circle cx=\"" + Number(px(m), 1) + "\" cy=\"" + Number(y, 1) + "\" r=\"4\" fill=\"#1f77b4\" "
             "fill-opacity=\"0.6\"><title>" + Number(m, 3) + " s</title></circle>";
    svg += "</g>";
    // An even count takes the mean of the two middle values: 1.2, 1.4, 2.0 and 3.0 give (1.4 +
    // 2.0) / 2 = 1.7.
    const double middle = medians.size() % 2 == 1 ? medians[medians.size() / 2]
                                                   : (medians[medians.size() / 2 - 1] + medians[medians.size() / 2]) / 2;
    table += "<tr><td>" + Html(machine) + "</td><td class=\"n\">" + std::to_string(medians.size()) +
             "</td><td class=\"n\">" + Number(medians.front(), 3) + "</td><td class=\"n\">" + Number(middle, 3) +
             "</td><td class=\"n\">" + Number(medians.back(), 3) + "</td></tr>";
    ++row;
  }
  // By now row is the number of machines. Three rows lie at 20, 46 and 72, the axis at 88 and its
  // labels at 102, inside the height of 118.
  const double axis = 20 + row * kRow - 10;
  svg += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - kRight) + "\" y1=\"" +
         Number(axis, 1) + "\" y2=\"" + Number(axis, 1) + "\" stroke=\"#888\"/>";
  // Five labels divide the axis into quarters; a top of 10 s gives 0.00, 2.50, 5.00, 7.50 and
  // 10.00.
  for (int tick = 0; tick <= 4; ++tick)
    svg += "<text x=\"" + Number(px(top * tick / 4), 1) + "\" y=\"" + Number(axis + 14, 1) +
           "\" text-anchor=\"middle\">" + Number(top * tick / 4, 2) + " s</text>";
  svg += "</svg>\n";
  body += "<p>Each dot is one result's median round.</p>" + svg + table + "</tbody></table>\n";
  return Page(program + " across machines", body);
}

// Takes both texts plain: the message is escaped here and the title in Page.
std::string Problem(const std::string& title, const std::string& message) {
  return Page(title, "<p class=\"problem\">" + Html(message) + "</p>");
}

}  // namespace rvarchive::pages
