// The full name of a program registered by the service, from each of its
// sources in turn, on fixture package databases and desktop entries.
#include "service/accounts/full_name.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace kestrel::service {
namespace {

// The temporary ofstream creates or truncates the file and closes it at the end of the statement,
// so every later read sees the whole text.
void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class FullNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dpkg_ = dir_ / "dpkg";
    apps_ = dir_ / "applications";
    std::filesystem::create_directories(dpkg_ + "/info");
    std::filesystem::create_directories(apps_);
    Write(dpkg_ + "/info/curl.list", "/.\n/usr\n/usr/bin\n/usr/bin/curl\n");
    // libfoo is installed for two architectures under one package name; the ":arch" suffix of each
    // list file and the Architecture field of each stanza have to be matched, so the amd64 path
    // gets "foo helper" and the i386 path gets "foo helper (32-bit)".
    Write(dpkg_ + "/info/libfoo:amd64.list", "/usr/lib/foo/foo-helper\n");
    Write(dpkg_ + "/info/libfoo:i386.list", "/usr/lib/i386/foo-helper\n");
    Write(dpkg_ + "/info/browser.list", pe_ + "\n");
    Write(dpkg_ + "/info/nodesc.list", "/usr/bin/nodesc\n");
    // Stanzas are separated by blank lines. The continuation line under curl's Description is not
    // expected in the result, so only the first line counts. The nodesc stanza has no Description
    // at all.
    Write(dpkg_ + "/status",
          "Package: curl\nStatus: install ok installed\nArchitecture: amd64\n"
          "Description: command line tool for transferring data with URL syntax\n"
          " curl is a command line tool.\n\n"
          "Package: libfoo\nArchitecture: i386\nDescription: foo helper (32-bit)\n\n"
          "Package: libfoo\nArchitecture: amd64\nDescription: foo helper\n\n"
          "Package: browser\nArchitecture: all\nDescription: packaged browser\n\n"
          "Package: nodesc\nArchitecture: all\n");
    // The Exec path is quoted and followed by a field code, and a second group sets its own Name
    // and Exec; per the expected results, only the quoted path of the first group leads to
    // "Picture Viewer".
    Write(apps_ + "/viewer.desktop",
          "[Desktop Entry]\nName=Picture Viewer\nName[de]=Bildbetrachter\n"
          "Exec=\"/opt/viewer/bin/viewer\" %F\n[Desktop Action New]\nName=New Window\n"
          "Exec=/opt/other/bin/other\n");
    // Exec names a bare program, so /usr/local/bin/editor is matched by its base name alone.
    Write(apps_ + "/editor.desktop", "[Desktop Entry]\nName=Text Editor\nExec=editor %U\n");
    sources_.dpkg_dir = dpkg_;
    sources_.application_dirs = {dir_ / "missing", apps_};
  }

  kestrel::testing::TempDir dir_;
  std::string dpkg_, apps_;
  // The PE fixture is also listed in browser.list, so its expected name shows the version resource
  // taking precedence over the package description.
  std::string pe_ = std::string(KESTREL_PE_DIR) + "/browser-x86_64.exe";
  FullNameSources sources_;
};

TEST_F(FullNameTest, SourcesInOrder) {
  struct Case {
    std::string path, full_name;
  } cases[] = {
      // The version resource wins over the package that owns the file.
      {pe_,
       "\xD0\x9E\xD0\xB1\xD0\xBE\xD0\xB7\xD1\x80\xD0\xB5\xD0\xB2\xD0\xB0\xD1\x82\xD0\xB5\xD0"
       "\xBB\xD1\x8C"},
      {"/usr/bin/curl", "command line tool for transferring data with URL syntax"},
      {"/usr/lib/foo/foo-helper", "foo helper"},
      {"/usr/lib/i386/foo-helper", "foo helper (32-bit)"},
      // A package without a description, then the desktop entry by bare name.
      {"/usr/bin/nodesc", "nodesc"},
      {"/opt/viewer/bin/viewer", "Picture Viewer"},
      {"/usr/local/bin/editor", "Text Editor"},
      // Only the [Desktop Entry] group counts.
      {"/opt/other/bin/other", "other"},
      {"/opt/tools/fetcher", "fetcher"},
      {"C:\\Program Files\\App\\app.exe", "app.exe"},
  };
  // The sources are tried in turn: version resource, package description, desktop entry, and
  // finally the base name. The base name is taken after the last '/' or '\', so "C:\Program
  // Files\App\app.exe" gives "app.exe".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ProgramFullName(c.path, sources_), c.full_name);
  }
}

// A path that matches no source falls back to its 300-character base name, which is cut to
// kMaxFullName. The package description is cut the same way. A dpkg directory that does not exist
// yields an empty string rather than a failure.
TEST_F(FullNameTest, CutTo255Characters) {
  std::string long_name(300, 'x');
  EXPECT_EQ(ProgramFullName("/opt/" + long_name, sources_).size(), kMaxFullName);
  Write(dpkg_ + "/info/long.list", "/usr/bin/long\n");
  Write(dpkg_ + "/status", "Package: long\nDescription: " + long_name + "\n");
  EXPECT_EQ(DebianPackageDescription("/usr/bin/long", dpkg_), std::string(kMaxFullName, 'x'));
  EXPECT_EQ(DebianPackageDescription("/usr/bin/none", dir_ / "nowhere"), "");
}

}  // namespace
}  // namespace kestrel::service
