/*
 * Finds the version resource of a PE executable and reads named strings from it.
 * FindVersionResource walks the headers to the resource data directory, maps it through the
 * section table, and descends the resource tree by type, name and language. ReadBlock and
 * ForEachChild then walk the VS_VERSION_INFO block tree inside that data. ReadVersionStrings
 * collects the translations first, then reads the wanted string from each translation's table,
 * converting UTF-16 to UTF-8. Every read is bounds-checked, and a failed check ends the search
 * with an empty result.
 */
#include "platform/pe_version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <optional>

namespace kestrel::platform {
namespace {

constexpr uint32_t kRtVersion = 16;

// A bounds-checked view over the file's bytes.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  bool U16(size_t off, uint16_t* v) const {
    // Checking off first keeps size - off from wrapping. Values are read little-endian.
    if (off > data_.size() || data_.size() - off < 2) return false;
    *v = static_cast<uint16_t>(data_[off] | (data_[off + 1] << 8));
    return true;
  }
  bool U32(size_t off, uint32_t* v) const {
    if (off > data_.size() || data_.size() - off < 4) return false;
    *v = static_cast<uint32_t>(data_[off]) | (static_cast<uint32_t>(data_[off + 1]) << 8) |
         (static_cast<uint32_t>(data_[off + 2]) << 16) |
         (static_cast<uint32_t>(data_[off + 3]) << 24);
    return true;
  }
  size_t size() const { return data_.size(); }
  std::span<const uint8_t> Sub(size_t off, size_t len) const {
    // An empty span means out of range, and callers treat it as not found.
    if (off > data_.size() || data_.size() - off < len) return {};
    return data_.subspan(off, len);
  }

 private:
  std::span<const uint8_t> data_;
};

struct Section {
  uint32_t virtual_address, virtual_size, raw_size, raw_pointer;
};

// Locates the bytes of the version resource. Empty when there is none.
std::span<const uint8_t> FindVersionResource(std::span<const uint8_t> file) {
  Reader r(file);
  uint16_t mz;
  // Checks the DOS header magic, then follows the 32-bit offset at 0x3C to the PE signature.
  if (!r.U16(0, &mz) || mz != 0x5A4D) return {};
  uint32_t pe_off;
  if (!r.U32(0x3C, &pe_off)) return {};
  uint32_t sig;
  if (!r.U32(pe_off, &sig) || sig != 0x00004550) return {};
  size_t coff = static_cast<size_t>(pe_off) + 4;
  uint16_t nsections, opt_size;
  // The COFF header gives the section count at +2 and the optional header size at +16. The
  // optional header follows its 20 bytes.
  if (!r.U16(coff + 2, &nsections) || !r.U16(coff + 16, &opt_size)) return {};
  size_t opt = coff + 20;
  uint16_t magic;
  if (!r.U16(opt, &magic)) return {};
  size_t dirs_count_off, dirs_off;
  // PE32 and PE32+ optional headers differ in width before the data directories, so the
  // directories sit at two different offsets.
  if (magic == 0x10b) {
    dirs_count_off = opt + 92;
    dirs_off = opt + 96;
  } else if (magic == 0x20b) {
    dirs_count_off = opt + 108;
    dirs_off = opt + 112;
  } else {
    return {};
  }
  uint32_t ndirs;
  if (!r.U32(dirs_count_off, &ndirs) || ndirs < 3) return {};
  // The resource directory is entry 2; it must lie inside the optional header.
  if (dirs_off + 3 * 8 > opt + opt_size) return {};
  uint32_t res_rva, res_size;
  // Each directory entry is an 8-byte RVA and size, so entry 2 sits at +16.
  if (!r.U32(dirs_off + 16, &res_rva) || !r.U32(dirs_off + 20, &res_size)) return {};
  if (res_rva == 0 || res_size == 0) return {};

  std::vector<Section> sections;
  size_t sec_table = opt + opt_size;
  for (uint16_t i = 0; i < nsections; ++i) {
    // Section headers are 40 bytes, with virtual size, virtual address, raw size and raw pointer
    // at +8, +12, +16 and +20.
    size_t s = sec_table + static_cast<size_t>(i) * 40;
    Section sec;
    if (!r.U32(s + 8, &sec.virtual_size) || !r.U32(s + 12, &sec.virtual_address) ||
        !r.U32(s + 16, &sec.raw_size) || !r.U32(s + 20, &sec.raw_pointer)) {
      return {};
    }
    sections.push_back(sec);
  }
  // Maps an RVA range to file bytes inside one section's raw data.
  auto map = [&](uint32_t rva, uint32_t len) -> std::span<const uint8_t> {
    for (const Section& s : sections) {
      if (rva < s.virtual_address) continue;
      uint64_t delta = uint64_t{rva} - s.virtual_address;
      // The range must lie wholly inside one section's raw data. Example: rva 0x3010 with len
      // 0x20, in a section at 0x3000 with raw pointer 0x1200, maps to file bytes 0x1210..0x122F.
      if (delta + len > s.raw_size) continue;
      return r.Sub(static_cast<size_t>(s.raw_pointer) + static_cast<size_t>(delta), len);
    }
    return {};
  };
  // The resource section's bytes from its start to the end of its raw data.
  std::span<const uint8_t> rsrc;
  for (const Section& s : sections) {
    if (res_rva >= s.virtual_address && uint64_t{res_rva} - s.virtual_address < s.raw_size) {
      uint32_t delta = res_rva - s.virtual_address;
      // Offsets inside the tree are measured from this start, and the view runs to the end of the
      // section's raw data rather than to res_size.
      rsrc = r.Sub(static_cast<size_t>(s.raw_pointer) + delta, s.raw_size - delta);
      break;
    }
  }
  if (rsrc.empty()) return {};
  Reader rr(rsrc);

  // One level of the resource tree: the entry with the wanted id (or, with
  // want == 0, the first entry). Returns the entry's offset-to-data word.
  auto pick = [&](size_t dir_off, uint32_t want, uint32_t* out) -> bool {
    uint16_t named, ids;
    // A directory has a 16-byte header whose last two words count its named and id entries. The
    // 8-byte entries follow, named ones first.
    if (!rr.U16(dir_off + 12, &named) || !rr.U16(dir_off + 14, &ids)) return false;
    uint32_t total = uint32_t{named} + ids;
    for (uint32_t i = 0; i < total; ++i) {
      size_t e = dir_off + 16 + static_cast<size_t>(i) * 8;
      uint32_t name, data;
      if (!rr.U32(e, &name) || !rr.U32(e + 4, &data)) return false;
      // A set high bit in the name word marks a string name, which never matches an id.
      if (want == 0 || (!(name & 0x80000000u) && name == want)) {
        *out = data;
        return true;
      }
    }
    return false;
  };
  uint32_t type_entry;
  // At the type level the entry must point to a subdirectory (high bit set), whose offset is the
  // low 31 bits.
  if (!pick(0, kRtVersion, &type_entry) || !(type_entry & 0x80000000u)) return {};
  uint32_t name_entry;
  size_t names_dir = type_entry & 0x7fffffffu;
  // Name id 1 is preferred; otherwise the first entry is taken.
  if (!pick(names_dir, 1, &name_entry) && !pick(names_dir, 0, &name_entry)) return {};
  if (!(name_entry & 0x80000000u)) return {};
  uint32_t lang_entry;
  // The language level takes the first entry, which must be a data entry and not another
  // directory.
  if (!pick(size_t{name_entry & 0x7fffffffu}, 0, &lang_entry) || (lang_entry & 0x80000000u))
    return {};
  uint32_t data_rva, data_size;
  // The data entry holds an RVA and a size. The RVA is image-relative, so it is mapped through the
  // sections rather than through rsrc.
  if (!rr.U32(lang_entry, &data_rva) || !rr.U32(size_t{lang_entry} + 4, &data_size)) return {};
  return map(data_rva, data_size);
}

void AppendUtf8(uint32_t cp, std::string* out) {
  // Standard UTF-8 widths: one byte below 0x80, two below 0x800, three below 0x10000, and four
  // otherwise.
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// One node of the version resource: wLength, wValueLength, wType, a
// zero-terminated UTF-16 key, the value and the children, each 32-bit aligned
// relative to the start of the resource.
struct Block {
  std::u16string key;
  size_t value_off = 0;
  size_t value_bytes = 0;  // bytes available for the value
  uint16_t value_length = 0;
  uint16_t type = 0;
  size_t children_off = 0;
  size_t end = 0;
};

size_t Align4(size_t v) { return (v + 3) & ~size_t{3}; }

std::optional<Block> ReadBlock(const Reader& r, size_t off, size_t limit) {
  uint16_t length, value_length, type;
  if (!r.U16(off, &length) || !r.U16(off + 2, &value_length) || !r.U16(off + 4, &type)) {
    return std::nullopt;
  }
  // A length under 6 cannot hold the header, and a block that ends past limit would overrun its
  // parent.
  if (length < 6 || off + length > limit) return std::nullopt;
  Block b;
  b.end = off + length;
  b.type = type;
  b.value_length = value_length;
  size_t p = off + 6;
  for (;;) {
    uint16_t ch;
    if (p + 2 > b.end || !r.U16(p, &ch)) return std::nullopt;
    p += 2;
    if (ch == 0) break;
    b.key.push_back(static_cast<char16_t>(ch));
  }
  // Example: a block at 92 whose key is ProductName (11 units plus NUL, 24 bytes) has its value at
  // Align4(122) = 124.
  p = Align4(p);
  if (p > b.end) p = b.end;
  b.value_off = p;
  // Text values count characters, binary ones bytes.
  size_t want = type == 1 ? size_t{value_length} * 2 : value_length;
  // Clamping keeps an overstated value_length inside the block. With type 1 and value_length 6,
  // want is 12 and the children start at Align4(136) = 136.
  b.value_bytes = std::min(want, b.end - p);
  b.children_off = std::min(Align4(p + want), b.end);
  return b;
}

bool KeyEquals(const std::u16string& key, std::string_view ascii) {
  if (key.size() != ascii.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char b = ascii[i];
    if (a >= 0x80) return false;
    if (std::tolower(static_cast<int>(a)) != std::tolower(static_cast<unsigned char>(b))) {
      return false;
    }
  }
  return true;
}

// Calls fn for each child of the block; stops early when fn returns false.
template <typename Fn>
void ForEachChild(const Reader& r, const Block& b, Fn&& fn) {
  size_t p = b.children_off;
  while (p < b.end) {
    std::optional<Block> c = ReadBlock(r, p, b.end);
    if (!c) return;
    if (!fn(*c)) return;
    size_t next = Align4(c->end);
    // Stops if the offset fails to advance, so a malformed child cannot repeat the loop.
    if (next <= p) return;
    p = next;
  }
}

std::string ReadText(const Reader& r, const Block& b) {
  std::string out;
  for (size_t p = b.value_off; p + 2 <= b.value_off + b.value_bytes; p += 2) {
    uint16_t ch;
    // Reading stops at the first NUL or at the end of the value.
    if (!r.U16(p, &ch) || ch == 0) break;
    uint32_t cp = ch;
    // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. An unpaired surrogate becomes U+FFFD.
    if (ch >= 0xD800 && ch < 0xDC00 && p + 4 <= b.value_off + b.value_bytes) {
      uint16_t lo;
      if (r.U16(p + 2, &lo) && lo >= 0xDC00 && lo < 0xE000) {
        cp = 0x10000 + ((uint32_t{ch} - 0xD800) << 10) + (lo - 0xDC00);
        p += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (ch >= 0xD800 && ch < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(cp, &out);
  }
  return out;
}

}  // namespace

std::vector<VersionString> ReadVersionStrings(std::span<const uint8_t> file,
                                              std::string_view name) {
  std::vector<VersionString> result;
  std::span<const uint8_t> res = FindVersionResource(file);
  if (res.empty()) return result;
  Reader r(res);
  std::optional<Block> root = ReadBlock(r, 0, res.size());
  // The root block's key must be VS_VERSION_INFO; any other key means this is not a version
  // resource.
  if (!root || !KeyEquals(root->key, "VS_VERSION_INFO")) return result;

  std::vector<uint32_t> translations;
  std::optional<Block> string_info;
  ForEachChild(r, *root, [&](const Block& child) {
    if (KeyEquals(child.key, "VarFileInfo")) {
      ForEachChild(r, child, [&](const Block& var) {
        // Only the first Translation value of each VarFileInfo is read, as 32-bit entries.
        // Translations from every VarFileInfo child are gathered.
        if (!KeyEquals(var.key, "Translation")) return true;
        for (size_t p = var.value_off; p + 4 <= var.value_off + var.value_bytes; p += 4) {
          uint32_t t;
          if (r.U32(p, &t)) translations.push_back(t);
        }
        return false;
      });
    } else if (KeyEquals(child.key, "StringFileInfo") && !string_info) {
      string_info = child;
    }
    return true;
  });
  if (!string_info) return result;
  for (uint32_t t : translations) {
    uint16_t lang = static_cast<uint16_t>(t & 0xffff);
    uint16_t cp = static_cast<uint16_t>(t >> 16);
    char table_key[9];
    // Example: t = 0x04B00409 gives language 0x0409, code page 0x04B0 and the key "040904b0".
    // KeyEquals ignores case, so an upper-case table key also matches.
    std::snprintf(table_key, sizeof table_key, "%04x%04x", lang, cp);
    ForEachChild(r, *string_info, [&](const Block& table) {
      if (!KeyEquals(table.key, table_key)) return true;
      ForEachChild(r, table, [&](const Block& str) {
        if (!KeyEquals(str.key, name)) return true;
        // At most one string is taken per translation. Results follow the translation order, and a
        // repeated translation repeats its result.
        result.push_back(VersionString{lang, cp, ReadText(r, str)});
        return false;
      });
      return false;
    });
  }
  return result;
}

std::vector<VersionString> ReadFileDescriptions(std::span<const uint8_t> file) {
  return ReadVersionStrings(file, "FileDescription");
}

std::vector<VersionString> ReadFileDescriptionsFromPath(const std::string& path) {
  // O_NONBLOCK keeps the open of a FIFO or device from blocking; the type check below then rejects
  // it.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat st;
  // Empty files and files larger than kMaxVersionFileSize are refused before any allocation.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      static_cast<uint64_t>(st.st_size) > kMaxVersionFileSize) {
    close(fd);
    return {};
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  // A short read keeps the bytes read so far, and those are parsed as they are.
  bytes.resize(done);
  return ReadFileDescriptions(bytes);
}

}  // namespace kestrel::platform
