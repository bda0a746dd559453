# Source discovery shared by every folder.
# Conventions: files ending in _win.cpp and folders named "win" are Windows-only;
# files ending in _posix.cpp are native-only.
function(orv_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND result ${files})
  endforeach()
  if(ORV_WINDOWS)
    list(FILTER result EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER result EXCLUDE REGEX "(_win\\.cpp|/win/[^/]*)$")
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# One GoogleTest executable per test folder and the folders below it. Under the Windows
# build the tests run through the emulator (Wine) that the toolchain file names.
function(orv_test_dir name dir)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE below LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}"
       CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  set(dirs ${dir})
  foreach(d IN LISTS below)
    if(IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${d}")
      list(APPEND dirs ${d})
    endif()
  endforeach()
  orv_sources(srcs ${dirs})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE ORV_FIXTURES="${ORV_FIXTURES}"
                             ORV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(ORV_WINDOWS)
    orv_deliverable(${name})
  endif()
  # Tests name their scratch folders after themselves; a temporary folder per build tree
  # keeps two trees (plain and sanitized, or two checkouts) running at once apart.
  set(scratch "${CMAKE_BINARY_DIR}/test-tmp")
  file(MAKE_DIRECTORY "${scratch}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS "${T_LABELS}"
                                  ENVIRONMENT "ORV_FIXTURES=${ORV_FIXTURES};TMPDIR=${scratch}")
endfunction()

# A Windows deliverable: checked after linking for imports that stock Windows lacks.
function(orv_deliverable target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_imports.sh $<TARGET_FILE:${target}>
    COMMENT "Checking imports of ${target}")
endfunction()

# Header-only libraries from Debian packages (CLI11, nlohmann-json). The cross build sees
# them through links in the build tree, never through /usr/include itself.
function(orv_header_only_deps target)
  set(dir ${CMAKE_BINARY_DIR}/header-only)
  foreach(lib CLI nlohmann)
    if(NOT EXISTS ${dir}/${lib})
      file(MAKE_DIRECTORY ${dir})
      file(CREATE_LINK /usr/include/${lib} ${dir}/${lib} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
