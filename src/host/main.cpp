// Entry point of the corvanth program.
int main() { return 0; }
