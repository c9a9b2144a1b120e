// The full name the service gives a program it registers by itself, from
// the program's path: the "FileDescription" of the file's version resource
// when the file is a PE image (the last translation that has one), else the
// file's name. At most kMaxFullName characters.
#pragma once

#include <cstddef>
#include <string>

namespace kestrel::service {

inline constexpr size_t kMaxFullName = 255;

std::string ProgramFullName(const std::string& path);

}  // namespace kestrel::service
