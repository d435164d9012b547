/*
 * Keeps finished responses by key for one generation at a time and lets simultaneous askers of a
 * key share one making. Answer decides under the mutex whether a page is kept, in the making or
 * missing, and runs make with the mutex released. Keep stores and evicts, and expects its caller
 * to hold the mutex. kept_, recent_ and bytes_ change together, so bytes_ stays the sum of the
 * kept sizes.
 */
#include "page_cache.h"

namespace rvarchive {
namespace {

bool Keepable(const http::Response& answer) {
  return !answer.stream && answer.problem.empty() && answer.status < 500;
}

std::size_t BytesOf(const std::string& key, const http::Response& answer) {
  std::size_t bytes = key.size() + answer.body.size() + answer.contentType.size();
  for (const auto& [name, value] : answer.headers) bytes += name.size() + value.size();
  return bytes;
}

}  // namespace

std::shared_ptr<const http::Response> PageCache::Answer(const std::string& key, long long generation,
                                                        const Make& make) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (generation > generation_) {
    kept_.clear();
    recent_.clear();
    bytes_ = 0;
    making_.clear();  // each maker of an older generation still answers those that wait for it
    generation_ = generation;
  }
  if (generation < generation_) {
    // Askers of an older generation share nothing: each makes its own answer.
    lock.unlock();
    auto made = std::make_shared<http::Response>();
    make(*made);
    return made;
  }
  if (const auto found = kept_.find(key); found != kept_.end()) {
    // Splicing moves the node without invalidating iterators, so place stays right.
    recent_.splice(recent_.begin(), recent_, found->second.place);
    return found->second.answer;
  }
  if (const auto making = making_.find(key); making != making_.end()) {
    const std::shared_future<Answered> coming = making->second;
    lock.unlock();
    return coming.get();  // rethrows the maker's failure
  }
  std::promise<Answered> promise;
  making_.emplace(key, promise.get_future().share());
  lock.unlock();
  auto made = std::make_shared<http::Response>();
  try {
    make(*made);
  } catch (...) {
    promise.set_exception(std::current_exception());
    lock.lock();
    if (generation_ == generation) making_.erase(key);
    throw;
  }
  // Waiters are released before the entry goes; a caller arriving in between still finds the
  // finished future in making_.
  promise.set_value(made);
  lock.lock();
  // Within one generation a key has one maker at a time: the entry is this one's.
  if (generation_ == generation) {
    making_.erase(key);
    if (Keepable(*made)) Keep(key, made);
  }
  return made;
}

void PageCache::Keep(const std::string& key, Answered answer) {
  const std::size_t bytes = BytesOf(key, *answer);
  if (bytes > maxBytes_ || maxPages_ == 0 || kept_.count(key) != 0) return;
  recent_.push_front(key);
  kept_[key] = {std::move(answer), bytes, recent_.begin()};
  bytes_ += bytes;
  // The new page fits both bounds by itself, so eviction stops before reaching it at the front.
  while (kept_.size() > maxPages_ || bytes_ > maxBytes_) {
    const auto last = kept_.find(recent_.back());
    bytes_ -= last->second.bytes;
    kept_.erase(last);
    recent_.pop_back();
  }
}

std::size_t PageCache::Pages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_.size();
}

std::size_t PageCache::Bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_;
}

}  // namespace rvarchive
