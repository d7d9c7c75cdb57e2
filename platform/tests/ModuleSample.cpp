// A small run-time module for the loader's tests.
extern "C" __attribute__((visibility("default"))) int _Twice(int value) { return 2 * value; }
