int RunBenchmark(int, char**) { return 2; }
