// The server's page cache: a page made once a generation however many ask at once, a newer
// generation making it again, failures kept by no one, and the bounds of pages and bytes.
#include "page_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rvarchive {
namespace {

// A maker of a page whose body is `body`, counting how often it is called.
struct Maker {
  std::string body;
  std::atomic<int> calls{0};
  PageCache::Make Make() {
    return [this](http::Response& page) {
      ++calls;
      page.body = body;
    };
  }
};

TEST(PageCache, ManyFirstReadersAtOnceMakeThePageOnce) {
  PageCache cache;
  std::atomic<int> calls{0};
  const PageCache::Make slow = [&](http::Response& page) {
    ++calls;
    // Long enough that the other readers ask while it is being made.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    page.body = "matrix";
  };
  constexpr int kReaders = 16;
  std::vector<std::string> bodies(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&, i] { bodies[static_cast<std::size_t>(i)] = cache.Answer("/matrix", 1, slow)->body; });
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(calls, 1);
  for (const std::string& body : bodies) EXPECT_EQ(body, "matrix");
}

TEST(PageCache, APageIsMadeAgainAtANewerGenerationAndAnOlderOneIsNotKept) {
  PageCache cache;
  Maker list{"list"};
  cache.Answer("/", 1, list.Make());
  cache.Answer("/", 1, list.Make());
  EXPECT_EQ(list.calls, 1);
  cache.Answer("/", 2, list.Make());
  EXPECT_EQ(list.calls, 2);
  // A reader that read the generation before the change made since: its page is not kept.
  cache.Answer("/?sort=median", 1, list.Make());
  cache.Answer("/?sort=median", 1, list.Make());
  EXPECT_EQ(list.calls, 4);
  cache.Answer("/", 2, list.Make());
  EXPECT_EQ(list.calls, 4);
}

TEST(PageCache, AFailureReachesItsCallerAndNothingIsKept) {
  PageCache cache;
  int calls = 0;
  const PageCache::Make failing = [&](http::Response&) {
    ++calls;
    throw std::runtime_error("the database is not reachable");
  };
  EXPECT_THROW(cache.Answer("/matrix", 1, failing), std::runtime_error);
  EXPECT_THROW(cache.Answer("/matrix", 1, failing), std::runtime_error);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(cache.Pages(), 0u);
}

TEST(PageCache, AnswersThatAreNotPagesAreNotKept) {
  struct Case {
    const char* what;
    PageCache::Make make;
  };
  const Case cases[] = {
      {"a failure answered", [](http::Response& r) { r.status = 500; }},
      {"a problem for the log", [](http::Response& r) { r.problem = "no such table"; }},
      {"a stream", [](http::Response& r) { r.stream = [] { return std::string(); }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageCache cache;
    cache.Answer("/", 1, c.make);
    EXPECT_EQ(cache.Pages(), 0u);
  }
}

TEST(PageCache, KeepsWithinItsBoundsTheLeastRecentlyReadGoingFirst) {
  struct Case {
    const char* what;
    std::size_t maxPages, maxBytes;
  };
  // Pages of 100 bytes of body under keys of 2: three fit either bound.
  const Case cases[] = {{"by pages", 3, 1 << 20}, {"by bytes", 100, 3 * 102}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageCache cache(c.maxPages, c.maxBytes);
    Maker a{std::string(100, 'a')}, b{std::string(100, 'b')}, d{std::string(100, 'd')}, e{std::string(100, 'e')};
    cache.Answer("/a", 1, a.Make());
    cache.Answer("/b", 1, b.Make());
    cache.Answer("/d", 1, d.Make());
    cache.Answer("/a", 1, a.Make());  // read again: /b is now the least recent
    cache.Answer("/e", 1, e.Make());
    EXPECT_EQ(cache.Pages(), 3u);
    EXPECT_LE(cache.Bytes(), c.maxBytes);
    cache.Answer("/a", 1, a.Make());
    cache.Answer("/d", 1, d.Make());
    cache.Answer("/e", 1, e.Make());
    EXPECT_EQ(a.calls + d.calls + e.calls, 3);
    cache.Answer("/b", 1, b.Make());
    EXPECT_EQ(b.calls, 2);
  }
}

}  // namespace
}  // namespace rvarchive
