// Two hand-written handler files that call each other, as a new circle among handlers would:
// the fetch handler stores through ops_store.cpp, whose handler fetches through this one.
int op_store_through(int n);

int op_fetch_through(int n) { return n <= 0 ? 0 : 1 + op_store_through(n - 1); }
