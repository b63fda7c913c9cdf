// Loaded by the loader tests.
extern "C" int answer_value() { return 42; }
extern "C" int answer_twice(int x) { return 2 * x; }
