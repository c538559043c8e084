# Shared helpers for the project's targets.

# Compiler warnings for one of our own targets (never for third-party code).
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough)
  if(CORVANE_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# corvane_module(NAME SOURCES ... DEPS ...): one static library per source folder.
# Headers are included as "module/header.h" from src/.
function(corvane_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(corvane_${name} STATIC ${M_SOURCES})
  target_include_directories(corvane_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(corvane_${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  corvane_warnings(corvane_${name})
endfunction()

# Scrambles ENV_FILE (may be empty: an empty copy) into a generated source that
# defines the embedded configuration copy, and adds it to TARGET.
function(corvane_embed_env target env_file)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded_env.cpp")
  set(deps "${PROJECT_SOURCE_DIR}/cmake/ScrambleEnv.cmake")
  if(env_file)
    list(APPEND deps "${env_file}")
  endif()
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} "-DIN=${env_file}" "-DOUT=${out}" "-DKEY_HEX=${CORVANE_ENV_SCRAMBLE_KEY}"
            -P "${PROJECT_SOURCE_DIR}/cmake/ScrambleEnv.cmake"
    DEPENDS ${deps}
    COMMENT "Embedding scrambled configuration for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# corvane_embed_folder(TARGET ROOT FUNCTION [VENDOR LIST MODULES]): embeds every
# file under ROOT into TARGET as the table that FUNCTION (a qualified name,
# declared in a project header) returns. VENDOR adds the files that LIST names
# (lines "<path in the table> <file under MODULES>", # for comments).
function(corvane_embed_folder target root function)
  cmake_parse_arguments(E "" "" "VENDOR" ${ARGN})
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${root}" "${root}/*")
  list(FILTER files EXCLUDE REGEX "(^|/)\\.")
  list(SORT files)
  set(abs_files "")
  foreach(f IN LISTS files)
    list(APPEND abs_files "${root}/${f}")
  endforeach()
  set(lines ${files})
  if(E_VENDOR)
    list(GET E_VENDOR 0 vendor_list)
    list(GET E_VENDOR 1 modules)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vendor_list}")
    file(STRINGS "${vendor_list}" vendor_lines)
    foreach(line IN LISTS vendor_lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      endif()
      string(REGEX MATCH "^([^ \t]+)[ \t]+([^ \t]+)$" matched "${line}")
      if(NOT matched)
        message(FATAL_ERROR "${vendor_list}: cannot read the line \"${line}\"")
      endif()
      set(source "${modules}/${CMAKE_MATCH_2}")
      if(NOT EXISTS "${source}")
        message(FATAL_ERROR "${source} is missing: run scripts/setup to install the page's npm packages")
      endif()
      list(APPEND lines "${CMAKE_MATCH_1}\t${source}")
      list(APPEND abs_files "${source}")
    endforeach()
  endif()
  string(MAKE_C_IDENTIFIER "${function}" tag)
  set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_${tag}_files.txt")
  list(JOIN lines "\n" list_text)
  file(CONFIGURE OUTPUT "${list_file}" CONTENT "${list_text}\n")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_${tag}.cpp")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CORVANE_EMBED_COMMAND} "${root}" "${list_file}" "${out}" "${function}"
    DEPENDS ${CORVANE_EMBED_DEPENDS} "${list_file}" ${abs_files}
    COMMENT "Embedding ${root} in ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

# The page files of the launcher (shell::embeddedFrontend).
function(corvane_embed_frontend target root)
  corvane_embed_folder(${target} "${root}" "corvane::shell::embeddedFrontend" ${ARGN})
endfunction()
