#pragma once

// Where the checkout and the build folder are, for test executables only. The
// paths live in one generated file compiled once per build folder, so no other
// compile line carries an absolute path and a clone elsewhere hits the cache.

namespace base::testing {

const char* source_dir();  // the checkout's root
const char* binary_dir();  // the build folder (executables, generated files)

}  // namespace base::testing

#define MQL_SOURCE_DIR (::base::testing::source_dir())
#define MQL_BINARY_DIR (::base::testing::binary_dir())
