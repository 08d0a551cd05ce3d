// Program entry (start-up comes with the engine loop).
int main() { return 0; }
