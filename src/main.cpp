/*
 * Passes the arguments to ostrel::run and returns its result as exit status.
 */
#include "driver.hpp"

int main(int argc, char** argv) { return ostrel::run(argc, argv); }
