#pragma once

// The process entry: decides between the GL probe child, a command-line verb
// and the GTK application, and returns the exit code.

namespace app::main {
int main(int argc, char** argv);
}  // namespace app::main
