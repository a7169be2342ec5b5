// Entry point: banner, command line, then the run.
#include <cstdio>

#include "options.h"

int main(int argc, char **argv) {
  fprintf(stderr, "Quorvane HMM engine.\n");
  options opt(argc, argv);
  (void)opt;
  return 0;
}
