# Writes the unit of a batch of programs (cmake -DMANIFEST=<file> -DOUTPUT=<file> -DHEADER=<file>
# [-DRENAME_MAIN=ON] [-DROOT=<folder>] -P make_batch.cmake). The manifest has a line
# "<name>=<source>" per program; with ROOT, the unit names sources and the headers beside them
# relative to that folder.
# HEADER comes first (test_batch.h for tests, program_batch.h otherwise); then every header the
# sources include, once, at file scope; then each source in a namespace of its own, where its
# includes are already done, and its entry point enlisted under its name. RENAME_MAIN: the sources
# define main() itself, which becomes their entry point.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${MANIFEST}" members)
set(headers)
set(bodies)
foreach(member IN LISTS members)
  string(FIND "${member}" "=" at)
  string(SUBSTRING "${member}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${member}" ${at} -1 source)
  get_filename_component(dir "${source}" DIRECTORY)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "\\.moc\"")
      continue()
    endif()
    # A header beside the source is named by its full path, as the source's own include finds it.
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]+[>\"]).*$" "\\1" header "${line}")
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" local "${header}")
    if(NOT local STREQUAL header AND EXISTS "${dir}/${local}")
      set(header "${dir}/${local}")
      cmake_path(NORMAL_PATH header)
      if(ROOT)
        file(RELATIVE_PATH header "${ROOT}" "${header}")
      endif()
      set(header "\"${header}\"")
    endif()
    set(line "#include ${header}")
    if(NOT line IN_LIST headers)
      list(APPEND headers "${line}")
    endif()
  endforeach()
  set(named "${source}")
  if(ROOT)
    file(RELATIVE_PATH named "${ROOT}" "${source}")
  endif()
  set(source_line "#include \"${named}\"")
  if(RENAME_MAIN)
    set(source_line "#define main velnorBatchRun\n${source_line}\n#undef main")
  endif()
  string(APPEND bodies "\nnamespace velnor_batch_${name} {\n${source_line}\nVELNOR_BATCH_ENLIST(\"${name}\")\n}  // namespace velnor_batch_${name}\n")
endforeach()
list(JOIN headers "\n" headers)
# What moc's output includes, done here too.
file(WRITE "${OUTPUT}.new" "// Made by the build from the sources below: do not edit.\n#include \"${HEADER}\"\n\n#include <memory>\n#include <QtCore/qbytearray.h>\n#include <QtCore/qmetatype.h>\n${headers}\n${bodies}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
