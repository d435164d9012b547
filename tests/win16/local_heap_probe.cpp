// A task that looks at its local heap: the heap's offset that InitTask writes at DS:0006 (0 when it
// built none) and its free bytes, then an EDIT control of the task's instance given a text, asked
// for its text's local handle (EM_GETHANDLE), that handle's size, and the heap's free bytes after.
// And at the stack its compiled code runs on: whether SS has the big bit, and is not DS.
#include "probe.h"

namespace {

constexpr std::uint32_t kPopup = 0x80000000;
constexpr std::uint32_t kEditMultiLine = 0x0004;
constexpr std::uint16_t kEditGetHandle = 0x040D;
constexpr unsigned kTextLength = 3000;
char text[kTextLength + 1];

std::uint16_t LocalHeapOffset() {
  std::uint16_t offset = 0;
  asm volatile("movw %%ds:6, %0" : "=r"(offset));
  return offset;
}

// Whether the stack segment is big (the B bit, 22, of its access rights).
std::uint16_t StackIsBig() {
  std::uint32_t rights = 0;
  asm volatile("movw %%ss, %%ax\n\tlarl %%eax, %0" : "=r"(rights) : : "eax");
  return (rights >> 22) & 1;
}

std::uint16_t StackIsNotData() {
  std::uint16_t stack = 0, data = 0;
  asm volatile("movw %%ss, %0\n\tmovw %%ds, %1" : "=r"(stack), "=r"(data));
  return stack != data ? 1 : 0;
}

}  // namespace

extern "C" int main() {
  probe::Findings findings;
  findings.Add("ss_big", StackIsBig());
  findings.Add("ss_alias", StackIsNotData());
  const std::uint16_t heap = LocalHeapOffset();
  findings.Add("heap", heap);
  if (heap != 0) {
    findings.Add("free", ProbeLocalCountFree());
    for (unsigned i = 0; i < kTextLength; ++i) text[i] = static_cast<char>('a' + i % 26);
    const std::uint16_t edit = ProbeCreateWindow("EDIT", "", kPopup | kEditMultiLine, 0, 0, 100, 100, 0, 0,
                                                 Win16Instance, 0);
    findings.Add("edit", edit);
    ProbeSetWindowText(edit, text);
    const auto handle = static_cast<std::uint16_t>(ProbeSendMessage(edit, kEditGetHandle, 0, 0));
    findings.Add("handle", handle);
    findings.Add("size", handle != 0 ? ProbeLocalSize(handle) : 0);
    findings.Add("free_after", ProbeLocalCountFree());
  }
  findings.Show();
  return 0;
}
