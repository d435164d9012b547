#include "chart_target.h"

#include <string_view>

#include "system.h"

namespace rvreport {
namespace {

// Enough of a file's start to find its root element after an XML declaration and a comment.
constexpr std::size_t kHeadBytes = 4096;

// Whether the regular file at `path` is empty or an SVG document: its first element, within its
// first bytes, is <svg (after a byte-order mark, blanks, an XML declaration or comments).
bool EmptyOrSvg(const std::string& path) {
  const int descriptor = OpenForReading(path);
  if (descriptor < 0) return false;
  std::string head(kHeadBytes, '\0');
  std::size_t size = 0;
  bool ended = false;
  while (size < head.size()) {
    const long long got = ReadSomeBytes(descriptor, head.data() + size, head.size() - size);
    if (got <= 0) {
      ended = got == 0;
      break;
    }
    size += static_cast<std::size_t>(got);
  }
  CloseDescriptor(descriptor);
  std::string_view text(head.data(), size);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return ended;  // nothing but blanks: nothing to lose
  text.remove_prefix(first);
  return text.starts_with("<") && text.find("<svg") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> ChartTargetProblem(const std::string& path, const std::vector<std::string>& inputs,
                                              bool force) {
  const std::optional<FileIdentity> target = IdentityOf(path);
  if (!target) return std::nullopt;  // a new file
  for (const std::string& input : inputs) {
    const std::optional<FileIdentity> read = input == "-" ? StandardInputIdentity() : IdentityOf(input);
    if (read && *read == *target) return std::string("--svg would write over a report it reads");
  }
  if (!force && target->regular && !EmptyOrSvg(path))
    return std::string("--svg would write over a file that is not an SVG chart; --force writes over it");
  return std::nullopt;
}

}  // namespace rvreport
