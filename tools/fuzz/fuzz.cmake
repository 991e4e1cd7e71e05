# libFuzzer targets. Configure a separate build with clang-19:
#   CC=clang-19 CXX=clang++-19 cmake -S . -B build/fuzz -G Ninja -DMQL_FUZZ=ON -DMQL_TESTS=OFF
# (scripts/install-deps --fuzz installs the compiler and its runtime).
option(MQL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(MQL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MQL_FUZZ needs clang (CC=clang-19 CXX=clang++-19)")
  endif()
  # Everything built here carries coverage for the fuzzer and the sanitizers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)

  add_executable(mqli_fuzz ${CMAKE_CURRENT_LIST_DIR}/mqli_decode_fuzz.cpp)
  target_link_libraries(mqli_fuzz PRIVATE mql_io)
  target_link_options(mqli_fuzz PRIVATE -fsanitize=fuzzer)
endif()
