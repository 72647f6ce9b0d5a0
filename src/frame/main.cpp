// Program entry: hands the arguments to the frame.
int main() { return 0; }
