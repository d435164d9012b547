// The archive's HTML pages: every stored text escaped, no script needed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store.h"
#include "processor_views.h"
#include "views.h"

namespace rvarchive::pages {

// Text for HTML, in an element or an attribute's quotes.
[[nodiscard]] std::string Html(const std::string& text);
// Text for a URL's query, every byte but letters, digits and -_.~ written %XX.
[[nodiscard]] std::string Query(const std::string& text);

// Which page of a list is shown: the rows a page, and the cursors (CursorText) of the pages before
// and after it, empty where there is none.
struct Paging {
  long long rows = 0;
  std::string previous, next;
};

// The list: one page of the results, filtered and sorted as `filter` says, of the `matching` ones.
[[nodiscard]] std::string List(const std::vector<Result>& results, const Filter& filter, const Paging& paging,
                               const std::vector<std::string>& programs, const std::vector<ProcessorCount>& processors,
                               long long matching);
// One result: its fields, a chart of each run's rounds, and the raw report.
[[nodiscard]] std::string ResultPage(const Result& result, const std::string& raw);
[[nodiscard]] std::string ComparePage(const Result& a, const Result& b, const ComparisonView& view);
// One program's results across machines.
[[nodiscard]] std::string Distribution(const DistributionQuery& query, const std::vector<std::string>& programs,
                                       const MediansByMachine& byMachine);
// The upload form: report files, the fields that go with them, and the token, posted as
// multipart/form-data to /upload; `kept` holds the text fields as sent before, `problem` why that
// was refused.
struct UploadFields {
  std::map<std::string, std::string> texts;  // by field name (kUploadTexts)
  bool partial = false;
};
[[nodiscard]] std::string UploadForm(const UploadFields& kept, const std::string& problem);
// What an upload stored: each report's result, or the one stored before with the same bytes.
struct Uploaded {
  long long id = 0;
  std::string name;
  bool isNew = false;
};
[[nodiscard]] std::string UploadDone(const std::vector<Uploaded>& results);
// Every program's median round on one processor and its ratio to rvtext32 with rvreport's
// interval, with links to compare it with each of `processors`.
[[nodiscard]] std::string ProcessorPage(const ProcessorCount& processor, const ProcessorTable& table,
                                        const std::vector<ProcessorCount>& processors);
// The processors a name given alone is the brand text of, to choose from.
[[nodiscard]] std::string ProcessorChoice(const std::vector<ProcessorCount>& processors);
// Programs by processors, each cell the ratio to rvtext32 on that processor with its interval, or
// with `baseline` the ratio to the same program on that processor; `columns` the page's, `page`
// and `pages` which of the pages of columns it is, `processors` every one (the baseline's choice).
struct MatrixColumn {
  ProcessorCount processor;
  ProcessorTable table;  // with a baseline processor, each cell against that processor's (AgainstProcessor)
};
[[nodiscard]] std::string MatrixPage(const std::vector<MatrixColumn>& columns, long long page, long long pages,
                                     const std::vector<ProcessorCount>& processors,
                                     const std::optional<ProcessorCount>& baseline);
// Two processors side by side, each program both ran.
[[nodiscard]] std::string ProcessorsComparePage(const ProcessorCount& first, const ProcessorCount& second,
                                                const std::vector<ProcessorPair>& pairs);
[[nodiscard]] std::string Problem(const std::string& title, const std::string& message);

}  // namespace rvarchive::pages
