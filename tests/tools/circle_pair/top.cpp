// Calls into the circle without being called back: not part of it.
int left_steps(int n);

int steps_from_top(int n) { return left_steps(n); }
