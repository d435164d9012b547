// The whole archive as one answer: CSV or JSON, read and written a chunk at a time.
#pragma once

#include <string>

#include "store.h"

namespace rvarchive {

// Every result, CSV a row a result or a JSON array with every run's rounds, read a piece of some
// 64 KiB at a time so that no more than a piece is held whatever the archive's size: each Next
// gives the next piece's text (the first with the CSV head, or "["), and an empty text once all
// is given.
class Export {
 public:
  enum class Format { Csv, Json };
  explicit Export(Format format) : format_(format) {}
  [[nodiscard]] std::string Next(Store& store);

 private:
  void Append(Store& store, const Result& result, std::string& text);

  Format format_;
  long long given_ = 0;   // results given so far, in the order of their ids
  long long lastId_ = 0;  // the last one's: the next piece is the results after it
  bool started_ = false, finished_ = false;
};

}  // namespace rvarchive
