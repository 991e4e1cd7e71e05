# Sanitizer builds: scripts/test --asan (AddressSanitizer with
# UndefinedBehaviorSanitizer, build/asan) or --tsan (ThreadSanitizer,
# build/tsan), both with clang-19 (scripts/install-deps --fuzz).
# asio 1.22 looks for clang's coroutines under the old technical
# specification's macro, which clang 19 no longer defines, and so leaves
# co_await out although the standard <coroutine> is there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_definitions(ASIO_HAS_CO_AWAIT=1)
endif()

option(MQL_TSAN "Build with ThreadSanitizer" OFF)
option(MQL_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(MQL_TSAN AND MQL_ASAN)
  message(FATAL_ERROR "MQL_TSAN and MQL_ASAN exclude each other: use one build folder each")
endif()
if(MQL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(MQL_ASAN)
  # Undefined behaviour stops the program instead of printing and going on.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The runtime's default options and the leak and race suppressions, built into every
# executable: a test run directly, and the program the tests start with an
# environment of their own, behave as under ctest.
if(MQL_ASAN OR MQL_TSAN)
  # Reports name our functions only through the symbolizer. Not found, the
  # runtimes look for it on PATH.
  find_program(MQL_LLVM_SYMBOLIZER NAMES llvm-symbolizer-19 llvm-symbolizer)
  if(NOT MQL_LLVM_SYMBOLIZER)
    set(MQL_LLVM_SYMBOLIZER "")
  endif()
  file(READ ${CMAKE_CURRENT_LIST_DIR}/lsan.supp MQL_LSAN_SUPPRESSIONS)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/tsan.supp MQL_TSAN_SUPPRESSIONS)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/defaults.cpp.in
                 ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_CURRENT_LIST_DIR}/lsan.supp ${CMAKE_CURRENT_LIST_DIR}/tsan.supp)
  add_library(mql_sanitizer_defaults OBJECT ${CMAKE_BINARY_DIR}/sanitizer_defaults.cpp)
endif()

function(mql_sanitizer_defaults target)
  if(TARGET mql_sanitizer_defaults)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:mql_sanitizer_defaults>)
  endif()
endfunction()
