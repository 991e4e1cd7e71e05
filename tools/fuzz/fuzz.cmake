# Fuzz targets: JSON reader (json_fuzz), SVG path data (svg_path_fuzz), the SVG
# importer (svg_fuzz), the PDF reader (pdf_fuzz) and the .mqli reader (mqli_fuzz).
# libFuzzer builds need clang-19:
#   CC=clang-19 CXX=clang++-19 cmake -S . -B build/fuzz -G Ninja -DMQL_FUZZ=ON -DMQL_TESTS=OFF
# (scripts/install-deps --fuzz installs the compiler and its runtime).
# Every input that ever failed is kept in tools/fuzz/regressions/<target>/;
# test builds replay them with the same checks (<target>_replay).
option(MQL_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(MQL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MQL_FUZZ needs clang (CC=clang-19 CXX=clang++-19)")
  endif()
  # Everything built here carries coverage for the fuzzer and the sanitizers.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# After the components: target name, source, library.
function(mql_fuzz_target name source library label)
  set(dir ${PROJECT_SOURCE_DIR}/tools/fuzz)
  if(MQL_FUZZ)
    add_executable(${name}_fuzz ${dir}/${source})
    target_link_libraries(${name}_fuzz PRIVATE ${library})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  endif()
  if(MQL_TESTS)
    add_executable(${name}_replay ${dir}/${source} ${dir}/replay.cpp)
    target_link_libraries(${name}_replay PRIVATE ${library})
    mql_warnings(${name}_replay)
    mql_sanitizer_defaults(${name}_replay)
    add_test(NAME FuzzRegressions.${name} COMMAND ${name}_replay ${dir}/regressions/${name})
    set_tests_properties(FuzzRegressions.${name} PROPERTIES LABELS ${label})
  endif()
endfunction()
