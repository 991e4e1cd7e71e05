# Checks the hyphenation data against its published digests and writes it out
# as C++ byte arrays. Run with -DPATTERNS= -DEXCEPTIONS= -DOUT=.
set(expected_patterns 0f57318b878b132547ae92db39a6e1d1cf2a05d9008874955d6ecb910007a463)
set(expected_exceptions 5e785c27e151f878c312991d937b5582615b77737ab30bac413d5967d6aa21da)

function(check_digest file expected)
  file(SHA256 ${file} actual)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${file}: SHA-256 ${actual}, expected ${expected}")
  endif()
endfunction()

function(as_array file name out_var)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # Break the initialiser into lines of 16 bytes.
  string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
  set(${out_var}
      "extern const char ${name}[] = {\n    ${bytes}};\nextern const std::size_t ${name}_size = ${size};\n"
      PARENT_SCOPE)
endfunction()

check_digest(${PATTERNS} ${expected_patterns})
check_digest(${EXCEPTIONS} ${expected_exceptions})
as_array(${PATTERNS} kHyphenationPatterns patterns)
as_array(${EXCEPTIONS} kHyphenationExceptions exceptions)
file(WRITE ${OUT}.tmp
     "// Generated from src/text/data by embed.cmake; do not edit.\n#include <cstddef>\n\nnamespace text::hyphenator::data {\n${patterns}${exceptions}}  // namespace text::hyphenator::data\n")
file(RENAME ${OUT}.tmp ${OUT})
