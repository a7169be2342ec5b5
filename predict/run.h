// The run of quorvane-predict: model, genome, pieces on the thread pipeline,
// joins in piece order, outputs in record order. The one place that catches
// errors, prints them and chooses the exit status.
#ifndef QUORVANE_PREDICT_RUN_H
#define QUORVANE_PREDICT_RUN_H

#include <string>

// Returns the exit status: 0, 1 (some piece had probability 0) or 2 (an
// error, reported on standard error as "quorvane-predict: FILE: reason").
int predict_main(int argc, char **argv);

#endif
