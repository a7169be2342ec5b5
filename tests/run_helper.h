// Runs the built engine binary and captures its exit status, standard output
// and standard error, for the end-to-end tests; temporary folders for them.
#ifndef QUORVANE_TESTS_RUN_HELPER_H
#define QUORVANE_TESTS_RUN_HELPER_H

#include <fcntl.h>
#include <poll.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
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

// Folders made by temp_dir() that are still to be removed at exit.
inline std::set<std::string> &pending_temp_dirs() {
  static std::set<std::string> dirs;
  static const bool registered = [] {
    atexit([] {
      for (const std::string &d : pending_temp_dirs()) std::filesystem::remove_all(d);
    });
    return true;
  }();
  (void)registered;
  return dirs;
}

// A fresh temporary directory per call, so tests never depend on the working
// directory; removed when the test program ends. Prefer temp_folder.
inline std::string temp_dir() {
  char templ[] = "/tmp/quorvane-test-XXXXXX";
  char *d = mkdtemp(templ);
  if (d == nullptr) return "/tmp";
  pending_temp_dirs().insert(d);
  return d;
}

// Runs a shell command line; stdin is empty.
inline run_result sh(const std::string &cmd) {
  std::string dir = temp_dir();
  std::string out_path = dir + "/stdout", err_path = dir + "/stderr";
  int raw = system(("(" + cmd + ") >" + shell_quote(out_path) + " 2>" + shell_quote(err_path) + " </dev/null").c_str());
  run_result r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// A fresh temporary directory, removed with everything in it when the test ends.
struct temp_folder {
  std::string path;
  temp_folder() {
    char templ[] = "/tmp/quorvane-test-XXXXXX";
    char *d = mkdtemp(templ);
    path = d ? d : "";
  }
  ~temp_folder() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
  temp_folder(const temp_folder &) = delete;
  temp_folder &operator=(const temp_folder &) = delete;
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

// How run_engine runs the binary: in folder cwd (unless empty), and with a
// limit in bytes on every file it writes (0: none). Writes beyond the limit
// fail with "File too large", as SIGXFSZ is ignored.
struct run_setting {
  std::string cwd;
  long file_size_limit = 0;
  // Runs without the power to read or write past file permissions, so a
  // test of an unreadable file holds when the tests run as root.
  bool obey_permissions = false;
};

// Drops the capabilities that override file permissions, for this process
// and what it executes; false when the system does not let it.
inline bool drop_permission_override() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && prctl(PR_CAPBSET_READ, cap, 0, 0, 0) != 0) return false;
    const unsigned bit = 1u << (cap % 32);
    data[cap / 32].effective &= ~bit;
    data[cap / 32].permitted &= ~bit;
    data[cap / 32].inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Runs the engine with args (no shell expansion), standard input empty.
inline run_result run_engine(const std::vector<std::string> &args, const run_setting &how = {}) {
  run_result r{-1, "", ""};
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return r;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  std::vector<std::string> argv_text = {QUORVANE_BIN};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &a : argv_text) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    // The child: pipes are not files, so the size limit spares them.
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (!how.cwd.empty() && chdir(how.cwd.c_str()) != 0) _exit(126);
    if (how.obey_permissions && !drop_permission_override()) _exit(125);
    if (how.file_size_limit > 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{static_cast<rlim_t>(how.file_size_limit), static_cast<rlim_t>(how.file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  if (pid > 0) {
    std::string *text[2] = {&r.out, &r.err};
    int open_pipes = 2;
    while (open_pipes > 0 && poll(fds, 2, -1) > 0) {
      for (int k = 0; k < 2; k++) {
        if (fds[k].fd < 0 || fds[k].revents == 0) continue;
        char buffer[4096];
        ssize_t got = read(fds[k].fd, buffer, sizeof buffer);
        if (got > 0) {
          text[k]->append(buffer, static_cast<size_t>(got));
        } else {
          close(fds[k].fd);
          fds[k].fd = -1;
          open_pipes--;
        }
      }
    }
    int raw = 0;
    if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  }
  for (const pollfd &p : fds)
    if (p.fd >= 0) close(p.fd);
  return r;
}

inline run_result run_engine(const std::vector<std::string> &args, const std::string &cwd) {
  run_setting how;
  how.cwd = cwd;
  return run_engine(args, how);
}

// Starts a binary (args[0]) with its standard streams on /dev/null, for a
// test that signals it; the child's process id.
inline pid_t spawn_silent(std::vector<std::string> args) {
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Polls a condition every 10 ms, for at most `seconds`; whether it held.
template <class condition>
inline bool wait_until(condition holds, int seconds) {
  for (int tries = 0; tries < seconds * 100; tries++) {
    if (holds()) return true;
    usleep(10000);
  }
  return holds();
}

// Sends sig to a spawned run and reaps it: its raw wait status, -1 when it
// could not be reaped.
inline int kill_and_reap(pid_t pid, int sig) {
  kill(pid, sig);
  int raw = 0;
  return waitpid(pid, &raw, 0) == pid ? raw : -1;
}

// The last line of a text without its newline ("" for an empty text).
inline std::string last_line(const std::string &text) {
  std::string t = text;
  if (!t.empty() && t.back() == '\n') t.pop_back();
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// In dir: a model of one intergenic state that emits only A and T (prefix
// dir/tiny) and in.fa, whose record bad (AAGTT) it cannot produce, beside good.
inline void write_tiny_model(const std::string &dir) {
  write_file(dir + "/tiny.hmm", "state ig A x ig_tab\nstart ig one\ntransition ig ig one\n");
  write_file(dir + "/tiny.tab",
             "gccontent: all 0 100 :end\nfrequency: one 1 * :end\n"
             "table: ig_tab all 0\n  A 0.5\n  C 0\n  G 0\n  T 0.5\n:end\n");
  write_file(dir + "/in.fa", ">good\nAATTA\n>bad\nAAGTT\n");
}

#endif
