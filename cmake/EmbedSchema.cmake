# Writes OUT, a C++ source that holds the texts of the schema files FILES (a |-list, in
# order), so the program carries its schema and looks for no file when it runs.
# cmake -DOUT=... -DFILES=... -P EmbedSchema.cmake
set(body "")
string(REPLACE "|" ";" FILES "${FILES}")
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "^([0-9]+)_.*\\.sql$")
    message(FATAL_ERROR "${name}: a schema file is named NNN_what.sql")
  endif()
  math(EXPR version "${CMAKE_MATCH_1}")
  file(READ ${file} text)
  if(text MATCHES "\\)px800sql\"")
    message(FATAL_ERROR "${name} holds the embedding's end mark")
  endif()
  string(APPEND body "    {${version}, \"${name}\", R\"px800sql(${text})px800sql\"},\n")
endforeach()
file(WRITE ${OUT}.new
     "// Made by cmake/EmbedSchema.cmake from sql/*.sql at build time.\n"
     "#include \"central/Schema.hpp\"\n\n"
     "namespace px800::central {\n\n"
     "std::span<const SchemaFile> EmbeddedSchema() {\n"
     "  static constexpr SchemaFile kFiles[] = {\n${body}  };\n"
     "  return kFiles;\n"
     "}\n\n"
     "}  // namespace px800::central\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
