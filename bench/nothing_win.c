/* The target of the Windows benchmark: starts and ends, nothing else. */
int main(void) { return 0; }
