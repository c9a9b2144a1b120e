// The site index: exact membership against a plain set, tail splits at
// every position of a shared suffix, readers during writes.
#include "service/site_index.h"

#include <atomic>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace kestrel::service {
namespace {

std::string RandomName(std::mt19937& rng) {
  static const char* tlds[] = {"com", "ru", "net", "org", "example"};
  std::string label;
  int len = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < len; ++i) label += static_cast<char>("abcde-1."[rng() % 8]);
  return label + "." + tlds[rng() % 5];
}

TEST(SiteIndexTest, ExactMembershipAgainstAPlainSet) {
  SiteIndex index;
  std::set<std::pair<std::string, int>> truth;
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    std::string name = RandomName(rng);
    int c = static_cast<int>(rng() % 4) * 13;  // 0, 13, 26, 39
    index.Add(name, c);
    truth.insert({name, c});
  }
  // Every name entered, every other name (longer, shorter, neighbours) not.
  std::mt19937 probe(7);
  int checked = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string name = RandomName(probe);
    if (i % 3 == 1) name = "x" + name;
    if (i % 3 == 2 && name.size() > 1) name = name.substr(1);
    for (int c : {0, 13, 26, 39, 5}) {
      ASSERT_EQ(index.Contains(name, c), truth.count({name, c}) == 1) << name << " " << c;
      ++checked;
    }
  }
  for (const auto& [name, c] : truth) ASSERT_TRUE(index.Contains(name, c)) << name;
  // One walk for all indexes gives the same answers as one per index.
  std::mt19937 again(7);
  for (int i = 0; i < 20000; ++i) {
    std::string name = RandomName(again);
    uint64_t expected = 0;
    for (int c = 0; c < kIndexedCategories; ++c) {
      if (index.Contains(name, c)) expected |= uint64_t{1} << c;
    }
    ASSERT_EQ(index.Membership(name), expected) << name;
  }
  EXPECT_GT(checked, 0);
}

TEST(SiteIndexTest, TailsSplitAtEveryPositionOfASharedSuffix) {
  const std::string base = "abcdefgh.test";
  for (size_t k = 0; k <= base.size(); ++k) {
    SCOPED_TRACE(k);
    SiteIndex index;
    index.Add(base, 1);
    // A second name sharing the last k characters, then different.
    std::string other = "zz" + base.substr(base.size() - k);
    index.Add(other, 2);
    EXPECT_TRUE(index.Contains(base, 1));
    EXPECT_FALSE(index.Contains(base, 2));
    EXPECT_TRUE(index.Contains(other, 2));
    EXPECT_FALSE(index.Contains(other, 1));
    // The shared suffix itself is a name of neither, unless entered.
    std::string suffix = base.substr(base.size() - k);
    if (!suffix.empty() && suffix != base) {
      EXPECT_FALSE(index.Contains(suffix, 1));
      index.Add(suffix, 3);
      EXPECT_TRUE(index.Contains(suffix, 3));
      EXPECT_TRUE(index.Contains(base, 1)) << "still there after the split";
    }
  }
}

TEST(SiteIndexTest, NormalisationAndBounds) {
  char a[] = "WWW.Example.COM";
  EXPECT_EQ(SiteIndex::Normalise(a, sizeof a - 1), 11u);
  EXPECT_STREQ(a, "example.com");
  char b[] = "www.localhost";  // one dot: kept
  EXPECT_EQ(SiteIndex::Normalise(b, sizeof b - 1), 13u);
  SiteIndex index;
  index.Add("site.test", 45);
  EXPECT_FALSE(index.Contains("site.test", 45)) << "indexes from 40 on are never found";
  // A character of code 0 met as a step ends the insertion there.
  index.Add("b.test", 1);
  index.Add("a_b.test", 1);
  EXPECT_FALSE(index.Contains("a_b.test", 1));
  EXPECT_TRUE(index.Contains("b.test", 1));
  EXPECT_FALSE(index.Contains("", 1));
  index.Add("Mixed.Test", 2);
  EXPECT_TRUE(index.Contains("mixed.test", 2));
}

TEST(SiteIndexTest, ReadersWhileAWriterAdds) {
  SiteIndex index;
  std::vector<std::string> names;
  std::mt19937 rng(3);
  for (int i = 0; i < 20000; ++i) names.push_back(RandomName(rng) + std::to_string(i));
  for (int i = 0; i < 1000; ++i) index.Add(names[static_cast<size_t>(i)], 1);
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    for (size_t i = 1000; i < names.size(); ++i) index.Add(names[i], 1 + static_cast<int>(i % 2));
    done = true;
  });
  std::thread reader([&] {
    while (!done) {
      // Names entered before the writer started are always found.
      for (int i = 0; i < 1000; i += 7) {
        if (!index.Contains(names[static_cast<size_t>(i)], 1)) wrong++;
      }
    }
  });
  writer.join();
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  for (size_t i = 1000; i < names.size(); ++i) {
    ASSERT_TRUE(index.Contains(names[i], 1 + static_cast<int>(i % 2)));
  }
}

}  // namespace
}  // namespace kestrel::service
