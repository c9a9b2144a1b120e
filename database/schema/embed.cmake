# Writes the schema scripts into a C++ source as raw string literals.
file(READ ${SQLITE} sqlite_text)
file(READ ${POSTGRES} postgres_text)
file(WRITE ${OUT} "// Generated from database/schema/*.sql; do not edit.\n"
  "#include \"database/schema_scripts.h\"\n"
  "namespace kestrel::db {\n"
  "const char kSqliteSchema[] = R\"KSQL(${sqlite_text})KSQL\";\n"
  "const char kPostgresSchema[] = R\"KSQL(${postgres_text})KSQL\";\n"
  "}  // namespace kestrel::db\n")
