// The trainer library's entry points in one header: gc levels, counting
// along the gene model, estimation and the model writer.
#ifndef QUORVANE_TRAIN_MODEL_H
#define QUORVANE_TRAIN_MODEL_H

#include "counting.h"
#include "estimation.h"
#include "gc_levels.h"
#include "model_writer.h"

#endif
