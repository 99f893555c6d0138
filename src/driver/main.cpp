/*
 * Passes the process arguments to run_dorvask and exits with its status.
 */
#include "driver/run.hpp"

int main(int argc, char** argv) { return dorvask::run_dorvask(argc, argv); }
