// The site's administrators' group: what `kestrel-init --group NAME` gives
// it. The instance root becomes the group's (set-group-id, so what the
// service and the console make in it later is the group's too) and closed to
// everyone else; the registry file becomes readable, the SQLite database and
// the files beside it readable and writable by the group; the call
// interface's "SocketGroup" names it, so the service admits its members on
// the call socket and the control sockets are opened to it.
#pragma once

#include <string>

#include "provision/provision.h"

namespace kestrel::provision {

// Mode of the instance root and its folders when a group is named: owner and
// group only, new files inheriting the group.
inline constexpr unsigned kGroupDirMode = 02770;

// Gives o.group the instance root's files. False with *error (saying what to
// do) when the group does not exist or a file cannot be changed.
bool GrantSiteGroup(const Options& o, std::string* report, std::string* error);

}  // namespace kestrel::provision
