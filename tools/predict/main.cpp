// quorvane-predict: whole genomes through the engine (see run.h).
#include "run.h"

int main(int argc, char **argv) { return predict_main(argc, argv); }
