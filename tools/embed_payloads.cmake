# Writes the payload fixtures that kestrel-load replays into a C++ source.
set(files http-get-curl.bin http-post-curl.bin http-get-proxy-curl.bin tls-hello-curl.bin
  tls-hello-openssl.bin dns-query-dig.bin dns-answer-recursive.bin ftp-retr-curl.bin)
set(body "// Generated from tests/data/payloads; do not edit.\n#include <string>\n#include <vector>\nnamespace kestrel::tools {\nconst std::vector<std::string>& RecordedPayloads() {\n  static const std::vector<std::string> v = {\n")
foreach(f ${files})
  file(READ ${DIR}/${f} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(LENGTH "${hex}" hexlen)
  math(EXPR len "${hexlen} / 2")
  string(APPEND body "      std::string(\"${escaped}\", ${len}),  // ${f}\n")
endforeach()
string(APPEND body "  };\n  return v;\n}\n}  // namespace kestrel::tools\n")
file(WRITE ${OUT} "${body}")
