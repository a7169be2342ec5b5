/*
 * Turns a model name or path into a location and loads the pair of files found there. A location
 * is a name to show and a path prefix; adding .hmm and .tab to the prefix gives the two files.
 * find_model resolves what the user typed, using list_models for shipped models, and load_model
 * takes the result. Nothing is cached, so each call looks at the file system again, and failures
 * to find or load a model are thrown as error.
 */
#include "models.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "hmm.h"
#include "input.h"
#include "shared.h"

namespace {

// stat follows symbolic links, so a link to a regular file counts. A path that cannot be examined
// is simply not a file.
bool is_file(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// readlink adds no terminating NUL, so the string is built from the returned length. An empty
// result tells model_folders to leave this place out.
std::string executable_folder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.rfind('/'));
}

}  // namespace

std::vector<std::string> model_folders() {
  std::vector<std::string> folders;
  const std::string exe = executable_folder();
  // Found relative to the executable, so an installed tree can sit anywhere: /opt/q/bin leads to
  // /opt/q/bin/../share/quorvane/models.
  if (!exe.empty()) folders.push_back(exe + "/../share/quorvane/models");
#ifdef QUORVANE_SOURCE_MODELS
  // Comes second, so a model beside the executable hides one of the same name here.
  folders.push_back(QUORVANE_SOURCE_MODELS);
#endif
  return folders;
}

std::vector<model_location> list_models() {
  std::vector<model_location> found;
  std::set<std::string> names;
  for (const std::string &folder : model_folders()) {
    DIR *d = opendir(folder.c_str());
    // A folder that cannot be opened is passed over, not reported.
    if (d == nullptr) continue;
    std::vector<std::string> here;
    while (dirent *e = readdir(d)) {
      const std::string name = e->d_name;
      if (name[0] == '.') continue;
      const std::string prefix = folder + "/" + name + "/" + name;
      // A model's folder and files share one name: m is listed only if m/m.hmm and m/m.tab both
      // exist.
      if (is_file(prefix + ".hmm") && is_file(prefix + ".tab")) here.push_back(name);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes the list repeatable within each folder, while
    // folder order still decides which duplicate wins.
    std::sort(here.begin(), here.end());
    for (const std::string &name : here)
      if (names.insert(name).second) {
        // Resolves the ".." of the install path for display; if that fails, the unresolved path
        // serves.
        char real[PATH_MAX];
        const std::string dir = folder + "/" + name;
        const std::string shown = realpath(dir.c_str(), real) ? std::string(real) : dir;
        found.push_back({name, shown + "/" + name});
      }
  }
  return found;
}

// The first match wins: a pair at the path, then a shipped name, then a folder holding exactly one
// pair. A pair in the working directory thus comes before a shipped model of the same name.
model_location find_model(const std::string &name_or_path) {
  auto pair_at = [](const std::string &prefix) { return is_file(prefix + ".hmm") && is_file(prefix + ".tab"); };
  std::string prefix = name_or_path;
  // A path may name either file of the pair.
  for (const char *ext : {".hmm", ".tab"}) {
    // The extension is cut only when both files exist, so m.hmm becomes m, but with m.tab missing
    // the path stays as typed.
    const size_t n = strlen(ext);
    if (prefix.size() > n && prefix.compare(prefix.size() - n, n, ext) == 0 && is_file(prefix) &&
        pair_at(prefix.substr(0, prefix.size() - n)))
      prefix = prefix.substr(0, prefix.size() - n);
  }
  // A path names the model as given: its file name alone is often just "model".
  if (pair_at(prefix)) return {prefix, prefix};
  // Fetched before the name test because the last error message lists these models too.
  const std::vector<model_location> models = list_models();
  if (name_or_path.find('/') == std::string::npos)
    for (const model_location &m : models)
      if (m.name == name_or_path) return m;
  // A folder holding one model (a shipped model's folder, quorvane-annotate's output).
  struct stat st;
  if (stat(name_or_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::string folder = name_or_path;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::vector<std::string> pairs;
    if (DIR *d = opendir(folder.c_str())) {
      while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        // Only complete pairs count, so a stray .hmm without its .tab does not make the folder
        // ambiguous.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hmm") == 0 &&
            pair_at(folder + "/" + name.substr(0, name.size() - 4)))
          pairs.push_back(name.substr(0, name.size() - 4));
      }
      closedir(d);
    }
    std::sort(pairs.begin(), pairs.end());
    // The folder is shown as the name, while the prefix points at the pair inside it.
    if (pairs.size() == 1) return {folder, folder + "/" + pairs[0]};
    std::string list;
    for (const std::string &p : pairs) list += (list.empty() ? "" : ", ") + p;
    if (pairs.empty()) throw error("%s: no such model (the folder holds no .hmm and .tab pair)", name_or_path.c_str());
    throw error("%s: the folder holds several models (%s); name one of them", name_or_path.c_str(), list.c_str());
  }
  // Half a pair: name the file that is missing.
  const std::string hmm = name_or_path + ".hmm", tab = name_or_path + ".tab";
  // True when exactly one of the two files exists.
  if (is_file(hmm) != is_file(tab)) {
    const std::string &missing = is_file(hmm) ? tab : hmm, &present = is_file(hmm) ? hmm : tab;
    throw error("%s: no such model (%s is there but %s is missing)", name_or_path.c_str(), present.c_str(),
                missing.c_str());
  }
  std::string known;
  for (const model_location &m : models) known += (known.empty() ? "" : ", ") + m.name;
  throw error("%s: no such model (no %s.hmm and %s.tab; shipped models: %s)", name_or_path.c_str(),
              name_or_path.c_str(), name_or_path.c_str(), known.empty() ? "none found" : known.c_str());
}

namespace {

std::unique_ptr<hmm> load_model_files(const model_location &where) {
  const std::string hmm_path = where.prefix + ".hmm", tab_path = where.prefix + ".tab";
  FILE *hf = fopen(hmm_path.c_str(), "r");
  if (hf == nullptr) throw error("%s: %s", hmm_path.c_str(), strerror(errno));
  FILE *tf = fopen(tab_path.c_str(), "r");
  if (tf == nullptr) {
    // Saved first, since fclose may change errno before the message is built.
    const int err = errno;
    fclose(hf);
    throw error("%s: %s", tab_path.c_str(), strerror(err));
  }
  try {
    // The engine's messages then name the file and line at fault.
    return std::unique_ptr<hmm>(read_hmm(tf, hf, true, tab_path.c_str(), hmm_path.c_str(), true));
  } catch (const error &e) {
    // load_model compares against this "prefix: message" form, so the two must change together.
    throw error("%s: %s", where.prefix.c_str(), e.msg.c_str());
  }
}

}  // namespace

// A model file that ends too soon is named first, as every other fault is:
// the engine's message puts the file after the reason.
std::unique_ptr<hmm> load_model(const model_location &where) {
  try {
    return load_model_files(where);
  } catch (const error &e) {
    for (const char *ext : {".tab", ".hmm"}) {
      const std::string path = where.prefix + ext;
      // The whole text must match, including the engine's wording; any other error leaves the loop
      // and is rethrown unchanged.
      if (e.msg != where.prefix + ": Unexpected end of file " + path) continue;
      struct stat st;
      const bool empty = stat(path.c_str(), &st) == 0 && st.st_size == 0;
      throw error("%s: %s", path.c_str(), empty ? "empty file" : "unexpected end of file");
    }
    throw;
  }
}

