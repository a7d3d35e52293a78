// Entry point of the launcher. The start-up arrives with the shell.
int main() { return 0; }
