// A run-time error: the report in a system-modal message box with the stop icon, no owner window and
// the system's default caption, then the end of the task with the error number as its exit code.
// The address is the failed check's logical segment (1, the code segment) and its offset there.
#include "io_result.h"
#include "win16.h"

namespace rv::rt {
namespace {

constexpr std::uint16_t kIconStop = 0x0010;
constexpr std::uint16_t kSystemModal = 0x1000;
constexpr std::uint16_t kCodeSegment = 1;

}  // namespace

SegmentOffset CodeAddress(const void* address) {
  return {kCodeSegment, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(address))};
}

void StopWithRunError(std::uint16_t code, const void* address) {
  const ShortString report = RunErrorReportAt(code, address);
  char text[ShortString::kCapacity + 1];
  for (std::uint8_t i = 0; i < report.size(); ++i) text[i] = report[i];
  text[report.size()] = '\0';
  MessageBox16(0, text, nullptr, kIconStop | kSystemModal);
  EndTask(code);
}

}  // namespace rv::rt
