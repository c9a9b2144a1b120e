// Replacing a file atomically: contents, the mode of a new file whatever the
// umask, the mode of an existing file kept, nothing left beside it.
#include "platform/atomic_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::platform {
namespace {

// A new file gets new_mode exactly: a 077 umask would otherwise turn 0644 into 0600. A file that
// already exists keeps its own mode over new_mode.
TEST(AtomicFileTest, ModesAndContents) {
  const struct {
    const char* title;
    int existing_mode;  // -1: no file before
    unsigned new_mode;
    mode_t umask_bits;
    unsigned expected;
  } cases[] = {
      {"new file, umask 022", -1, 0640, 022, 0640},
      {"new file, umask 077 does not narrow it", -1, 0644, 077, 0644},
      {"existing file keeps its mode", 0600, 0640, 022, 0600},
      {"existing world-readable file keeps it too", 0644, 0640, 022, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    kestrel::testing::TempDir dir;
    const std::string path = dir / "file";
    if (c.existing_mode >= 0) {
      // The old contents are longer than "new", so any leftover tail would show up in the
      // read-back.
      kestrel::testing::WriteFile(path, "old contents that are longer");
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    // The umask is process-wide, so it is restored right after the call and before any ASSERT can
    // return early.
    mode_t old_mask = umask(c.umask_bits);
    Status s = WriteFileAtomically(path, "new", c.new_mode);
    umask(old_mask);
    ASSERT_TRUE(s.ok()) << s.message();
    EXPECT_EQ(kestrel::testing::ReadFile(path), "new");
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask 07777 drops the file-type bits from st_mode.
    EXPECT_EQ(st.st_mode & 07777, c.expected);
    // The file itself should be the directory's only entry after the write.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left";
  }
}

// The intermediate directories don't exist; the error message must name the path that was asked
// for.
TEST(AtomicFileTest, MissingDirectoryIsAnError) {
  kestrel::testing::TempDir dir;
  Status s = WriteFileAtomically(dir / "no/such/file", "x", 0640);
  EXPECT_FALSE(s.ok());
  EXPECT_NE(s.message().find("no/such/file"), std::string::npos) << s.message();
}

}  // namespace
}  // namespace kestrel::platform
