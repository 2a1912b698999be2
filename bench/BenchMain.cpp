/*
 * Passes the arguments to the benchmark runner and returns its result.
 */
#include "RunBenchmarks.h"

int main(int argc, char **argv)
{
    return norv::bench::RunBenchmarksAndCleanUp(argc, argv);
}
