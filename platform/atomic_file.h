// Replacing a file's contents so that a reader sees either the old or the
// new file, never a part of one, and a crash leaves one of the two: the data
// goes to a temporary file beside it (named after the writing process and
// thread, so writers do not share one), which is flushed to the disk
// (fsync), renamed over the file, and the directory is flushed too.
//
// A new file gets new_mode (exactly, whatever the umask); a file that
// exists keeps its mode.
#pragma once

#include <string>
#include <string_view>

#include "platform/status.h"

namespace kestrel::platform {

Status WriteFileAtomically(const std::string& path, std::string_view data, unsigned new_mode);

}  // namespace kestrel::platform
