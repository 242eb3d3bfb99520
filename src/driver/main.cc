// Entry point of the product: the program with the platform's own
// data-access layer.

#include "driver/program.h"
#include "platform/database.h"

int main(int argc, char** argv) { return RunProgram(argc, argv, NewDatabase); }
