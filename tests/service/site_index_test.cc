// The site index: exact membership against a plain set, tail splits at
// every position of a shared suffix, readers during writes.
#include "service/sites/site_index.h"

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

// How the names get in: one at a time, all at once, or at once and then
// more one at a time (a loaded index learning new sites).
enum class Fill { kOneByOne, kBatch, kBatchThenOneByOne };

void FillIndex(SiteIndex* index, const std::vector<std::pair<std::string, int>>& names, Fill fill) {
  size_t batched = fill == Fill::kOneByOne ? 0
                   : fill == Fill::kBatch  ? names.size()
                                           : names.size() / 2;
  SiteBatch batch;
  for (size_t i = 0; i < batched; ++i) batch.Add(names[i].first, names[i].second);
  index->AddAll(batch);
  for (size_t i = batched; i < names.size(); ++i) index->Add(names[i].first, names[i].second);
}

class SiteIndexFillTest : public ::testing::TestWithParam<Fill> {};

TEST_P(SiteIndexFillTest, ExactMembershipAgainstAPlainSet) {
  std::set<std::pair<std::string, int>> truth;
  std::vector<std::pair<std::string, int>> names;
  std::mt19937 rng(42);
  for (int i = 0; i < 20000; ++i) {
    std::string name = RandomName(rng);
    int c = static_cast<int>(rng() % 4) * 13;  // 0, 13, 26, 39
    names.push_back({name, c});
    truth.insert({name, c});
  }
  SiteIndex index;
  FillIndex(&index, names, GetParam());
  // Every name entered, every other name (longer, shorter, neighbours) not.
  std::mt19937 probe(7);
  for (int i = 0; i < 60000; ++i) {
    std::string name = RandomName(probe);
    if (i % 3 == 1) name = "x" + name;
    if (i % 3 == 2 && name.size() > 1) name = name.substr(1);
    for (int c : {0, 13, 26, 39, 5}) {
      ASSERT_EQ(index.Contains(name, c), truth.count({name, c}) == 1) << name << " " << c;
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
}

// Names with characters outside the code set, duplicates across indexes,
// names that are suffixes of others, upper case and indexes out of range.
TEST_P(SiteIndexFillTest, AwkwardNames) {
  std::vector<std::pair<std::string, int>> names = {{"a_b.test", 1},
                                                    {"b.test", 1},
                                                    {"x.b.test", 2},
                                                    {"b.test", 2},
                                                    {"Up.Case.TEST", 3},
                                                    {"c@d.test", 4},
                                                    {"site.test", 45},
                                                    {"a", 5},
                                                    {"ab", 5},
                                                    {"dup.example", 6},
                                                    {"dup.example", 6},
                                                    {"", 7},
                                                    {"tail-only.example.org", 8},
                                                    {"only.example.org", 9}};
  SiteIndex index;
  FillIndex(&index, names, GetParam());
  struct Case {
    const char* name;
    int c;
    bool found;
  } cases[] = {
      {"b.test", 1, true},
      {"b.test", 2, true},
      {"x.b.test", 2, true},
      {"x.b.test", 1, false},
      {"a_b.test", 1, false},
      {"_b.test", 1, false},
      {"up.case.test", 3, true},
      {"UP.CASE.TEST", 3, true},
      {"c@d.test", 4, false},
      {"d.test", 4, false},
      {"site.test", 45, false},
      {"a", 5, true},
      {"ab", 5, true},
      {"b", 5, false},
      {"dup.example", 6, true},
      {"", 7, false},
      {"only.example.org", 9, true},
      {"only.example.org", 8, false},
      {"tail-only.example.org", 8, true},
      {"example.org", 8, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(index.Contains(k.name, k.c), k.found) << k.name << " " << k.c;
  }
}

INSTANTIATE_TEST_SUITE_P(Fills, SiteIndexFillTest,
                         ::testing::Values(Fill::kOneByOne, Fill::kBatch,
                                           Fill::kBatchThenOneByOne));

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

// A whole index built aside and published while readers walk: they see
// the old tree, none, or the new one, never a part of one (TSan checks the
// publication; the answers are checked where they are certain).
TEST(SiteIndexTest, ReadersWhileABatchIsPublished) {
  SiteIndex index;
  std::vector<std::string> names;
  std::mt19937 rng(11);
  for (int i = 0; i < 5000; ++i) names.push_back(RandomName(rng) + std::to_string(i));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    while (!done) {
      for (size_t i = 0; i < names.size(); i += 13) {
        // Every build holds the even names under 1 and never under 2.
        if (index.Contains(names[i], 2)) wrong++;
        (void)index.Membership(names[i]);
      }
    }
  });
  for (int round = 0; round < 20; ++round) {
    SiteBatch batch;
    for (size_t i = 0; i < names.size(); i += 2) batch.Add(names[i], 1);
    index.Clear();
    index.AddAll(batch);
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(index.Contains(names[i], 1), i % 2 == 0);
}

TEST(SiteFilterTest, NoFalseNegativesAndFewFalsePositives) {
  SiteFilter filter(100000);
  for (int i = 0; i < 100000; ++i)
    filter.Insert(SiteFilter::Hash("site" + std::to_string(i) + ".test"));
  for (int i = 0; i < 100000; ++i) {
    ASSERT_TRUE(filter.MayContain(SiteFilter::Hash("site" + std::to_string(i) + ".test")));
  }
  // Letters fold to lower case; nothing else does.
  EXPECT_EQ(SiteFilter::Hash("Site1.TEST"), SiteFilter::Hash("site1.test"));
  EXPECT_NE(SiteFilter::Hash("site1.test"), SiteFilter::Hash("site1-test"));
  EXPECT_NE(SiteFilter::Hash("a"), SiteFilter::Hash("a."));
  int passed = 0;
  for (int i = 0; i < 100000; ++i) {
    passed += filter.MayContain(SiteFilter::Hash("other" + std::to_string(i) + ".test"));
  }
  EXPECT_LT(passed, 5000) << "at its capacity the filter turns away over 95 % of absent names";
}

// Names learnt one by one beyond what the filter was sized for: it is
// replaced by a larger one filled from the tree, which must hold every
// name, whether it ends at a node or in a tail, under any index.
TEST(SiteIndexTest, FilterGrowsWithTheNames) {
  SiteIndex index;
  SiteBatch batch;
  std::vector<std::pair<std::string, int>> names;
  for (int i = 0; i < 1000; ++i)
    names.push_back({"loaded" + std::to_string(i) + ".example", i % 40});
  for (const auto& [name, c] : names) batch.Add(name, c);
  index.AddAll(batch);
  size_t first_bytes = index.filter_bytes();
  std::mt19937 rng(5);
  for (int i = 0; i < 70000; ++i) {
    std::string name = RandomName(rng) + std::to_string(i);
    names.push_back({name, static_cast<int>(rng() % 40)});
    index.Add(name, names.back().second);
  }
  EXPECT_GT(index.filter_bytes(), first_bytes);
  for (const auto& [name, c] : names) ASSERT_TRUE(index.Contains(name, c)) << name << " " << c;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(index.Contains("absent" + std::to_string(i) + ".example", i % 40));
  }
}

// An index that runs out of blocks drops names, and says how many: every
// name entered is either found or counted as dropped, never both, however
// the names got in. With its blocks unbounded nothing is dropped.
TEST_P(SiteIndexFillTest, NamesDroppedForWantOfABlockAreCounted) {
  std::vector<std::pair<std::string, int>> names;
  std::mt19937 rng(3);
  for (int i = 0; i < 300000; ++i) {
    names.push_back({RandomName(rng) + ".n" + std::to_string(i) + ".test", i % 40});
  }
  for (size_t max_blocks : {size_t{1}, SiteIndex::kMaxBlocks}) {
    SCOPED_TRACE(max_blocks);
    SiteIndex index(max_blocks);
    FillIndex(&index, names, GetParam());
    size_t found = 0;
    for (const auto& [name, c] : names) found += index.Contains(name, c);
    EXPECT_EQ(found + index.dropped_names(), names.size());
    if (max_blocks == 1) {
      EXPECT_GT(index.dropped_names(), 0u);
    } else {
      EXPECT_EQ(index.dropped_names(), 0u);
    }
  }
}

}  // namespace
}  // namespace kestrel::service
