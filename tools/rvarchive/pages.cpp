/*
 * Builds the archive's web pages as HTML strings from results, tables and comparisons that the
 * caller has already looked up. Each page function gathers a body from small helpers for links,
 * cells and labels, then hands it to Page, which adds the head, the style and the navigation. Html
 * turns plain text into markup and Query turns it into a link parameter, while Page takes its body
 * as finished markup. Charts are drawn as inline SVG, with positions worked out here in pixels.
 * The code keeps no state between calls.
 */
#include "pages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <utility>

#include "archive.h"
#include "rvreport/format.h"
#include "rvreport/input.h"
#include "rvreport/saved.h"
#include "upload_fields.h"
#include "rvreport/escape.h"

namespace rvarchive::pages {
namespace {

// Page copies this into the head of each page it builds. The class names are those the page
// functions write into their markup (verdict, release, warning, results, nowrap, n); a class
// renamed in one place must be renamed in the other, since nothing checks that they agree.
constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;color:#222;max-width:72em}"
    "header a{margin-right:1em}table{border-collapse:collapse;margin:1em 0}"
    "th,td{border-bottom:1px solid #ccc;padding:.25em .6em;text-align:left;vertical-align:top}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "pre{background:#f6f6f6;padding:.8em;overflow:auto;max-height:40em}"
    "form{margin:1em 0}label{margin-right:1em}.verdict{font-size:1.3em;margin:1em 0}"
    ".release{color:#2a7a2a}.warning{color:#a05a00}table.results{font-size:.92em}.nowrap{white-space:nowrap}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1.2em}dt{font-weight:bold}dd{margin:0}";

// The title is escaped here, twice used, but the body goes in as it is. Callers therefore pass a
// plain title, as an escaped one would show its entities, and escape whatever text they put into
// the body.
std::string Page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + Html(title) +
         " – rvarchive</title><style>" + kStyle +
         "</style></head><body><header><a href=\"/\">Results</a><a href=\"/distribution\">Distribution</a><a href=\"/matrix\">Processors</a><a href=\"/upload\">Upload</a></header>"
         "<main><h1>" + Html(title) + "</h1>\n" + body + "</main></body></html>\n";
}

std::string Number(double value, int decimals) {
  return rvreport::Fixed(value, decimals);
}

// Round durations of one run as bars, the round number under each and its seconds above.
std::string RunChart(const rvreport::Run& run, int number) {
  constexpr int kWidth = 720, kHeight = 240, kLeft = 50, kBottom = 30, kTop = 30;
  // The longest round sets the scale: its bar fills the plot and the others are drawn in
  // proportion to it.
  double top = 0;
  for (const rvreport::Round& round : run.rounds) top = std::max(top, static_cast<double>(round.milliseconds) / 1000);
  // With no rounds, or none longer than zero, top would be a zero divisor in the height below; 1
  // gives flat bars instead.
  if (top <= 0) top = 1;
  // Twenty slots share the width between the margins: (720 - 50 - 10) / 20 = 33 pixels each, and
  // the plot is 240 - 30 - 30 = 180 pixels high. Round 1 starts at 50 + 2 = 52. Round 20 starts at
  // 50 + 19 * 33 + 2 = 679 and its bar of 29 pixels ends at 708, just inside the base line's end
  // at 710.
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
    // SVG's y grows downwards, so a bar's top is the base line less its height. With a longest
    // round of 10 s, one of 5 s gets 180 * 5 / 10 = 90 pixels and starts at y = 30 + 180 - 90 =
    // 120. A negative duration is drawn with no height, because a rect's height may not be
    // negative.
    const double height = plot * std::max(0.0, seconds) / top;
    // Placed by the round's own number, not by its position in the list, so a round missing from
    // the report leaves its slot empty.
    const double x = kLeft + slot * (round.number - 1) + 2;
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
  // The result is still plain text, which ResultPage passes through Html. Splitting at newlines
  // first keeps them away from Printable, so the line structure survives its escaping. One
  // carriage return at a line's end is dropped, and empty lines are kept.
  const std::string text = rvreport::TextAsSaved(raw);
  std::string shown;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text. Setting at to end + 1 then puts
    // it past the size, which ends the loop; the output still gets its newline.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    shown += rvreport::Printable(line) + "\n";
    at = end + 1;
  }
  return shown;
}

// Value and label are both escaped here, so callers pass plain text. The lists that offer an
// \"every\" choice give it the empty value, which the filter reads as no restriction.
std::string Option(const std::string& value, const std::string& label, bool selected) {
  return "<option value=\"" + Html(value) + "\"" + (selected ? " selected" : "") + ">" + Html(label) + "</option>";
}

std::string ResultLink(const Result& r) {
  return "<a href=\"/results/" + std::to_string(r.id) + "\">#" + std::to_string(r.id) + "</a>";
}

std::string ReleaseCell(const Result& r) {
  // Three cases: a known release gives its version, a binary hash without a release says so, and a
  // result with no hash recorded leaves the cell empty, since nothing can be said about its
  // binary.
  if (!r.releaseVersion.empty())
    return "<span class=\"release\">release binary (" + Html(r.releaseVersion) + ")</span>";
  return r.binarySha256.empty() ? "" : "binary not a release's";
}

std::string ProcessorHref(const std::string& key) {
  // Query leaves no character that needs escaping in an attribute, so the result can go straight
  // into an href.
  return "/processor?cpu=" + Query(key);
}

std::string ProcessorLink(const std::string& key, const Processor& processor) {
  // Without a key there is no page to lead to, so the cell stays empty rather than linking to
  // /processor with an empty cpu.
  if (key.empty()) return "";
  return "<a href=\"" + ProcessorHref(key) + "\">" + Html(ProcessorLabel(processor)) + "</a>";
}

std::string ProcessorLink(const ProcessorCount& processor) {
  return ProcessorLink(processor.key, processor.processor);
}

// Why a cell has no ratio: the processor ran no rvtext32 under that kind of system.
std::string NoBaselineText(const Variant& variant) {
  return "no rvtext32 " + (variant.system.empty() ? std::string("with no system recorded") : "under " + variant.system) +
         " on this processor";
}

// The width an SVG text of `text` takes at `size` pixels in a sans-serif font, reckoned high so
// that a label kept within it is not clipped: wide letters, capitals and characters beyond ASCII
// (which may be CJK, a full em) counted wide.
double TextWidth(const std::string& text, double size) {
  // The widths are summed in ems and scaled at the end. \"MW 1\" at 10 pixels gives 0.95 + 0.95 +
  // 0.36 + 0.72 = 2.98 ems, so 29.8 pixels. The order of the tests matters: M and W are capitals
  // too and must meet the wide set before the test for capitals.
  double ems = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its character is counted at its lead
    if (c >= 0x80) ems += 1.0;
    else if (std::string_view("MWmw@%").find(static_cast<char>(c)) != std::string_view::npos) ems += 0.95;
    else if (std::isupper(c) || std::isdigit(c) || c == '#' || c == '&') ems += 0.72;
    else if (std::string_view("iljtf.,:;!|'() ").find(static_cast<char>(c)) != std::string_view::npos) ems += 0.36;
    else ems += 0.62;
  }
  return ems * size;
}

// `text` within `width` pixels: whole where it fits, else its start and its end (where machines'
// names differ: "..., 15 CPUs (host)") about an ellipsis, cut at characters, never inside one.
std::string Fitted(const std::string& text, double width, double size) {
  if (TextWidth(text, size) <= width) return text;
  std::vector<std::string> characters;
  // A byte of the form 10xxxxxx continues a UTF-8 character and joins the one before it, so the
  // loop below moves whole characters. Such a byte at the very start has nothing to join and
  // becomes an entry of its own.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && !characters.empty()) characters.back() += text[i];
    else characters.emplace_back(1, text[i]);
  }
  std::string head, tail;
  std::size_t from = 0, to = characters.size();
  bool front = true;
  // Characters are taken in turn from the start and the end while the trial with the ellipsis
  // still fits. \"abcdegh\" at size 10 is 43.4 pixels wide; within 40, the ellipsis takes 10 and
  // each letter 6.2, so a, h, b and g bring it to 34.8, and c would make 41.0: \"ab…gh\". The
  // whole text was too wide even without an ellipsis, so the loop breaks before it uses every
  // character. Where nothing fits beside it, the ellipsis stands alone.
  while (from < to) {
    const std::string& next = front ? characters[from] : characters[to - 1];
    if (TextWidth(head + next + "…" + tail, size) > width) break;
    if (front) head += characters[from++];
    else tail = characters[--to] + tail;
    front = !front;
  }
  return head + "…" + tail;
}

// Each of `names` within `width` pixels, and told apart: fitted alone where that leaves them
// apart, else with the start every name shares given as an ellipsis first, so that the part where
// they differ is what is shown ("…family 25 model 1 stepping 1), 15 CPUs (host)").
std::vector<std::string> MachineLabels(const std::vector<std::string>& names, double width, double size) {
  // Fits every name after leaving out its first skip bytes, in the order of names, so that a
  // label's index is its name's index. The ellipsis put in front counts towards the width.
  const auto fitted = [&](std::size_t skip) {
    std::vector<std::string> labels;
    for (const std::string& name : names) labels.push_back(skip == 0 ? Fitted(name, width, size)
                                                                     : Fitted("…" + name.substr(skip), width, size));
    return labels;
  };
  // Takes its labels by value, because sorting brings equal ones together but must not disturb the
  // order that the caller returns.
  const auto apart = [](std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return std::adjacent_find(labels.begin(), labels.end()) == labels.end();
  };
  std::vector<std::string> labels = fitted(0);
  // A single name cannot be mistaken for another, and its shared start would be the whole name, so
  // it keeps its plain fit.
  if (names.size() < 2 || apart(labels)) return labels;
  // The start all share, cut after a space so that no word is split.
  std::size_t shared = names.front().size();
  // The shared length starts at the whole first name and only shrinks, so it never passes the end
  // of any name and the cut below is within each of them.
  for (const std::string& name : names) {
    std::size_t same = 0;
    while (same < shared && same < name.size() && name[same] == names.front()[same]) ++same;
    shared = same;
  }
  // Looks back from the last shared byte for a space. \"lab box 10\" and \"lab box 12\" share 9
  // bytes; the space at index 7 is the last one there, so 8 bytes are left out and the labels
  // become \"…10\" and \"…12\". Cutting after a space also keeps the cut off the inside of a UTF-8
  // character. With no shared space, or only one at the very start, there is nothing worth leaving
  // out.
  const std::size_t space = names.front().rfind(' ', shared == 0 ? 0 : shared - 1);
  if (space == std::string::npos || space == 0) return labels;
  std::vector<std::string> shorter = fitted(space + 1);
  // The shortened labels may still coincide when the names differ only in a part that Fitted
  // drops. The plain fit is then returned, equal labels and all; the chart carries each full name
  // in a title element.
  return apart(shorter) ? shorter : labels;
}

// A ratio to rvtext32 and its interval as rvreport's table gives them: "0.892" and "0.827 to 0.971".
std::string RatioText(const ComparisonView& view) {
  return view.ratio ? Number(*view.ratio, 3) : std::string("–");
}
std::string IntervalText(const ComparisonView& view) {
  // The tests run from the least known to the most: no ratio, a result measured against itself, a
  // ratio without an interval, and an interval whose upper end may be open. The value of low is
  // read only after it is known to be there.
  if (!view.ratio) return "–";
  if (view.itself) return "itself";
  if (!view.low) return "none (too few rounds)";
  return Number(*view.low, 3) + " to " + (view.high ? Number(*view.high, 3) : std::string("no bound"));
}

std::string VariantText(const Variant& variant) {
  std::string text;
  // Joins the recorded parts with a comma and leaves out an empty one, so a variant with only a
  // system shows just that system, without a stray comma.
  for (const std::string* part : {&variant.toolchain, &variant.system})
    if (!part->empty()) text += (text.empty() ? "" : ", ") + *part;
  return text.empty() ? "toolchain and system not recorded" : text;
}

// The names serve both as the value of the sort parameter in links and as the labels in the form's
// list. Id breaks out to the return after the switch, which also answers for a value outside the
// enumeration.
const char* SortName(Filter::Sort sort) {
  switch (sort) {
    case Filter::Sort::Program: return "program";
    case Filter::Sort::Machine: return "machine";
    case Filter::Sort::Median: return "median";
    case Filter::Sort::Id: break;
  }
  return "id";
}

}  // namespace

std::string Html(const std::string& text) {
  // Invalid bytes are dealt with before the markup characters, so that what is escaped is already
  // valid UTF-8, matching the charset that Page declares.
  return rvreport::MarkupText(rvreport::ValidUtf8(text));
}

std::string Query(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Works byte by byte, so a character beyond ASCII becomes several escapes: \"é\" in UTF-8 gives
  // %C3%A9, and a space gives %20, not a plus sign. The cast to unsigned comes first because
  // isalnum is undefined for negative values and the shift must give an index from 0 to 15.
  for (const char each : text) {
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

std::string List(const std::vector<Result>& results, const Filter& filter, const Paging& paging,
                 const std::vector<std::string>& programs, const std::vector<ProcessorCount>& processors,
                 long long matching) {
  // The form uses GET, so a filtered list has an address of its own. It sends no paging position,
  // and a changed filter therefore starts at the first page.
  std::string body = "<form method=\"get\" action=\"/\"><label>Program <select name=\"program\">" +
                     Option("", "every program", filter.program.empty());
  for (const std::string& program : programs) body += Option(program, program, program == filter.program);
  body += "</select></label><label>Processor <select name=\"processor\">" +
          Option("", "every processor", filter.processor.empty());
  const std::vector<ProcessorCount>& named = processors;
  for (const ProcessorCount& each : named)
    body += Option(each.key, ProcessorLabel(each.processor), each.key == filter.processor);
  body += "</select></label><label>Machine contains <input name=\"machine\" value=\"" + Html(filter.machine) +
          "\"></label><label>Sort by <select name=\"sort\">";
  for (const Filter::Sort sort : {Filter::Sort::Id, Filter::Sort::Program, Filter::Sort::Machine, Filter::Sort::Median})
    body += Option(SortName(sort), SortName(sort), sort == filter.sort);
  // An unticked checkbox is not sent at all, so ascending order is the absence of the order
  // parameter; the links below follow the same convention.
  body += "</select></label><label><input type=\"checkbox\" name=\"order\" value=\"desc\"" +
          std::string(filter.descending ? " checked" : "") + "> descending</label><button>Show</button></form>\n";
  body += "<p>" + (results.empty() ? std::string("None") : std::to_string(results.size())) + " shown of " +
          std::to_string(matching) + " results.</p>\n";
  // Offered only while no processor is chosen, since its links are themselves that choice. They
  // set the processor alone and leave out the program and machine filters.
  if (filter.processor.empty() && !named.empty()) {
    // The results grouped by processor: each one's count, its results and its page.
    body += "<p class=\"processors\">By processor:";
    for (const ProcessorCount& each : named)
      body += " <a href=\"/?processor=" + Query(each.key) + "\">" + Html(ProcessorLabel(each.processor)) + "</a> (" +
              std::to_string(each.results) + ", <a href=\"" + ProcessorHref(each.key) + "\">page</a>)";
    body += "</p>\n";
  }
  // Holds the filter without the order, because the column headers add a sort of their own. The
  // ampersands are written as entities, as the string goes into href attributes.
  std::string keep = "program=" + Query(filter.program) + "&amp;machine=" + Query(filter.machine);
  if (!filter.processor.empty()) keep += "&amp;processor=" + Query(filter.processor);
  // The other pages in the same filter and order.
  const std::string order = keep + "&amp;sort=" + SortName(filter.sort) + (filter.descending ? "&amp;order=desc" : "");
  std::string pages;
  // The positions come from the caller as opaque text, and an empty one means that there is no
  // page in that direction. They travel with the sort and direction they belong to, before for the
  // page ahead and after for the one that follows.
  if (!paging.previous.empty())
    pages += "<a rel=\"prev\" href=\"/?" + order + "&amp;before=" + Query(paging.previous) + "\">previous " +
             std::to_string(paging.rows) + "</a> ";
  if (!paging.next.empty())
    pages += "<a rel=\"next\" href=\"/?" + order + "&amp;after=" + Query(paging.next) + "\">next " +
             std::to_string(paging.rows) + "</a>";
  if (!pages.empty()) body += "<p class=\"pages\">" + pages + "</p>\n";
  // A header link sorts by its column, ascending at first. Only the column that is current and
  // ascending gets order=desc, so repeated clicks on it alternate between the two directions. The
  // links carry no position, because one taken in another order would not mark a page in this one.
  auto header = [&](Filter::Sort sort, const std::string& label, const char* cls) {
    const bool current = sort == filter.sort;
    return std::string("<th") + cls + "><a href=\"/?" + keep + "&amp;sort=" + SortName(sort) +
           (current && !filter.descending ? "&amp;order=desc" : "") + "\">" + label +
           (current ? (filter.descending ? " ▼" : " ▲") : "") + "</a></th>";
  };
  body += "<table class=\"results\"><thead><tr>" + header(Filter::Sort::Id, "result", "") +
          header(Filter::Sort::Program, "program", "") + header(Filter::Sort::Machine, "machine", "") +
          header(Filter::Sort::Median, "median round (s)", " class=\"n\"") +
          "<th class=\"n\">rounds</th><th>processor</th><th>report</th><th>binary</th></tr></thead><tbody>\n";
  for (const Result& r : results)
    body += "<tr><td>" + ResultLink(r) + "</td><td class=\"nowrap\">" + Html(r.program) + "</td><td>" + Html(r.machine) +
            "</td><td class=\"n\">" + MedianText(r) + "</td><td class=\"n\">" + std::to_string(r.countedRounds) +
            "</td><td>" + ProcessorLink(r.processorKey, r.fields.processor) + "</td><td>" + Html(r.name) + "</td><td>" + ReleaseCell(r) +
            "</td></tr>\n";
  body += "</tbody></table>\n";
  // The same links again below the table, so that a long list need not be scrolled back.
  if (!pages.empty()) body += "<p class=\"pages\">" + pages + "</p>\n";
  body += "<form method=\"get\" action=\"/compare\">Compare result <input name=\"a\" size=\"6\"> "
          "with <input name=\"b\" size=\"6\"> <button>Compare</button></form>\n";
  return Page("Results", body);
}

std::string ResultPage(const Result& r, const std::string& raw) {
  std::string body = "<dl>";
  // Takes markup, not text: callers escape their values themselves, since several of them hold
  // links or code elements. ProcessorPage's lambda of the same name does escape, so a call cannot
  // be moved between the two unchanged.
  auto field = [&](const std::string& name, const std::string& html) {
    body += "<dt>" + name + "</dt><dd>" + html + "</dd>";
  };
  field("machine", "<span class=\"machine\">" + Html(r.machine) + "</span>");
  field("program", Html(r.program));
  // This row and the ones like it appear only when the value was recorded, while machine, program,
  // report, median and date are always listed.
  if (r.fields.processor.Known())
    field("processor", ProcessorLink(r.processorKey, r.fields.processor) + " <code>" + Html(ProcessorText(r.fields.processor)) + "</code>");
  if (!r.fields.system.empty()) field("system", Html(r.fields.system));
  if (!r.fields.toolchain.empty()) field("toolchain", Html(r.fields.toolchain));
  if (!r.notes.empty()) field("notes", Html(r.notes));
  field("report", Html(r.name));
  field("median round", "<span class=\"median\">" + MedianText(r) + " s</span> over " +
                            std::to_string(r.countedRounds) + " rounds");
  field("added", Html(r.addedAt));
  field("SHA-256 of the report", "<code>" + r.sha256 + "</code>");
  if (!r.binarySha256.empty()) field("binary", "<code>" + r.binarySha256 + "</code> " + ReleaseCell(r));
  body += "</dl>\n";
  // The runs are read again from the stored bytes for the charts; the median and the round count
  // above come from the result's record.
  const rvreport::Report report = StoredReport(raw, r.name);
  int number = 0;
  // The number is raised before use, so charts are numbered from 1 in the order the runs have in
  // the report.
  for (const rvreport::Run& run : report.runs) body += RunChart(run, ++number);
  body += "<form method=\"get\" action=\"/compare\"><input type=\"hidden\" name=\"a\" value=\"" + std::to_string(r.id) +
          "\">Compare with result <input name=\"b\" size=\"6\"> <button>Compare</button></form>\n";
  // Two steps for the raw bytes: RawText makes them readable, then Html escapes the markup. The
  // other order would run the entities through Printable.
  body += "<p><a href=\"/distribution?program=" + Query(r.program) + "\">" + Html(r.program) +
          " across machines</a></p>\n<h2>Raw report</h2><pre class=\"raw\">" + Html(RawText(raw)) + "</pre>\n";
  return Page("Result #" + std::to_string(r.id) + ": " + r.program, body);
}

std::string ComparePage(const Result& a, const Result& b, const ComparisonView& view) {
  std::string body = "<table><thead><tr><th></th><th>result</th><th>program</th><th>machine</th>"
                     "<th class=\"n\">median round (s)</th><th class=\"n\">rounds</th></tr></thead><tbody>";
  // The pairs hold pointers so that neither result is copied. The first argument is the baseline,
  // the divisor of the ratio below, so swapping the two turns the ratio upside down.
  for (const auto& [role, r] : {std::pair<const char*, const Result*>{"baseline", &a}, {"compared", &b}})
    body += std::string("<tr><td>") + role + "</td><td>" + ResultLink(*r) + "</td><td>" + Html(r->program) +
            "</td><td>" + Html(r->machine) + "</td><td class=\"n\">" + MedianText(*r) + "</td><td class=\"n\">" +
            std::to_string(r->countedRounds) + "</td></tr>";
  body += "</tbody></table>\n";
  // The ratio, its interval and the drawing each need the one before: no ratio leaves all three
  // out, and no lower bound leaves out the drawing. The verdict and the warnings are printed in
  // every case.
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
      // An open upper end still needs a place on the scale: four times the lower bound, or 2 if
      // that is more. A lower bound of 0.9 draws the bar up to 3.6 with the axis reaching 4.32,
      // while the text above says \"no bound\".
      const double high = view.high ? *view.high : std::max(2.0, *view.low * 4);
      const double from = std::log2(std::min(0.5, *view.low / 1.2)), to = std::log2(std::max(2.0, high * 1.2));
      // On a log scale equal factors take equal lengths, so being faster and slower by the same
      // factor looks alike. For an interval of 0.8 to 1.25 the axis runs from -1 to 1: 1 lies at
      // 20 + 0.5 * 560 = 300, 0.8 at 209.9 and 1.25 at 390.1, each 90.1 pixels from the middle.
      // The logarithm needs ratios above zero.
      auto px = [&](double ratio) { return kLeft + (std::log2(ratio) - from) / (to - from) * (kWidth - 2 * kLeft); };
      std::string ticks;
      const std::pair<double, const char*> kTicks[] = {{0.125, "0.125"}, {0.25, "0.25"}, {0.5, "0.5"}, {1.0, "1"},
                                                       {2.0, "2"}, {4.0, "4"}, {8.0, "8"}, {16.0, "16"}};
      // Ticks outside the axis are left out. Those at 0.5, 1 and 2 are always drawn, as the axis
      // covers at least that range.
      for (const auto& [tick, label] : kTicks)
        if (std::log2(tick) >= from && std::log2(tick) <= to)
          ticks += "<line x1=\"" + Number(px(tick), 1) + "\" x2=\"" + Number(px(tick), 1) + "\" y1=\"5\" y2=\"40\" stroke=\"" +
                   (tick == 1.0 ? "#555" : "#ccc") + "\" stroke-dasharray=\"3\"/><text x=\"" + Number(px(tick), 1) +
                   "\" y=\"55\" text-anchor=\"middle\">" + label + "</text>";
      // A very narrow interval would round to an invisible bar, so its width is kept at one pixel
      // or more. The circle is written after the bar, because SVG paints later elements on top.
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

std::string Distribution(const DistributionQuery& query, const std::vector<std::string>& programs,
                         const MediansByMachine& byMachine) {
  constexpr long long kMachineRows = 50;  // machines a page
  constexpr std::size_t kMostDots = 300;  // past it, a page draws each machine's results in bins
  constexpr int kBins = 30;
  std::string body = "<form method=\"get\" action=\"/distribution\"><label>Program <select name=\"program\">";
  for (const std::string& each : programs) body += Option(each, each, each == query.program);
  body += "</select></label><button>Show</button></form>\n";
  // Without a program there is nothing to chart, so only the form is shown.
  if (query.program.empty()) return Page("Distribution", body + "<p>Choose a program.</p>");
  const std::string title = query.program + (query.machine.empty() ? " across machines" : " on " + query.machine);
  const std::string programLink = "/distribution?program=" + Query(query.program);
  if (!query.machine.empty() || query.from || query.to)
    body += "<p class=\"scope\">Results " + (query.machine.empty() ? std::string("on every machine") : "on " + Html(query.machine)) +
            (query.from || query.to ? ", median rounds from " + (query.from ? Number(*query.from, 3) : std::string("the lowest")) +
                                          " to " + (query.to ? Number(*query.to, 3) : std::string("the highest")) + " s"
                                    : std::string()) +
            ". <a href=\"" + programLink + "\">Every machine</a></p>\n";
  if (byMachine.empty()) return Page(title, body + "<p>No result of this program has a median here.</p>");

  // The page's machines, in natural order.
  const long long machines = static_cast<long long>(byMachine.size());
  // Division rounded up: 51 machines give (51 + 49) / 50 = 2 pages. The map is empty only before
  // the return above, so there is at least one page and the clamp has a valid range; a page number
  // beyond either end shows the nearest page.
  const long long pages = (machines + kMachineRows - 1) / kMachineRows;
  const long long page = std::clamp(query.page, 1LL, pages);
  auto first = byMachine.begin();
  std::advance(first, (page - 1) * kMachineRows);
  auto last = first;
  // The last page may be short. With 51 machines, page 2 skips 50 and takes min(50, 51 - 50) = 1,
  // so last never passes the end of the map.
  std::advance(last, std::min(kMachineRows, machines - (page - 1) * kMachineRows));
  std::size_t shownResults = 0, allResults = 0;
  double low = INFINITY, high = -INFINITY;
  for (const auto& [machine, points] : byMachine) allResults += points.size();
  // Reading the ends as lowest and highest relies on each machine's points being there and sorted
  // by seconds, ascending; the median in the table below relies on the same. Only the machines on
  // this page count towards the scale.
  for (auto at = first; at != last; ++at) {
    shownResults += at->second.size();
    low = std::min(low, at->second.front().seconds);
    high = std::max(high, at->second.back().seconds);
  }
  // Decided by the results on this page, not by the whole total, so one page of a program may show
  // dots and another bars.
  const bool binned = shownResults > kMostDots;

  // The axis spans the data (or the range asked for), with a margin, not from 0.
  double from = query.from.value_or(low), to = query.to.value_or(high);
  // A single value, or several equal ones, would make the axis zero wide and px divide by zero.
  // For 2.5 s the half width is max(0.001, 0.05) = 0.05, giving 2.45 to 2.55, and the margin of 4
  // % then makes the axis 2.446 to 2.554.
  if (to - from < 1e-9) {
    const double half = std::max(0.001, std::abs(from) * 0.02);
    from -= half;
    to += half;
  }
  const double margin = (to - from) * 0.04;
  const double axisFrom = from - margin, axisTo = to + margin;
  constexpr int kRight = 40, kWidth = 800, kRow = 26;
  // The labels' room: as wide as the page's longest machine name needs, within bounds that leave
  // the plot most of the chart; names past it are fitted (MachineLabels).
  double widest = 0;
  for (auto at = first; at != last; ++at) widest = std::max(widest, TextWidth(at->first, 11));
  // A label ends 8 pixels left of the plot and may be kLeft - 14 wide, which leaves 6 pixels at
  // the chart's left edge. The room stays between 120 and 400 pixels, so the plot keeps at least
  // 800 - 400 - 40 = 360.
  const int kLeft = static_cast<int>(std::clamp(widest + 14, 120.0, 400.0));
  std::vector<std::string> names;
  for (auto at = first; at != last; ++at) names.push_back(at->first);
  const std::vector<std::string> labels = MachineLabels(names, kLeft - 14, 11);
  // Maps axisFrom to kLeft and axisTo to kWidth - kRight in a straight line. With kLeft at 120 the
  // plot is 640 pixels wide, and a value halfway along the axis lies at 440.
  auto px = [&](double seconds) { return kLeft + (kWidth - kLeft - kRight) * (seconds - axisFrom) / (axisTo - axisFrom); };
  const int rows = static_cast<int>(std::distance(first, last));
  const int height = rows * kRow + 40;

  // What the paging links must carry along: the program, the machine and the range asked for.
  // Without them the next page would belong to a different selection.
  std::string keep = "program=" + Query(query.program);
  if (!query.machine.empty()) keep += "&amp;machine=" + Query(query.machine);
  // Rounding outwards keeps the results that lie on a bin's edge inside the range its link asks
  // for: 1.2345678 becomes 1.234567 as a lower end and 1.234568 as an upper one. Neighbouring
  // bins' links may therefore overlap by a sliver.
  auto bound = [](double seconds, bool up) {  // a bin's end in a link, rounded outwards to a microsecond
    return Number((up ? std::ceil(seconds * 1e6) : std::floor(seconds * 1e6)) / 1e6, 6);
  };
  if (query.from) keep += "&amp;from=" + bound(*query.from, false);
  if (query.to) keep += "&amp;to=" + bound(*query.to, true);

  // The counts cover all machines of the selection, while the range of machines, numbered from 1,
  // tells which of them this page shows.
  body += "<p>" + std::to_string(allResults) + " results on " + std::to_string(machines) + " machines" +
          (pages > 1 ? ", machines " + std::to_string((page - 1) * kMachineRows + 1) + "–" +
                           std::to_string((page - 1) * kMachineRows + rows) + " shown"
                     : std::string()) +
          ". " + (binned ? "Each bar holds a machine's results in one of " + std::to_string(kBins) +
                               " ranges of median round, its height their number; a bar opens those results."
                         : std::string("Each dot is one result's median round; a dot opens its result.")) +
          "</p>\n";
  std::string paging;
  if (page > 1)
    paging += "<a rel=\"prev\" href=\"/distribution?" + keep + "&amp;page=" + std::to_string(page - 1) + "\">previous " +
              std::to_string(kMachineRows) + " machines</a> ";
  if (page < pages)
    paging += "<a rel=\"next\" href=\"/distribution?" + keep + "&amp;page=" + std::to_string(page + 1) + "\">next " +
              std::to_string(kMachineRows) + " machines</a>";
  if (!paging.empty()) body += "<p class=\"pages\">" + paging + "</p>\n";

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kWidth) + "\" height=\"" +
                    std::to_string(height) + "\" font-size=\"11\" role=\"img\" aria-label=\"median rounds by machine\">";
  std::string table = "<table><thead><tr><th>machine</th><th class=\"n\">results</th><th class=\"n\">lowest (s)</th>"
                      "<th class=\"n\">median (s)</th><th class=\"n\">highest (s)</th></tr></thead><tbody>";
  // The bins divide the range without the axis margin, so the first starts at the lowest value and
  // the last ends at the highest. The widening above has made sure that the width is not zero when
  // all values are equal.
  const double binWidth = (to - from) / kBins;
  // Taken over all machines on the page, so that bar heights can be compared between rows. It
  // starts at 1, which keeps it usable as a divisor.
  std::size_t mostInBin = 1;
  std::vector<std::vector<std::size_t>> bins;
  if (binned)
    for (auto at = first; at != last; ++at) {
      // The highest value falls just past the last bin: for a range of 2 to 5 s the bins are 0.1 s
      // wide, and 5.0 s gives 30, which the clamp brings back to 29. Each machine on the page adds
      // one vector, in row order, so that bins can be read by row below.
      std::vector<std::size_t> counts(kBins, 0);
      for (const Point& point : at->second)
        ++counts[static_cast<std::size_t>(std::clamp(static_cast<int>((point.seconds - from) / binWidth), 0, kBins - 1))];
      mostInBin = std::max(mostInBin, *std::max_element(counts.begin(), counts.end()));
      bins.push_back(std::move(counts));
    }
  // The row number ties together labels, bins and the vertical position, and all three follow the
  // same walk from first to last. The chart and the table are filled in one pass and so list the
  // machines in the same order.
  int row = 0;
  for (auto at = first; at != last; ++at, ++row) {
    const std::string& machine = at->first;
    const std::vector<Point>& points = at->second;
    const double y = 20 + row * kRow;
    // Leaves out the range asked for, so the link opens all of the machine's results for this
    // program, not only those now in view.
    const std::string machineLink = "/distribution?program=" + Query(query.program) + "&amp;machine=" + Query(machine);
    // Escaped after fitting, not before: TextWidth would count the letters of an entity, and
    // Fitted could cut through one.
    const std::string shown = Html(labels[static_cast<std::size_t>(row)]);
    svg += "<g class=\"machine\"><a href=\"" + machineLink + "\"><text x=\"" + std::to_string(kLeft - 8) + "\" y=\"" +
           Number(y + 4, 1) + "\" text-anchor=\"end\"><title>" + Html(machine) + "</title>" + shown + "</text></a>";
    if (!binned) {
      for (const Point& point : points)
        svg += "<a href=\"/results/" + std::to_string(point.id) + "\"><circle cx=\"" + Number(px(point.seconds), 1) +
               "\" cy=\"" + Number(y, 1) + "\" r=\"4\" fill=\"#1f77b4\" fill-opacity=\"0.6\"><title>#" +
               std::to_string(point.id) + ": " + Number(point.seconds, 3) + " s</title></circle></a>";
    } else {
      const std::vector<std::size_t>& counts = bins[static_cast<std::size_t>(row)];
      for (int bin = 0; bin < kBins; ++bin) {
        const std::size_t count = counts[static_cast<std::size_t>(bin)];
        if (count == 0) continue;
        // The last bin ends at to itself rather than at a computed multiple of the width, so
        // floating-point rounding cannot leave the highest result outside its link.
        const double start = from + bin * binWidth, end = bin + 1 == kBins ? to : from + (bin + 1) * binWidth;
        // Heights run from above 3 to 20 pixels, so that a single result stays visible beside a
        // full bin. With 34 in the fullest bin, 10 results give 3 + 17 * 10 / 34 = 8 pixels. Bars
        // stand on y + 8 and reach y - 12 at most, which keeps them clear of the next row, 26
        // pixels further down.
        const double barHeight = 3 + 17.0 * static_cast<double>(count) / static_cast<double>(mostInBin);
        // Takes one pixel off the width to leave a gap between neighbouring bars, but never goes
        // below a width of one.
        svg += "<a href=\"/distribution?program=" + Query(query.program) + "&amp;machine=" + Query(machine) +
               "&amp;from=" + bound(start, false) + "&amp;to=" + bound(end, true) + "\"><rect class=\"bin\" x=\"" +
               Number(px(start), 1) + "\" y=\"" + Number(y + 8 - barHeight, 1) + "\" width=\"" +
               Number(std::max(1.0, px(end) - px(start) - 1), 1) + "\" height=\"" + Number(barHeight, 1) +
               "\" fill=\"#1f77b4\"><title>" + std::to_string(count) + " results, " + Number(start, 3) + " to " +
               Number(end, 3) + " s</title></rect></a>";
      }
    }
    svg += "</g>";
    const std::size_t n = points.size();
    // The middle value of the sorted points, or the mean of the two middle ones for an even count:
    // 2, 3, 5 and 9 s give (3 + 5) / 2 = 4 s.
    const double middle = n % 2 == 1 ? points[n / 2].seconds : (points[n / 2 - 1].seconds + points[n / 2].seconds) / 2;
    table += "<tr><td><a href=\"" + machineLink + "\">" + Html(machine) + "</a></td><td class=\"n\">" +
             std::to_string(n) + "</td><td class=\"n\">" + Number(points.front().seconds, 3) + "</td><td class=\"n\">" +
             Number(middle, 3) + "</td><td class=\"n\">" + Number(points.back().seconds, 3) + "</td></tr>";
  }
  // Ten pixels above where the next row's centre would be. Two rows lie at y 20 and 46, the axis
  // at 62 and its labels at 76, within a chart height of 92.
  const double axis = 20 + rows * kRow - 10;
  svg += "<line class=\"axis\" x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kWidth - kRight) +
         "\" y1=\"" + Number(axis, 1) + "\" y2=\"" + Number(axis, 1) + "\" stroke=\"#888\"/>";
  // Ticks at 1, 2 or 5 times a power of ten, about five of them.
  const double raw = (axisTo - axisFrom) / 5, power = std::pow(10.0, std::floor(std::log10(raw)));
  const double step = raw / power < 1.5 ? power : raw / power < 3.5 ? 2 * power : raw / power < 7.5 ? 5 * power : 10 * power;
  const int decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step))));
  // Starts at the first multiple of the step inside the axis, so the labels are round numbers
  // whatever value the axis begins with.
  for (double tick = std::ceil(axisFrom / step) * step; tick <= axisTo; tick += step)
    svg += "<text class=\"tick\" x=\"" + Number(px(tick), 1) + "\" y=\"" + Number(axis + 14, 1) +
           "\" text-anchor=\"middle\">" + Number(tick, decimals) + " s</text>";
  svg += "</svg>\n";
  body += svg + table + "</tbody></table>\n";
  if (!paging.empty()) body += "<p class=\"pages\">" + paging + "</p>\n";
  return Page(title, body);
}

std::string ProcessorPage(const ProcessorCount& shown, const ProcessorTable& table,
                          const std::vector<ProcessorCount>& processors) {
  const Processor& processor = shown.processor;
  std::string body = "<dl>";
  // Escapes its value and skips an empty one, so a processor of which only some parts were
  // recorded lists just those.
  auto field = [&](const std::string& name, const std::string& value) {
    if (!value.empty()) body += "<dt>" + name + "</dt><dd>" + Html(value) + "</dd>";
  };
  // A missing number becomes the empty string, which field then leaves out; a recorded 0 is still
  // shown as 0.
  auto number = [](const std::optional<int>& n) { return n ? std::to_string(*n) : std::string(); };
  field("name", processor.name);
  field("vendor", processor.vendor);
  field("family", number(processor.family));
  field("model", number(processor.model));
  field("stepping", number(processor.stepping));
  field("microcode", processor.microcode);
  field("identity", shown.key);
  field("results", std::to_string(shown.results));
  body += "</dl>\n<p>Each program's newest result on this processor, its median round, and the ratio of that "
          "median to rvtext32's on this processor (below 1: faster) with rvreport's 95 % interval: against an "
          "rvtext32 run under the same kind of system (natively, under Wine, under an emulator), of the same "
          "toolchain where there is one; where there is none, no ratio. <a href=\"/?processor=" + Query(shown.key) +
          "\">Every result on it</a>.</p>\n";
  body += "<table class=\"processor\"><thead><tr><th>program</th><th>toolchain, system</th><th>result</th>"
          "<th class=\"n\">median round (s)</th><th class=\"n\">results</th><th class=\"n\">ratio to rvtext32</th>"
          "<th>95 % interval</th><th>against</th></tr></thead><tbody>\n";
  // One row for each variant, that is, program with toolchain and system, so a program built or
  // run in several ways has several rows. The data attributes repeat the program and result number
  // in a form that scripts can read without parsing the cells.
  for (const auto& [variant, cell] : table) {
    body += "<tr data-program=\"" + Html(variant.program) + "\" data-result=\"" + std::to_string(cell.result.id) + "\"><td>" +
            Html(variant.program) + "</td><td>" + Html(VariantText(variant)) + "</td><td>" + ResultLink(cell.result) +
            "</td><td class=\"n median\">" + MedianText(cell.result) + "</td><td class=\"n\">" + std::to_string(cell.results) +
            "</td><td class=\"n ratio\">" + RatioText(cell.comparison) + "</td><td class=\"interval\">" +
            IntervalText(cell.comparison) + "</td><td>";
    // The baseline goes in as a and the row's result as b, the order in which ComparePage divides,
    // so the linked page shows the ratio the same way up. The identity test comes first so that a
    // result that is its own baseline gets a word instead of a link to itself.
    if (cell.baseline && cell.baseline->id != cell.result.id)
      body += "<a href=\"/compare?a=" + std::to_string(cell.baseline->id) + "&amp;b=" + std::to_string(cell.result.id) +
              "\">#" + std::to_string(cell.baseline->id) + "</a>";
    else if (cell.baseline)
      body += "itself";
    else
      body += NoBaselineText(variant);
    body += "</td></tr>\n";
  }
  body += "</tbody></table>\n";
  std::string others;
  // The shown processor is left out of its own list of comparisons, and if no other remains the
  // heading is left out as well. Each link puts the shown processor first, which makes it the
  // divisor on the page that opens.
  for (const ProcessorCount& other : processors)
    if (other.key != shown.key)
      others += "<li><a href=\"/processors/compare?a=" + Query(shown.key) + "&amp;b=" + Query(other.key) + "\">" +
                Html(ProcessorLabel(other.processor)) + "</a></li>";
  if (!others.empty()) body += "<h2>Compared with another processor</h2><ul class=\"compare-with\">" + others + "</ul>\n";
  body += "<p><a href=\"/matrix?baseline=" + Query(shown.key) + "\">Every processor against this one</a></p>\n";
  return Page(ProcessorLabel(processor), body);
}

// Lists processors that a caller could not tell apart by name, each linked by its key, which can
// tell them apart where the label does not.
std::string ProcessorChoice(const std::vector<ProcessorCount>& processors) {
  std::string body = "<ul class=\"processors\">";
  for (const ProcessorCount& each : processors)
    body += "<li>" + ProcessorLink(each) + " (" + std::to_string(each.results) + " results)</li>";
  return Page("Processors of that name", body + "</ul>\n");
}

namespace {

std::string CellLink(const Result& baseline, const Result& compared, const ComparisonView& view) {
  // The order of the parameters matters: ComparePage treats a as the baseline, so the opened
  // comparison has the same direction as the cell.
  return "<a href=\"/compare?a=" + std::to_string(baseline.id) + "&amp;b=" + std::to_string(compared.id) +
         "\"><span class=\"ratio\">" + RatioText(view) + "</span><br><span class=\"interval\">" + IntervalText(view) +
         "</span></a>";
}

}  // namespace

std::string MatrixPage(const std::vector<MatrixColumn>& columns, long long page, long long pages,
                       const std::vector<ProcessorCount>& processors, const std::optional<ProcessorCount>& baseline) {
  // The chosen baseline decides the meaning of every cell: with one, each processor is measured
  // against the same program on that processor; without one, against rvtext32 on its own. The
  // title and the explanation follow that choice, and both forms read below 1 as faster.
  const std::string title = baseline ? "Programs by processor, against " + ProcessorLabel(baseline->processor)
                                     : std::string("Programs by processor");
  std::string body =
      baseline ? "<p>Each cell: the program's newest result on the processor, its median round over the same "
                 "program's (of the same toolchain and kind of system) on " +
                     ProcessorLink(*baseline) +
                     " (below 1: faster there), with rvreport's 95 % interval; a cell opens the comparison.</p>\n"
               : std::string("<p>Each cell: the program's newest result on the processor, its median round over "
                             "rvtext32's on the same processor under the same kind of system (below 1: faster), with "
                             "rvreport's 95 % interval; a cell opens the comparison.</p>\n");
  body += "<form method=\"get\" action=\"/matrix\"><label>Against <select name=\"baseline\">" +
          Option("", "rvtext32 on each processor", !baseline);
  for (const ProcessorCount& each : processors)
    body += Option(each.key, ProcessorLabel(each.processor), baseline && baseline->key == each.key);
  body += "</select></label><button>Show</button></form>\n";
  // Returned only after the form is written, so the reader can still choose another baseline.
  if (columns.empty()) return Page(title, body + "<p>No result names its processor.</p>");
  // The rows are the variants that occur in at least one column of this page. Sorting first is
  // needed, since unique removes only neighbouring duplicates. A variant run only on processors of
  // another page has no row here, and the rows can differ from page to page.
  std::vector<Variant> rows;
  for (const MatrixColumn& column : columns)
    for (const auto& [variant, cell] : column.table) rows.push_back(variant);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // Carries the baseline into the paging links; without it the next page would fall back to
  // rvtext32 and its cells would mean something else.
  const std::string keep = baseline ? "&amp;baseline=" + Query(baseline->key) : std::string();
  std::string paging;
  if (page > 1)
    paging += "<a rel=\"prev\" href=\"/matrix?page=" + std::to_string(page - 1) + keep + "\">previous processors</a> ";
  if (page < pages)
    paging += "<a rel=\"next\" href=\"/matrix?page=" + std::to_string(page + 1) + keep + "\">next processors</a>";
  if (!paging.empty()) body += "<p class=\"pages\">" + paging + "</p>\n";
  body += "<table class=\"matrix\"><thead><tr><th>program</th><th>toolchain, system</th>";
  for (const MatrixColumn& column : columns) body += "<th class=\"n\">" + ProcessorLink(column.processor) + "</th>";
  body += "</tr></thead><tbody>\n";
  for (const Variant& variant : rows) {
    body += "<tr><td>" + Html(variant.program) + "</td><td>" + Html(VariantText(variant)) + "</td>";
    for (const MatrixColumn& column : columns) {
      // The columns hold only what their processor ran, so each cell is looked up and a gap is
      // normal.
      const auto found = column.table.find(variant);
      const std::string data = "<td class=\"n cell\" data-program=\"" + Html(variant.program) + "\" data-processor=\"" +
                               Html(column.processor.key) + "\"";
      // The order of the tests from here on matters. A variant not run here comes first, as there
      // is no cell to read; then the baseline's own column, which gets a word instead of a ratio
      // to itself; then the two kinds of missing baseline. Only after these is cell.baseline known
      // to hold a result that may be read.
      if (found == column.table.end()) {
        body += "<td class=\"n\" title=\"not run on this processor\">–</td>";
        continue;
      }
      const RatioCell& cell = found->second;
      if (baseline && baseline->key == column.processor.key) {
        body += data + " data-result=\"" + std::to_string(cell.result.id) + "\">baseline</td>";
        continue;
      }
      // With a chosen baseline processor, a missing baseline means that it did not run this
      // variant; the next test covers the other mode, where the processor itself has no fitting
      // rvtext32 run.
      if (!cell.baseline && baseline) {
        body += "<td class=\"n none\" title=\"not run on the baseline processor\">–</td>";
        continue;
      }
      if (!cell.baseline) {
        body += "<td class=\"n none\" title=\"" + Html(NoBaselineText(variant)) + "\">no baseline</td>";
        continue;
      }
      // Both result numbers are given as data, so that a cell's ratio can be traced to the two
      // results it came from.
      body += data + " data-result=\"" + std::to_string(cell.result.id) + "\" data-baseline=\"" +
              std::to_string(cell.baseline->id) + "\">" + CellLink(*cell.baseline, cell.result, cell.comparison) + "</td>";
    }
    body += "</tr>\n";
  }
  body += "</tbody></table>\n";
  if (!paging.empty()) body += "<p class=\"pages\">" + paging + "</p>\n";
  return Page(title, body);
}

std::string ProcessorsComparePage(const ProcessorCount& first, const ProcessorCount& second,
                                  const std::vector<ProcessorPair>& pairs) {
  // The second processor is the one judged: its median is divided by the first's. The link for the
  // other way round swaps a and b, and with them the columns, the ratio and the title.
  std::string body = "<p>Each program both processors ran, of the same toolchain and kind of system: the newest "
                     "result on each, their median rounds, and the ratio of " +
                     ProcessorLink(second) + "'s median to " + ProcessorLink(first) +
                     "'s (below 1: faster on the second) with rvreport's 95 % interval. <a href=\"/processors/compare?a=" +
                     Query(second.key) + "&amp;b=" + Query(first.key) + "\">The other way round</a>.</p>\n";
  // Says so in words, because an empty table would not tell whether the two processors share no
  // program or something failed to load.
  if (pairs.empty()) return Page("Two processors compared", body + "<p>No program ran on both.</p>\n");
  body += "<table class=\"processors-compared\"><thead><tr><th>program</th><th>toolchain, system</th>"
          "<th>first</th><th class=\"n\">median round (s)</th><th>second</th><th class=\"n\">median round (s)</th>"
          "<th class=\"n\">ratio</th><th>95 % interval</th><th>second is</th></tr></thead><tbody>\n";
  // Each pair holds results of the same variant, the first's and the second's. The ratio links to
  // the comparison with the first as a, the baseline, which agrees with the direction of this
  // table and its last column.
  for (const ProcessorPair& pair : pairs)
    body += "<tr data-program=\"" + Html(pair.variant.program) + "\" data-first=\"" + std::to_string(pair.first.id) +
            "\" data-second=\"" + std::to_string(pair.second.id) + "\"><td>" + Html(pair.variant.program) + "</td><td>" +
            Html(VariantText(pair.variant)) + "</td><td>" + ResultLink(pair.first) + "</td><td class=\"n\">" +
            MedianText(pair.first) + "</td><td>" + ResultLink(pair.second) + "</td><td class=\"n\">" +
            MedianText(pair.second) + "</td><td class=\"n ratio\"><a href=\"/compare?a=" + std::to_string(pair.first.id) +
            "&amp;b=" + std::to_string(pair.second.id) + "\">" + RatioText(pair.comparison) +
            "</a></td><td class=\"interval\">" + IntervalText(pair.comparison) + "</td><td class=\"verdict-word\">" +
            VerdictWord(pair.comparison) + "</td></tr>\n";
  body += "</tbody></table>\n";
  return Page(ProcessorLabel(second.processor) + " against " + ProcessorLabel(first.processor), body);
}

// Serves both the empty form and the one shown again after a refusal: problem then gives the
// reason, and kept refills the text fields and the checkbox. The files and the token have to be
// entered again, as neither is written back into the page.
std::string UploadForm(const UploadFields& kept, const std::string& problem) {
  std::string body;
  if (!problem.empty()) body += "<p class=\"problem\">Not stored: " + Html(problem) + "</p>\n";
  // The upload must be sent as multipart/form-data, because the other form encodings would send
  // only the names of the files and not their contents.
  body += "<form class=\"upload\" method=\"post\" action=\"/upload\" enctype=\"multipart/form-data\">"
          "<p><label>Reports (at most " + std::to_string(kMaxReportsARequest) + ", " + rvreport::SizeText(kMaxReportBytes) +
          " each)<br><input type=\"file\" name=\"" + kReportField + "\" multiple required></label></p>";
  // The text fields come from the table kUploadTexts, so a field added there appears here without
  // further change. One with no kept value starts empty, and a maxCharacters of zero means that no
  // limit is written.
  for (const UploadText& field : kUploadTexts) {
    const auto value = kept.texts.find(field.name);
    body += std::string("<p><label>") + Html(field.label) + "<br><input name=\"" + field.name + "\" value=\"" +
            Html(value == kept.texts.end() ? "" : value->second) + "\" size=\"60\"" +
            (field.maxCharacters ? " maxlength=\"" + std::to_string(field.maxCharacters) + "\"" : std::string()) +
            (field.required ? " required" : "") + "></label></p>";
  }
  // The box sends 1 when ticked and nothing when not, so its absence has to be read as a complete
  // report.
  body += std::string("<p><label><input type=\"checkbox\" name=\"") + kPartialField + "\" value=\"1\"" +
          (kept.partial ? " checked" : "") +
          "> a report cut short after a round line</label></p>"
          "<p><label>Upload token<br><input type=\"password\" name=\"" + kTokenField + "\" size=\"60\" required "
          "autocomplete=\"off\"></label></p><p><button>Upload</button></p></form>\n"
          "<p>The same as <code>rvarchive upload</code>; a token comes from <code>rvarchive token add NAME</code> on "
          "the server.</p>\n";
  return Page("Upload reports", body);
}

std::string UploadDone(const std::vector<Uploaded>& results) {
  std::string body = "<ul class=\"uploaded\">";
  // A report that was already stored is listed as well, with its existing number, so sending the
  // same file twice leads to the same result page and is no error.
  for (const Uploaded& r : results)
    body += "<li><a href=\"/results/" + std::to_string(r.id) + "\">#" + std::to_string(r.id) + "</a> " + Html(r.name) +
            (r.isNew ? "" : " (stored before, the same report)") + "</li>";
  body += "</ul>\n<p><a href=\"/upload\">Upload more</a></p>\n";
  return Page("Stored", body);
}

std::string Problem(const std::string& title, const std::string& message) {
  // Both arguments are plain text: the message is escaped here and the title in Page.
  return Page(title, "<p class=\"problem\">" + Html(message) + "</p>");
}

}  // namespace rvarchive::pages
