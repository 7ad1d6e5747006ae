// Compiled without debug information: the circle check cannot see what it takes from headers.
int plain_steps(int n) { return n + 1; }
