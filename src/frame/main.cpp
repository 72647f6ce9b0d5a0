// Program entry: hands the arguments to the frame.
#include "frame/program.h"

int main(int argc, char** argv) { keldrun::runProgram(argc, argv); }
