// The other half of the handlers' circle (ops_fetch.cpp).
int op_fetch_through(int n);

int op_store_through(int n) { return n <= 0 ? 0 : 2 + op_fetch_through(n - 1); }
