// Runs the built engine binary and captures its exit status, standard output
// and standard error, for the end-to-end tests.
#ifndef QUORVANE_TESTS_RUN_HELPER_H
#define QUORVANE_TESTS_RUN_HELPER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct run_result {
  int status;
  std::string out;
  std::string err;
};

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A fresh temporary directory per call, so tests never depend on the working directory.
inline std::string temp_dir() {
  char templ[] = "/tmp/quorvane-test-XXXXXX";
  char *d = mkdtemp(templ);
  return d ? std::string(d) : std::string("/tmp");
}

inline std::string shell_quote(const std::string &s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

// Runs the engine with args (no shell expansion of args), in directory cwd.
inline run_result run_engine(const std::vector<std::string> &args, const std::string &cwd = "") {
  std::string dir = temp_dir();
  std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
  std::string cmd;
  if (!cwd.empty()) cmd = "cd " + shell_quote(cwd) + " && ";
  cmd += shell_quote(QUORVANE_BIN);
  for (const auto &a : args) cmd += " " + shell_quote(a);
  cmd += " >" + shell_quote(out_path) + " 2>" + shell_quote(err_path) + " </dev/null";
  int raw = system(cmd.c_str());
  run_result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

#endif
