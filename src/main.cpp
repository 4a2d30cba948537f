/*
 * Hands the command line to the shell, then exits with 0.
 */
#include "shell/shell.hpp"

int main(int argc, char** argv) {
  tollbrook::shell::run_program(argc, argv);
}
