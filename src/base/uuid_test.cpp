#include "base/uuid.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

// Expected values were computed once with Python's uuid module:
//   uuid.uuid5(uuid.NAMESPACE_DNS, "python.org") and so on; names are UTF-8.
TEST(UuidV5, MatchesAnIndependentImplementation) {
  struct Case {
    Uuid ns;
    std::string name;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {kNamespaceDns, "python.org", "886313e1-3b8a-5372-9b90-0c9aee199e5d"},
      {kNamespaceDns, "www.example.com", "2ed6657d-e927-568b-95e1-2665a8aea6a2"},
      {kNamespaceUrl, "https://example.com/a?b=c", "c33ae727-a88e-54fd-83c1-eb80bc195938"},
      {kNamespaceOid, "1.2.3.4", "67448b45-6d15-536b-bef7-8a78c3d10ac6"},
      {kNamespaceX500, "cn=John Doe,o=Acme", "56427d5b-cb4e-5e1f-a034-040025b6d964"},
      {kNamespaceDns, "", "4ebd0208-8328-5d69-8c44-ec50939c0967"},
      {kNamespaceUrl, "caf\xC3\xA9 \xF0\x9F\x98\x80", "a1e38d3e-6caf-510b-952b-230066e93d47"},
      {*parse_uuid_canonical("12345678-9abc-def0-1234-56789abcdef0"), "custom",
       "e2fd24fd-b0f5-5e61-a59d-c1273c9a1c2e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Uuid id = uuid_v5(c.ns, c.name);
    EXPECT_EQ(to_string(id), c.expected);
    EXPECT_EQ(id.version(), 5);
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
  }
}

TEST(UuidV5, NamespaceConstantsHaveTheirPublishedText) {
  EXPECT_EQ(to_string(kNamespaceDns), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(to_string(kNamespaceUrl), "6ba7b811-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(to_string(kNamespaceOid), "6ba7b812-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(to_string(kNamespaceX500), "6ba7b814-9dad-11d1-80b4-00c04fd430c8");
}

TEST(UuidV4, HasVersionAndVariantBitsAndDiffers) {
  std::set<Uuid> seen;
  for (int i = 0; i < 200; ++i) {
    const Uuid id = uuid_v4();
    EXPECT_EQ(id.version(), 4);
    EXPECT_EQ(id.bytes[8] & 0xC0, 0x80) << "variant must be 10";
    const std::string text = to_string(id);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
    EXPECT_FALSE(id.is_nil());
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// Each thread has its own stream and a forked child reseeds: neither may
// repeat another's uuids.
TEST(UuidV4, ThreadsAndForkedChildrenNeverRepeat) {
  std::vector<std::vector<Uuid>> made(4);
  {
    std::vector<std::jthread> threads;
    for (auto& out : made) {
      threads.emplace_back([&out] {
        for (int i = 0; i < 5000; ++i) out.push_back(uuid_v4());
      });
    }
  }
  std::set<Uuid> seen;
  for (const auto& out : made) seen.insert(out.begin(), out.end());
  EXPECT_EQ(seen.size(), 4u * 5000u);

  (void)uuid_v4();  // the parent's stream is seeded and part used
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Uuid id = uuid_v4();
    const bool ok = write(fds[1], id.bytes.data(), 16) == 16;
    _exit(ok ? 0 : 1);
  }
  close(fds[1]);
  const Uuid mine = uuid_v4();
  Uuid theirs;
  EXPECT_EQ(read(fds[0], theirs.bytes.data(), 16), 16);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(theirs.version(), 4);
  EXPECT_NE(mine, theirs);
}

TEST(UuidText, CanonicalRoundTripAndCase) {
  const Uuid id = uuid_v4();
  EXPECT_EQ(parse_uuid_canonical(to_string(id)), id);
  const auto upper = parse_uuid_canonical("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
  ASSERT_TRUE(upper);
  EXPECT_EQ(*upper, kNamespaceDns);
  EXPECT_EQ(to_string(*upper), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");  // always lower case
  EXPECT_TRUE(Uuid{}.is_nil());
  EXPECT_EQ(to_string(Uuid{}), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidText, StrictParserRefusesOtherForms) {
  for (std::string_view bad : {
           "",
           "6ba7b810-9dad-11d1-80b4-00c04fd430c",    // one short
           "6ba7b810-9dad-11d1-80b4-00c04fd430c8 ",  // trailing byte
           " 6ba7b810-9dad-11d1-80b4-00c04fd430c8",
           "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
           "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
           "6ba7b8109dad11d180b400c04fd430c8",
           "6ba7b810-9dad-11d1-80b4_00c04fd430c8",  // wrong separator
           "6ba7b8109-dad-11d1-80b4-00c04fd430c8",  // hyphen misplaced
           "6ba7b810-9dad-11d1-80b4-00c04fd430cg",  // not hex
           "6ba7b810-9dad-11d1-80b4-00c04fd430c\xC3",
           "+ba7b810-9dad-11d1-80b4-00c04fd430c8",
       }) {
    EXPECT_FALSE(parse_uuid_canonical(bad)) << bad;
  }
}

TEST(UuidOrder, ComparesBytewise) {
  Uuid a, b;
  a.bytes[0] = 1;
  b.bytes[15] = 0xFF;
  EXPECT_LT(b, a);  // the first byte decides
  EXPECT_EQ(a, a);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace base
