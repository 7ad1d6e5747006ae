// The other half of the circle (left.cpp).
int left_steps(int n);

int right_steps(int n) { return n <= 0 ? 0 : 1 + left_steps(n - 1); }
