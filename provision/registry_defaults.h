// The registry values of a new installation: every row of the service's
// settings table that a new installation gets (kSettingRows, InstallValue),
// and the call interface's class key: the service that activation starts,
// the TCP endpoint (off until an administrator turns it on) and the site's
// shared key, made here once; the other computers of the site need a copy.
//
// Values already set are kept; the category service's values are replaced
// when given. A registry file that exists but holds nothing readable (a
// damaged file, an empty one) is refused unless Options::force_registry:
// writing fresh defaults into it would make a new shared key and drop the
// services' registrations without a word.
#pragma once

#include <string>

#include "provision/provision.h"

namespace kestrel::provision {

// The key of the service's call interface class, from its class identity.
std::string CallClassKeyPath();

// Writes a line per step to *report (also what became of the shared key).
// False with *error on failure; the file is then unchanged.
bool WriteRegistryDefaults(const Options& o, std::string* report, std::string* error);

}  // namespace kestrel::provision
