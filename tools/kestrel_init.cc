// kestrel-init: makes the instance root named by KESTREL_HOME ready to run:
// the registry file with the service's settings at defaults (values already
// set are kept), the ODBC configuration with the data source, and the
// database from the schema (an existing one is kept unless --force). A
// damaged registry file is refused unless --force-registry (or --force).
//
//   kestrel-init [--engine sqlite|postgresql] [--dsn NAME] [--force] [--force-registry]
//                [--host H] [--port P] [--database D]
//                [--superuser USER] (password from PGPASSWORD)
//                [--category-host H] [--category-port P] [--category-ca FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/instance.h"
#include "provision/provision.h"

namespace {
int Usage() {
  std::fprintf(stderr,
               "usage: kestrel-init [--engine sqlite|postgresql] [--dsn NAME] [--force]\n"
               "                    [--force-registry]\n"
               "                    [--host HOST] [--port PORT] [--database NAME]\n"
               "                    [--superuser USER]   (its password from PGPASSWORD)\n"
               "                    [--category-host H] [--category-port P] [--category-ca FILE]\n"
               "The instance root is KESTREL_HOME (default %s).\n"
               "--force recreates the database and replaces a damaged registry file;\n"
               "--force-registry only replaces a damaged registry file (put aside).\n",
               kestrel::platform::kDefaultInstanceRoot);
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  kestrel::provision::Options o;
  o.root = kestrel::platform::InstanceRoot();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--engine" && next(&o.engine)) continue;
    if (a == "--dsn" && next(&o.dsn)) continue;
    if (a == "--host" && next(&o.pg_host)) continue;
    if (a == "--database" && next(&o.pg_database)) continue;
    if (a == "--superuser" && next(&o.pg_superuser)) continue;
    if (a == "--category-host" && next(&o.category_host)) continue;
    if (a == "--category-ca" && next(&o.category_ca_file)) continue;
    if (a == "--category-port" && next(&v)) {
      o.category_port = std::atoi(v.c_str());
      if (o.category_port <= 0 || o.category_port > 65535) return Usage();
      continue;
    }
    if (a == "--port" && next(&v)) {
      char* end = nullptr;
      long port = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || port <= 0 || port > 65535) {
        std::fprintf(stderr, "kestrel-init: bad port '%s'\n", v.c_str());
        return 2;
      }
      o.pg_port = static_cast<int>(port);
      continue;
    }
    if (a == "--force") {
      o.force = true;
      o.force_registry = true;
      continue;
    }
    if (a == "--force-registry") {
      o.force_registry = true;
      continue;
    }
    return Usage();
  }
  if (const char* pw = std::getenv("PGPASSWORD")) o.pg_superuser_password = pw;
  std::string report, error;
  bool ok = kestrel::provision::Provision(o, &report, &error);
  std::fputs(report.c_str(), stdout);
  if (!ok) {
    std::fprintf(stderr, "kestrel-init: %s\n", error.c_str());
    return 1;
  }
  std::printf("instance ready: %s\n", o.root.c_str());
  return 0;
}
