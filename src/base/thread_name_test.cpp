#include "base/thread_name.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace base {
namespace {

TEST(ThreadName, CutsTo15BytesOnACharacterBoundary) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mql-first-launch", "mql-first-launc"},
      {"short", "short"},
      {"exactly-15-byte", "exactly-15-byte"},
      {"", ""},
      // A character ending at byte 15 stays; one straddling it goes whole.
      {"mql-render-ab\xC3\xA9z", "mql-render-ab\xC3\xA9"},
      {"mql-render-abc\xC3\xA9", "mql-render-abc"},
      {"mql-render-a\xC3\xA9z", "mql-render-a\xC3\xA9z"},
      {"mql-\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80",
       "mql-\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {std::string("ab\0cd", 5), "ab"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cut_thread_name(in), out) << in;
}

TEST(ThreadName, NamesTheCallingThread) {
  std::string seen;
  std::thread t([&] {
    set_thread_name("mql-first-launch");
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
  });
  t.join();
  EXPECT_EQ(seen, "mql-first-launc");
}

}  // namespace
}  // namespace base
