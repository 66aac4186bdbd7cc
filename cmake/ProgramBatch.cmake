# Programs in batches: several sources that each make a program compile as one unit and link as one
# program (tests/batch). The unit is written by tests/batch/make_batch.cmake whenever a source
# changes; each program still runs alone, from a link that bears its name beside the batch.
set(VELNOR_BATCH_DIR ${CMAKE_CURRENT_LIST_DIR}/../tests/batch)
cmake_path(NORMAL_PATH VELNOR_BATCH_DIR)

# velnor_batch_unit(<batch> <variable> HEADER <header> [RENAME_MAIN] [ROOT <folder>]
#                   MEMBERS <name>=<source>...)
# Sets <variable> to the path of the batch's unit. HEADER is test_batch.h for QtTest programs and
# program_batch.h for sources with a main() of their own (RENAME_MAIN). With ROOT the unit names
# the sources and the headers beside them relative to that folder, which must be an include folder.
function(velnor_batch_unit batch variable)
  cmake_parse_arguments(arg "RENAME_MAIN" "HEADER;ROOT" "MEMBERS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${batch}_unit)
  set(manifest)
  set(sources)
  foreach(member ${arg_MEMBERS})
    string(APPEND manifest "${member}\n")
    string(REGEX REPLACE "^[^=]*=" "" source "${member}")
    list(APPEND sources ${source})
  endforeach()
  file(CONFIGURE OUTPUT ${dir}/manifest CONTENT "${manifest}")
  set(rename OFF)
  if(arg_RENAME_MAIN)
    set(rename ON)
  endif()
  add_custom_command(OUTPUT ${dir}/${batch}.cpp
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${dir}/manifest -DOUTPUT=${dir}/${batch}.cpp -DHEADER=${arg_HEADER}
            -DRENAME_MAIN=${rename} -DROOT=${arg_ROOT} -P ${VELNOR_BATCH_DIR}/make_batch.cmake
    DEPENDS ${dir}/manifest ${VELNOR_BATCH_DIR}/make_batch.cmake ${sources}
    COMMENT "Making the unit of ${batch}" VERBATIM)
  set(${variable} ${dir}/${batch}.cpp PARENT_SCOPE)
endfunction()

# velnor_batch_links(<batch target> <folder> <name>...): a link <folder>/<name> to the batch's
# program for each name, made whenever the program is.
function(velnor_batch_links target folder)
  foreach(name ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE_NAME:${target}> ${folder}/${name} VERBATIM)
  endforeach()
endfunction()
