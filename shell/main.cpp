/*
 * Entry point: hands control to shell::run, which never returns.
 */
#include "shell/shell.h"

int main() { shell::run(); }
