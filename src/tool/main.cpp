/*
 * Drops the program name and runs the tool on the process's standard streams.
 */
#include <iostream>

#include "tool/commands.h"

int main(int argc, char** argv) {
  zv::tool::Args args(argv + 1, argv + argc);
  return zv::tool::runTool(args, {std::cin, std::cout, std::cerr});
}
