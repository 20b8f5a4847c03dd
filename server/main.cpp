// Process entry: the start-up sequence is assembled here as its parts land.
int main() { return 0; }
