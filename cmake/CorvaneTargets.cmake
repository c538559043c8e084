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
