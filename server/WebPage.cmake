# Writes OUTPUT, a C++ source that holds the web page's files (WEB, a
# folder) as byte arrays, for PageFiles() of WebPage.h. Run as a script:
#   cmake -DWEB=server/web -DOUTPUT=WebPageFiles.cpp -P WebPage.cmake
# Each file and its media type; all are UTF-8.
set(Files "index.html|text/html" "app.js|text/javascript" "app.css|text/css")
set(Arrays "")
set(Entries "")
set(Index 0)
foreach(Entry IN LISTS Files)
  string(REPLACE "|" ";" Parts "${Entry}")
  list(GET Parts 0 Name)
  list(GET Parts 1 Type)
  file(READ "${WEB}/${Name}" Hex HEX)
  string(LENGTH "${Hex}" HexLength)
  math(EXPR Size "${HexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," Bytes "${Hex}")
  # An empty file still needs an array of one byte.
  string(APPEND Arrays "const char File${Index}[] = {${Bytes} 0};\n")
  string(APPEND Entries "    {\"/${Name}\", \"${Type}; charset=utf-8\", {File${Index}, ${Size}}},\n")
  math(EXPR Index "${Index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by server/WebPage.cmake from server/web/; not to be edited.\n"
  "#include \"WebPage.h\"\n\nnamespace Tessarune {\n\nnamespace {\n\n${Arrays}\n"
  "const TPageFile Files[] = {\n${Entries}};\n\n}  // namespace\n\n"
  "std::span<const TPageFile> PageFiles()\n{\n    return Files;\n}\n\n}  // namespace Tessarune\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
