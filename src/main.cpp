#include "app/cli/entry.hpp"

int main(int argc, char** argv) {
  return app::main::main(argc, argv);
}
