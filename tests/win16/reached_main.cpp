// The main of a test task that must stop before it: its exit code says that it got this far.
extern "C" int main() { return 7; }
