// What a result says of its machine: the processor read from /proc/cpuinfo texts and from
// --processor's form, the one identity each chip is given, the system's text, and the fold the machine filter compares by.
#include <gtest/gtest.h>

#include <string>

#include "archive.h"
#include "machine.h"
#include "processor.h"
#include "store.h"

namespace rvarchive {
namespace {

// A processor block as the kernel writes it (tabs before the colon), the fields a test names.
std::string Block(const std::string& lines) {
  return "processor\t: 0\n" + lines + "cpu MHz\t\t: 3200.000\ncache size\t: 12288 KB\nflags\t\t: fpu vme sse2\n\n";
}

struct CpuinfoCase {
  const char* what;
  std::string text;
  Processor expected;
};

TEST(ProcessorFromCpuinfo, ReadsTheFirstProcessorsFields) {
  const CpuinfoCase cases[] = {
      {"Intel desktop, two processors: the first one's",
       Block("vendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\nmodel name\t: Intel(R) Core(TM) i7-8700 CPU @ "
             "3.20GHz\nstepping\t: 10\nmicrocode\t: 0xf4\n") +
           Block("vendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\nmodel name\t: other\nstepping\t: 11\n"
                 "microcode\t: 0xf6\n"),
       {"GenuineIntel", 6, 158, 10, "0xf4", "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"}},
      {"AMD Zen 5",
       Block("vendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 68\nmodel name\t: AMD Ryzen 9 9950X 16-Core "
             "Processor\nstepping\t: 0\nmicrocode\t: 0xb404023\n"),
       {"AuthenticAMD", 26, 68, 0, "0xb404023", "AMD Ryzen 9 9950X 16-Core Processor"}},
      {"a hypervisor's guest: no microcode line",
       Block("vendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\nmodel name\t: Intel Xeon Processor "
             "(Cascadelake)\nstepping\t: 7\nhypervisor vendor\t: KVM\n"),
       {"GenuineIntel", 6, 85, 7, "", "Intel Xeon Processor (Cascadelake)"}},
      {"blank lines before the first block, CRLF line ends",
       "\n\nprocessor : 0\r\nvendor_id : AuthenticAMD\r\ncpu family : 25\r\nmodel : 1\r\nmodel name : AMD EPYC\r\n"
       "stepping : 1\r\nmicrocode : 0x1000065\r\n",
       {"AuthenticAMD", 25, 1, 1, "0x1000065", "AMD EPYC"}},
      {"a family that is not a number is not known",
       Block("vendor_id\t: CentaurHauls\ncpu family\t: six\nmodel\t\t: 9\nmodel name\t: VIA Nehemiah\n"),
       {"CentaurHauls", std::nullopt, 9, std::nullopt, "", "VIA Nehemiah"}},
      {"an ARM processor: none of these fields",
       "processor\t: 0\nBogoMIPS\t: 48.00\nFeatures\t: fp asimd\nCPU implementer\t: 0x41\nCPU part\t: 0xd08\n\n", {}},
      {"no text", "", {}},
  };
  for (const CpuinfoCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Processor read = ProcessorFromCpuinfo(c.text);
    EXPECT_EQ(read.vendor, c.expected.vendor);
    EXPECT_EQ(read.family, c.expected.family);
    EXPECT_EQ(read.model, c.expected.model);
    EXPECT_EQ(read.stepping, c.expected.stepping);
    EXPECT_EQ(read.microcode, c.expected.microcode);
    EXPECT_EQ(read.name, c.expected.name);
    EXPECT_EQ(read.Known(), c.expected.Known());
    // What is read is what --processor takes back.
    std::string problem;
    EXPECT_EQ(ProcessorFromText(ProcessorText(read), problem), read) << problem;
  }
}

TEST(ProcessorFromText, TakesKeysOrANameAndRefusesWhatItCannotRead) {
  std::string problem;
  EXPECT_EQ(ProcessorFromText("Intel 486DX2-66", problem), (Processor{"", {}, {}, {}, "", "Intel 486DX2-66"}));
  EXPECT_EQ(ProcessorFromText(" vendor=AuthenticAMD; family=25 ;model=33;stepping=0; microcode=0xa201016;"
                              "name=AMD Ryzen 9 5950X 16-Core Processor;",
                              problem),
            (Processor{"AuthenticAMD", 25, 33, 0, "0xa201016", "AMD Ryzen 9 5950X 16-Core Processor"}));
  const std::pair<const char*, const char*> refused[] = {
      {"family=6; modle=158", "unknown key \"modle\""},
      {"family=0x19", "family is a decimal number"},
      {"stepping=", "stepping is a decimal number"},
      {"family=6; GenuineIntel", "\"GenuineIntel\" is not key=value"},
  };
  for (const auto& [text, words] : refused) {
    SCOPED_TRACE(text);
    problem.clear();
    EXPECT_FALSE(ProcessorFromText(text, problem));
    EXPECT_NE(problem.find(words), std::string::npos) << problem;
  }
}

TEST(ProcessorKey, OneIdentityAChipWhateverTheNameItCameWith) {
  struct Case {
    const char* what;
    Processor given;
    const char* key;
    const char* label;
  };
  const Processor epyc25{"AuthenticAMD", 25, 1, 1, "0x1000065", "AMD EPYC"};
  Processor suffixed = epyc25, padded = epyc25, otherMicrocode = epyc25, family26 = epyc25, nameOnly, noStepping = epyc25;
  suffixed.name = "AMD EPYC (family 25 model 1 stepping 1)";
  padded.name = "  AMD   EPYC\t";
  otherMicrocode.microcode = "0x1000070";
  family26.family = 26;
  family26.model = 2;
  nameOnly.name = "AMD EPYC";
  noStepping.stepping.reset();
  const Case cases[] = {
      {"cpuinfo's fields", epyc25, "AuthenticAMD-family25-model1-stepping1", "AMD EPYC (family 25 model 1 stepping 1)"},
      {"the name add-results once wrote", suffixed, "AuthenticAMD-family25-model1-stepping1",
       "AMD EPYC (family 25 model 1 stepping 1)"},
      {"a brand text padded with spaces", padded, "AuthenticAMD-family25-model1-stepping1",
       "AMD EPYC (family 25 model 1 stepping 1)"},
      {"a microcode update: the same chip", otherMicrocode, "AuthenticAMD-family25-model1-stepping1",
       "AMD EPYC (family 25 model 1 stepping 1)"},
      {"another family of the same brand text", family26, "AuthenticAMD-family26-model2-stepping1",
       "AMD EPYC (family 26 model 2 stepping 1)"},
      {"the brand text alone", nameOnly, "AMD EPYC", "AMD EPYC"},
      {"numbers part known: the brand text", noStepping, "AMD EPYC", "AMD EPYC"},
      {"nothing recorded", Processor{}, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProcessorKey(c.given), c.key) << c.what;
    EXPECT_EQ(ProcessorLabel(c.given), c.label) << c.what;
  }
  // A name with other numbers after it is not the chip's: it is kept as it is.
  Processor other = epyc25;
  other.name = "AMD EPYC (family 26 model 2 stepping 1)";
  EXPECT_EQ(Identified(other).name, other.name);
}

TEST(ProcessorFromSetName, ReadsTheFolderBenchRunWritesASessionInto) {
  const std::optional<Processor> cpu = ProcessorFromSetName("AuthenticAMD-family26-model2-stepping1");
  ASSERT_TRUE(cpu);
  EXPECT_EQ(ProcessorKey(*cpu), "AuthenticAMD-family26-model2-stepping1");
  for (const char* other : {"host", "AuthenticAMD-family26-model2", "AuthenticAMD-familyX-model2-stepping1", ""})
    EXPECT_FALSE(ProcessorFromSetName(other)) << other;
}

TEST(SystemText, NamesTheKernelAndTheDistribution) {
  EXPECT_EQ(SystemText("Linux", "6.1.0-28-amd64", "x86_64",
                       "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
            "Linux 6.1.0-28-amd64 x86_64, Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(SystemText("Linux", "6.6.1", "aarch64", ""), "Linux 6.6.1 aarch64");
}

TEST(Folded, TheSameTextForEveryCaseAndComposition) {
  const std::pair<const char*, const char*> same[] = {
      {"ÉBÈNE", "ébène"},
      {"e\u0301be\u0300ne", "ébène"},  // decomposed accents
      {"STRASSE", "straße"},
      {"PENTIUM 90 (100%)", "pentium 90 (100%)"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},
  };
  for (const auto& [a, b] : same) EXPECT_EQ(Folded(a), Folded(b)) << a << " / " << b;
  EXPECT_NE(Folded("ebene"), Folded("ébène"));
  EXPECT_EQ(Folded(std::string("caf\xE9", 4)), "caf\uFFFD");  // a byte that is not UTF-8
}

}  // namespace
}  // namespace rvarchive
