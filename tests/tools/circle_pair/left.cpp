// Half of a circle of two files for the circle check's own tests: left calls right, right calls
// left.
int right_steps(int n);

int left_steps(int n) { return n <= 0 ? 0 : 1 + right_steps(n - 1); }
