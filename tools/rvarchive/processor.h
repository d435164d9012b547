// Processors: how a result's processor is read (/proc/cpuinfo, --processor's text, a result set's
// record), and the one rule that gives it its identity, so that the same chip is one processor on
// every page, in every list and in every command, whichever way its results came in.
#pragma once

#include <optional>
#include <string>

#include "store.h"

namespace rvarchive {

// A processor as stored: every text trimmed, runs of spaces in the name made one (kernels and
// firmware pad the brand text), and a name that older result sets wrote with its numbers after it
// ("AMD EPYC (family 25 model 1 stepping 1)") given back its brand text alone.
[[nodiscard]] Processor Identified(Processor processor);

// Whether vendor, family, model and stepping are all known: the chip itself is named.
[[nodiscard]] bool FullyKnown(const Processor& processor);

// The processor's identity: "AuthenticAMD-family25-model1-stepping1" where vendor, family, model
// and stepping are known (the name a benchmark result set's folder has), else the brand text
// alone, else empty (not recorded). Microcode is not part of it: an update does not change the chip.
[[nodiscard]] std::string ProcessorKey(const Processor& processor);

// How pages and commands name a processor: "AMD EPYC (family 25 model 1 stepping 1)" where the
// chip is known, so that two chips sharing a brand text read apart; the brand text alone otherwise.
[[nodiscard]] std::string ProcessorLabel(const Processor& processor);

// The first processor of a /proc/cpuinfo text, as bench/ reads it; none known of a text without
// vendor_id or model name (a processor that is not x86).
[[nodiscard]] Processor ProcessorFromCpuinfo(const std::string& cpuinfo);

// --processor's text: "key=value; key=value ..." with the keys vendor, family, model, stepping,
// microcode, name (family, model and stepping decimal); a text without "=" is the name alone.
// Empty and `problem` set when it does not read.
[[nodiscard]] std::optional<Processor> ProcessorFromText(const std::string& text, std::string& problem);
// The same form, as --processor takes it back.
[[nodiscard]] std::string ProcessorText(const Processor& processor);

// The processor a result set's folder is named for ("AuthenticAMD-family26-model2-stepping1"),
// its name unknown; none for a folder of another name.
[[nodiscard]] std::optional<Processor> ProcessorFromSetName(const std::string& folderName);

}  // namespace rvarchive
