/* The start-up yardstick: a C program that does nothing. */
int main(void) { return 0; }
