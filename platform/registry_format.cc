/*
 * Reads and writes the registry text format. Parse walks the text line by line, joining continued
 * raw values and checking the header, then builds keys and their values in file order, stopping at
 * the first damaged line. Serialize writes the header and then the keys, sorted so that parents
 * come before children, with values in stored order. Key and value lookups compare without regard
 * to ASCII case after NormalizeKeyPath. CreateKey, DeleteKeyTree and SubKeyNames all rely on the
 * backslash-separated full paths kept in keys_.
 */
#include "platform/registry_format.h"

#include "platform/hex.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace kestrel::platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

Status LineError(size_t line, const std::string& what) {
  return Status::Malformed("line " + std::to_string(line) + ": " + what);
}

// Reads a quoted string starting at s[0] == '"'. On success stores the
// unescaped text and the number of characters consumed.
bool ReadQuoted(std::string_view s, std::string* out, size_t* used) {
  if (s.empty() || s[0] != '"') return false;
  out->clear();
  size_t i = 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      *used = i + 1;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= s.size()) return false;
      char n = s[i + 1];
      if (n != '\\' && n != '"') return false;
      out->push_back(n);
      i += 2;
      continue;
    }
    out->push_back(c);
    ++i;
  }
  return false;
}

// Only a backslash or a double quote gets a backslash before it, which is exactly what ReadQuoted
// undoes.
void WriteQuoted(std::string_view s, std::string* out) {
  out->push_back('"');
  for (char c : s) {
    if (c == '\\' || c == '"') out->push_back('\\');
    out->push_back(c);
  }
  out->push_back('"');
}

// At most eight characters are passed to ParseHex, so ffffffff is accepted while 100000000 is
// refused and the cast loses nothing.
bool ParseHex32(std::string_view s, uint32_t* out) {
  uint64_t v;
  if (s.size() > 8 || !ParseHex(s, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// "A\B\C" gives "A\B"; a path with no backslash gives an empty string, which ends CreateKey's walk
// up the ancestors.
std::string Parent(std::string_view path) {
  size_t pos = path.rfind('\\');
  if (pos == std::string_view::npos) return std::string();
  return std::string(path.substr(0, pos));
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Turns '/' into '\', drops leading and repeated separators and then trailing ones:
// "/Software//X/" becomes "Software\X".
std::string NormalizeKeyPath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

const RegValue* RegKeyData::Find(std::string_view name) const {
  for (const RegValue& v : values) {
    if (EqualsIgnoreCase(v.name, name)) return &v;
  }
  return nullptr;
}

RegValue* RegKeyData::Find(std::string_view name) {
  return const_cast<RegValue*>(static_cast<const RegKeyData*>(this)->Find(name));
}

Status RegistryDocument::Parse(std::string_view text, RegistryDocument* out) {
  // The result is built locally and moved into *out only on success, so *out is unchanged whenever
  // an error is returned.
  RegistryDocument doc;
  // Skip a UTF-8 byte order mark, which editors like to add.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    text.remove_prefix(3);
  }
  size_t line_no = 0;
  bool seen_header = false;
  RegKeyData* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    // TrimRight also drops '\r', so CRLF files parse like LF files.
    std::string_view line = TrimRight(text.substr(pos, end - pos));
    pos = end + 1;
    ++line_no;
    // Errors in a joined value report the first physical line it started on.
    size_t first_line = line_no;
    std::string joined;
    // A raw value may continue on the next line after a trailing backslash.
    if (!line.empty() && line.back() == '\\' && line.find('=') != std::string_view::npos &&
        line.front() != '[') {
      size_t eq = line.find('=');
      std::string_view value_part = TrimLeft(line.substr(eq + 1));
      // Only unquoted values are joined. The joined text keeps its '\n' characters and
      // backslashes, so a raw hex value spread over several lines is stored, and later written
      // back, exactly as read.
      if (!value_part.empty() && value_part.front() != '"') {
        joined.assign(line);
        while (!joined.empty() && joined.back() == '\\' && pos < text.size()) {
          size_t e2 = text.find('\n', pos);
          if (e2 == std::string_view::npos) e2 = text.size();
          joined.push_back('\n');
          joined.append(TrimRight(text.substr(pos, e2 - pos)));
          pos = e2 + 1;
          ++line_no;
        }
        line = joined;
      }
    }
    std::string_view body = TrimLeft(line);
    if (body.empty() || body.front() == ';') continue;
    // The first line that is neither blank nor a ';' comment must be one of the two headers. A
    // text of only blanks and comments needs no header and gives an empty document.
    if (!seen_header) {
      if (body != kHeader && body != kHeader4) {
        return LineError(first_line, "expected the header \"" + std::string(kHeader) + "\"");
      }
      seen_header = true;
      continue;
    }
    if (body.front() == '[') {
      // A key line needs at least "[x]". A "[-...]" deletion is rejected, and so is a key listed
      // twice, compared after normalizing and without regard to case.
      if (body.back() != ']' || body.size() < 3) return LineError(first_line, "bad key line");
      std::string_view inner = body.substr(1, body.size() - 2);
      if (inner.front() == '-') return LineError(first_line, "key deletion is not supported here");
      std::string path = NormalizeKeyPath(inner);
      if (path.empty()) return LineError(first_line, "empty key path");
      if (doc.FindKey(path) != nullptr) return LineError(first_line, "key listed twice: " + path);
      doc.keys_.push_back(RegKeyData{path, {}});
      // current points into keys_. This holds because values are only added to the newest key, and
      // current is reset after each push_back that may reallocate.
      current = &doc.keys_.back();
      continue;
    }
    if (current == nullptr) return LineError(first_line, "value outside of any key");
    RegValue value;
    std::string_view rest;
    // '@' is the default value, which keeps an empty name.
    if (body.front() == '@') {
      rest = body.substr(1);
    } else if (body.front() == '"') {
      size_t used = 0;
      if (!ReadQuoted(body, &value.name, &used)) return LineError(first_line, "bad value name");
      rest = body.substr(used);
    } else {
      return LineError(first_line, "expected a value name in quotes");
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest.front() != '=') return LineError(first_line, "expected '='");
    rest = TrimLeft(rest.substr(1));
    // The type is chosen by form. A quoted string is kSz and nothing may follow it; "dword:" takes
    // hex; a lone "-" is refused. Anything else containing ':' (hex:, hex(2):) is kept verbatim as
    // kRaw, and the rest is rejected.
    if (!rest.empty() && rest.front() == '"') {
      size_t used = 0;
      if (!ReadQuoted(rest, &value.text, &used)) return LineError(first_line, "bad string value");
      if (!TrimLeft(rest.substr(used)).empty()) {
        return LineError(first_line, "text after the string value");
      }
      value.type = RegType::kSz;
    } else if (StartsWithIgnoreCase(rest, "dword:")) {
      if (!ParseHex32(rest.substr(6), &value.dword))
        return LineError(first_line, "bad dword value");
      value.type = RegType::kDword;
    } else if (rest == "-") {
      return LineError(first_line, "value deletion is not supported here");
    } else if (rest.find(':') != std::string_view::npos) {
      value.type = RegType::kRaw;
      value.text.assign(rest);
    } else {
      return LineError(first_line, "unknown value type");
    }
    // Duplicate names within a key are refused, compared without regard to case, so Find never has
    // two candidates.
    if (current->Find(value.name) != nullptr) {
      return LineError(first_line, "value listed twice: " + value.name);
    }
    current->values.push_back(std::move(value));
  }
  if (!seen_header && !doc.keys_.empty()) return LineError(1, "missing header");
  *out = std::move(doc);
  return Status::Ok();
}

std::string RegistryDocument::Serialize() const {
  std::string out(kHeader);
  out.append("\n");
  std::vector<const RegKeyData*> sorted;
  for (const RegKeyData& k : keys_) sorted.push_back(&k);
  // Parents before children, siblings by name: the order an export has.
  std::stable_sort(sorted.begin(), sorted.end(), [](const RegKeyData* a, const RegKeyData* b) {
    const std::string& x = a->path;
    const std::string& y = b->path;
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      // Mapping '\' to 0x01 sorts a separator below every printable character, which keeps each
      // subtree together: "A\B\C" sorts before "A\BB" because at index 3, 0x01 is less than 'b'.
      // On an equal prefix the shorter path wins, so a parent precedes its children.
      char cx = x[i] == '\\' ? '\x01' : Lower(x[i]);
      char cy = y[i] == '\\' ? '\x01' : Lower(y[i]);
      if (cx != cy) return static_cast<unsigned char>(cx) < static_cast<unsigned char>(cy);
    }
    return x.size() < y.size();
  });
  for (const RegKeyData* k : sorted) {
    out.append("\n[");
    out.append(k->path);
    out.append("]\n");
    for (const RegValue& v : k->values) {
      if (v.name.empty()) {
        out.push_back('@');
      } else {
        WriteQuoted(v.name, &out);
      }
      out.push_back('=');
      switch (v.type) {
        case RegType::kSz:
          WriteQuoted(v.text, &out);
          break;
        case RegType::kDword: {
          char buf[16];
          // Always eight lowercase hex digits, so 60000 becomes dword:0000ea60; kRaw text is
          // written exactly as stored.
          std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
          out.append(buf);
          break;
        }
        default:
          out.append(v.text);
          break;
      }
      out.push_back('\n');
    }
  }
  return out;
}

RegKeyData* RegistryDocument::FindKey(std::string_view path) {
  return const_cast<RegKeyData*>(static_cast<const RegistryDocument*>(this)->FindKey(path));
}

// A linear search. Only the query is normalized, since Parse and CreateKey already store paths in
// normalized form.
const RegKeyData* RegistryDocument::FindKey(std::string_view path) const {
  std::string norm = NormalizeKeyPath(path);
  for (const RegKeyData& k : keys_) {
    if (EqualsIgnoreCase(k.path, norm)) return &k;
  }
  return nullptr;
}

// Ancestors are created first, so on an empty document "HKEY_LOCAL_MACHINE\A\B" adds
// HKEY_LOCAL_MACHINE, then HKEY_LOCAL_MACHINE\A, then the key itself. Each push_back may move
// keys_, so pointers from earlier FindKey or CreateKey calls must not be kept across a call.
RegKeyData* RegistryDocument::CreateKey(std::string_view path) {
  std::string norm = NormalizeKeyPath(path);
  if (norm.empty()) return nullptr;
  if (RegKeyData* k = FindKey(norm)) return k;
  std::string parent = Parent(norm);
  if (!parent.empty()) CreateKey(parent);
  keys_.push_back(RegKeyData{norm, {}});
  return &keys_.back();
}

bool RegistryDocument::DeleteKeyTree(std::string_view path) {
  std::string norm = NormalizeKeyPath(path);
  if (FindKey(norm) == nullptr) return false;
  // The trailing backslash stops "A\B" from also deleting its sibling "A\BC".
  std::string prefix = norm + "\\";
  std::erase_if(keys_, [&](const RegKeyData& k) {
    return EqualsIgnoreCase(k.path, norm) || StartsWithIgnoreCase(k.path, prefix);
  });
  return true;
}

std::vector<std::string> RegistryDocument::SubKeyNames(std::string_view path) const {
  std::string prefix = NormalizeKeyPath(path) + "\\";
  std::vector<std::string> names;
  for (const RegKeyData& k : keys_) {
    if (!StartsWithIgnoreCase(k.path, prefix)) continue;
    std::string_view rest = std::string_view(k.path).substr(prefix.size());
    // Only one further component counts: under "A", the key "A\B" gives "B", while "A\B\C" is
    // skipped.
    if (rest.empty() || rest.find('\\') != std::string_view::npos) continue;
    names.emplace_back(rest);
  }
  return names;
}

}  // namespace kestrel::platform
