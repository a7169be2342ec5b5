// Finding a model: a shipped model by name in the installed models folder
// (relative to the executable, so an installed tree can be moved) or in the
// source tree's models/, or the path prefix of an .hmm/.tab pair.
#ifndef QUORVANE_PREDICT_MODELS_H
#define QUORVANE_PREDICT_MODELS_H

#include <memory>
#include <string>
#include <vector>

struct model_location {
  std::string name;    // what the GFF3 header calls it
  std::string prefix;  // prefix + ".hmm" and prefix + ".tab" are the files
};

// Folders searched for NAME/NAME.hmm and NAME/NAME.tab, in order.
std::vector<std::string> model_folders();
// Every model found in those folders, the first of each name winning.
std::vector<model_location> list_models();
// A name, a path prefix, or the path of either file of the pair; an unknown
// name raises an error listing what exists, half a pair one naming the file
// that is missing.
model_location find_model(const std::string &name_or_path);

// Reads the model's .hmm and .tab; faults name the file at fault: a missing
// or unreadable file, an empty or truncated one, or the engine's reason.
class hmm;
std::unique_ptr<hmm> load_model(const model_location &where);

#endif
