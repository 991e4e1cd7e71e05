# One static library per component directory, named mql_<component>.
# Sources are the folder's .cpp files; *_test.cpp files form the component's
# test executable <component>_tests (CTest label <component>), and
# *_gui_test.cpp files form <component>_gui_tests (labels <component>, gui).

function(mql_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A GoogleTest executable linked with its component, discovered by CTest.
function(_mql_test_executable target sources deps)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE mql_${name} ${deps} mql_test_paths GTest::gmock
                        GTest::gtest_main)
  mql_warnings(${target})
  # GCC 12 at -O3 warns inside libstdc++'s own string, vector and future code
  # once it is inlined into test bodies (false positives fixed in GCC 13,
  # e.g. its bug 105329); our libraries are built without this.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
     AND CMAKE_BUILD_TYPE STREQUAL "Release")
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-free-nonheap-object
                           -Wno-array-bounds -Wno-maybe-uninitialized)
  endif()
  mql_sanitizer_defaults(${target})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST ${ARGN})
endfunction()

# The build's folders for tests (base/testing/test_paths.hpp), in one generated
# file: compile lines then carry no absolute path, and ccache serves a clone in
# another folder.
function(mql_test_paths_library)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/test_paths.cpp.in
                 ${PROJECT_BINARY_DIR}/generated/test_paths.cpp @ONLY)
  add_library(mql_test_paths STATIC ${PROJECT_BINARY_DIR}/generated/test_paths.cpp)
  target_include_directories(mql_test_paths PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# mql_component(NAME DEPS <targets...> [TEST_DEPS <targets...>])
function(mql_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(lib_sources)
  set(test_sources)
  set(gui_test_sources)
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_gui_test\\.cpp$")
      list(APPEND gui_test_sources ${src})
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()

  if(NOT lib_sources)
    # A component that has no sources yet is a header-only interface.
    add_library(mql_${name} INTERFACE)
    target_include_directories(mql_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(mql_${name} INTERFACE ${ARG_DEPS})
  else()
    add_library(mql_${name} STATIC ${lib_sources})
    target_include_directories(mql_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(mql_${name} PUBLIC ${ARG_DEPS})
    mql_warnings(mql_${name})
  endif()

  if(NOT MQL_TESTS)
    return()
  endif()
  # Every test of this folder carries the component's label.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${name})
  if(test_sources)
    _mql_test_executable(${name}_tests "${test_sources}" "${ARG_TEST_DEPS}")
  endif()
  if(gui_test_sources)
    _mql_test_executable(${name}_gui_tests "${gui_test_sources}" "${ARG_TEST_DEPS}"
                         PROPERTIES LABELS gui)
  endif()
endfunction()
