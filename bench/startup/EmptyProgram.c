/* The baseline of the command line's start: a program that does nothing. */
int main(void) { return 0; }
