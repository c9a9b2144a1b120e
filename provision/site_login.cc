/*
 * Makes and keeps the site's own database login. NewDatabasePassword draws a random hex password,
 * and ScramVerifier turns it into the verifier that goes to PostgreSQL. DefaultRoleName and
 * ValidRoleName give and check the role name. WriteSiteLogin stores the user and plain password
 * under the settings key and closes the file to others; ReadSiteLogin reads them back.
 */
#include "provision/site_login.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/instance.h"
#include "platform/registry.h"
#include "provision/random_hex.h"
#include "service/config/settings.h"

namespace kestrel::provision {
namespace {

constexpr int kScramIterations = 4096;
constexpr size_t kScramSaltBytes = 16;

std::string Base64(const unsigned char* data, size_t size) {
  // Room for 4 characters per started 3 bytes, plus the NUL that EVP_EncodeBlock writes: 16 bytes
  // need 24 + 1, and 32 bytes need 44 + 1.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

bool Hmac(const unsigned char* key, size_t key_size, const char* text, unsigned char* out) {
  unsigned int len = 0;
  return HMAC(EVP_sha256(), key, static_cast<int>(key_size),
              reinterpret_cast<const unsigned char*>(text), std::strlen(text), out,
              &len) != nullptr &&
         len == SHA256_DIGEST_LENGTH;
}

const char* LoginValue() { return service::SettingRowNamed("DatabaseLogin").name; }
const char* PasswordValue() { return service::SettingRowNamed("DatabasePassword").name; }

}  // namespace

bool NewDatabasePassword(std::string* out) { return RandomHex(kPasswordBytes, out); }

std::string ScramVerifier(const std::string& password) {
  unsigned char salt[kScramSaltBytes];
  unsigned char salted[SHA256_DIGEST_LENGTH];
  unsigned char client_key[SHA256_DIGEST_LENGTH];
  unsigned char stored_key[SHA256_DIGEST_LENGTH];
  unsigned char server_key[SHA256_DIGEST_LENGTH];
  // The password is plain ASCII (hex), which SASLprep leaves as it is.
  bool ok = RAND_bytes(salt, sizeof salt) == 1 &&
            PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt,
                              kScramIterations, EVP_sha256(), sizeof salted, salted) == 1 &&
            Hmac(salted, sizeof salted, "Client Key", client_key) &&
            SHA256(client_key, sizeof client_key, stored_key) != nullptr &&
            Hmac(salted, sizeof salted, "Server Key", server_key);
  std::string verifier;
  if (ok) {
    // The form is SCRAM-SHA-256$4096:salt$stored:server, each of the three parts in base64.
    verifier = "SCRAM-SHA-256$" + std::to_string(kScramIterations) + ":" +
               Base64(salt, sizeof salt) + "$" + Base64(stored_key, sizeof stored_key) + ":" +
               Base64(server_key, sizeof server_key);
  }
  // Both are wiped whether or not the verifier was made, since both derive from the password.
  OPENSSL_cleanse(salted, sizeof salted);
  OPENSSL_cleanse(client_key, sizeof client_key);
  return verifier;
}

std::string DefaultRoleName(const std::string& database) {
  std::string name = "kestrel_";
  for (unsigned char c : database) {
    // Each byte goes through unsigned char, so isalnum never sees a negative value; "Sales-DB"
    // gives "kestrel_sales_db".
    name += std::isalnum(c) != 0 ? static_cast<char>(std::tolower(c)) : '_';
  }
  return name;
}

bool ValidRoleName(const std::string& name, std::string* why) {
  // The length counts bytes, and kMaxRoleName is 63, so a default name built from a database name
  // longer than 55 characters is refused here.
  if (name.empty() || name.size() > kMaxRoleName) {
    *why = "the role name '" + name + "' must have 1 to " + std::to_string(kMaxRoleName) +
           " characters; name one with --role";
    return false;
  }
  for (unsigned char c : name) {
    if (std::isalnum(c) == 0 && c != '_' && c != '-' && c != '.') {
      *why = "the role name '" + name + "' may hold only letters, digits, '_', '-' and '.'";
      return false;
    }
  }
  // A name that passes the character check is still refused when it equals the built-in login's.
  if (name == db::kBuiltInUser) {
    *why = std::string("the role ") + db::kBuiltInUser +
           " is the built-in login of installations without their own; name another with --role";
    return false;
  }
  return true;
}

bool ReadSiteLogin(const std::string& root, db::DbLogin* out) {
  platform::Registry reg(platform::RegistryFilePath(root));
  platform::RegKey key;
  if (!reg.OpenKey(service::kSettingsKeyPath, platform::RegAccess::kRead, &key).ok()) return false;
  db::DbLogin login;
  // An absent key, an absent or empty user, or an absent password gives false and leaves *out as
  // it was; an empty password passes.
  if (!key.QueryString(LoginValue(), &login.user).ok() || login.user.empty() ||
      !key.QueryString(PasswordValue(), &login.password).ok()) {
    return false;
  }
  *out = login;
  return true;
}

bool WriteSiteLogin(const std::string& root, const db::DbLogin& login, std::string* report,
                    std::string* error) {
  const std::string file = platform::RegistryFilePath(root);
  platform::Registry reg(file);
  platform::Status s = reg.Update([&](platform::RegistryDocument* doc) {
    platform::RegKeyData* key =
        doc->CreateKey(std::string(platform::kLocalMachine) + "\\" + service::kSettingsKeyPath);
    // Both values are always overwritten, so a new login replaces an old one.
    auto put = [&](const char* name, const std::string& text) {
      platform::RegValue v{name, platform::RegType::kSz, text, 0};
      if (platform::RegValue* old = key->Find(name)) {
        *old = v;
      } else {
        key->values.push_back(v);
      }
    };
    put(LoginValue(), login.user);
    put(PasswordValue(), login.password);
    return platform::Status::Ok();
  });
  if (!s.ok()) {
    *error = "registry: cannot keep the database login: " + s.message();
    return false;
  }
  // A rewrite keeps the file's mode: a file made before the registry was
  // closed to others must not show them the password.
  struct stat st;
  // Only the others' bits are checked: 0644 becomes 0640, since the 07770 mask keeps the set-id,
  // sticky, owner and group bits. A failing stat skips this step.
  if (stat(file.c_str(), &st) == 0 && (st.st_mode & 07) != 0) {
    if (chmod(file.c_str(), st.st_mode & 07770) != 0) {
      *error = file + ": cannot take the others' access away: " + std::strerror(errno);
      return false;
    }
    *report += "registry: " + file + " no longer readable by others\n";
  }
  return true;
}

}  // namespace kestrel::provision
