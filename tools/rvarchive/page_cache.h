// Read pages kept as they were made, by their request's target and the archive's generation: a
// page is made once a generation however many ask for it at once, within a bound of pages and bytes.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "http.h"

namespace rvarchive {

// The pages kept at most, and their bytes (the largest pages, a matrix or an API page of 1000 rows,
// are some hundreds of kilobytes); past either the page read least recently goes first.
inline constexpr std::size_t kCachedPages = 512;
inline constexpr std::size_t kCachedPageBytes = std::size_t{64} << 20;  // 64 MiB

class PageCache {
 public:
  using Make = std::function<void(http::Response&)>;
  explicit PageCache(std::size_t maxPages = kCachedPages, std::size_t maxBytes = kCachedPageBytes)
      : maxPages_(maxPages), maxBytes_(maxBytes) {}

  // The answer for `key` at `generation`: the one kept; else the one another caller is making,
  // waited for; else made here by `make` and kept. A newer generation than any seen drops every
  // page kept; an answer asked at an older one is made and not kept. A throw from `make` reaches
  // each caller that waited for it, and nothing is kept. Answers with a stream, a problem or a
  // status of 500 or more are not kept.
  std::shared_ptr<const http::Response> Answer(const std::string& key, long long generation, const Make& make);

  [[nodiscard]] std::size_t Pages() const;
  [[nodiscard]] std::size_t Bytes() const;

 private:
  using Answered = std::shared_ptr<const http::Response>;
  struct Kept {
    Answered answer;
    std::size_t bytes = 0;
    std::list<std::string>::iterator place;  // in recent_
  };
  void Keep(const std::string& key, Answered answer);

  const std::size_t maxPages_, maxBytes_;
  mutable std::mutex mutex_;
  long long generation_ = -1;
  std::unordered_map<std::string, Kept> kept_;
  std::list<std::string> recent_;  // the keys kept, the one read last first
  std::size_t bytes_ = 0;
  std::unordered_map<std::string, std::shared_future<Answered>> making_;  // at generation_
};

}  // namespace rvarchive
