// Entry point and run driver: banner, command line, model, then one FASTA
// record at a time through advisors, gc track, decoder, label file and gene
// files. The one place that catches `error` and chooses the exit status.
#include "main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "advisor.h"
#include "input.h"
#include "set_profile.h"
#include "shared.h"

// ------------------------------------------------------------ stream checks

void check_written(FILE *f, const char *file_name) {
  // A failed write leaves errno at its reason; a failing flush sets it anew.
  if (fflush(f) != 0 || ferror(f)) throw error("File %s could not be written: %s", file_name, strerror(errno));
}

void close_written(FILE *f, const char *file_name) {
  const bool failed = fflush(f) != 0 || ferror(f);
  const int reason = errno;
  if (fclose(f) != 0 || failed)
    throw error("File %s could not be written: %s", file_name, strerror(failed ? reason : errno));
}

// --------------------------------------------------------- gene file dispatch

namespace {

constexpr size_t NAME_BUFFER = 10001;
constexpr size_t FILE_NAME_BUFFER = 10100;

// Copies a header into a name buffer; headers are shorter than the buffer.
void copy_name(char *dest, const char *src) {
  snprintf(dest, NAME_BUFFER, "%s", src);
}

}  // namespace

void write_type(const char *name, const char *prefix, const char *suffix, label_parser &L,
                unique_names &names, int format, bool modify_ends) {
  char file_name[FILE_NAME_BUFFER];
  char seq_name[NAME_BUFFER];
  const char *mode = "w";
  if (format == FORMAT_GTF) {
    // One GTF file for all sequences, emptied at start-up.
    const std::string path = std::string(prefix) + suffix;
    if (path.size() + 1 > sizeof file_name) throw error("Output file name too long for sequence %s", name);
    memcpy(file_name, path.c_str(), path.size() + 1);
    names.generate_name_fasta(name, seq_name, "", "", sizeof seq_name);
    mode = "a";
  } else {
    names.generate_name_fasta(name, file_name, prefix, suffix, sizeof file_name);
    copy_name(seq_name, name[0] == '>' ? name + 1 : name);
  }
  FILE *f = fopen(file_name, mode);
  if (f == nullptr) throw error("File %s could not be opened for writing.", file_name);
  // Exons that overlap are reported on standard error, once for every format written.
  const std::string text = format_genes(L.genes(stderr), seq_name, format, modify_ends);
  fwrite(text.data(), 1, text.size(), f);
  close_written(f, file_name);
}

void write_files(const char *name, const char *oldname, const char *labels, int n,
                 const options &opt, label_parser &L, unique_names &names) {
  char name1[NAME_BUFFER], oldname1[NAME_BUFFER];
  copy_name(name1, name);
  copy_name(oldname1, oldname);
  const bool first = oldname1[0] == 0, last = name1[0] == 0;

  bool ok = true;
  int from = 1, to = n;
  if (!first) ok = parse_name_boundaries(oldname1, from, to);
  if (ok && !last) {
    ok = parse_name_boundaries(name1, from, to);
    if (!ok && !first) throw error("Invalid name %s", name);
  }
  if (!ok) {
    from = 1;
    to = n;
  }

  if (last || (!first && strcmp(oldname1, name1) != 0)) {
    struct file_type {
      bool wanted;
      const char *suffix;
      int format;
      bool modify_ends;
    };
    const file_type types[] = {{opt.write_embl, ".embl", FORMAT_EMBL, false},
                               {opt.write_gtf, ".gtf", FORMAT_GTF, false},
                               {opt.write_genbank, ".genbank", FORMAT_GENBANK, false},
                               {opt.write_artemisembl, ".a_embl", FORMAT_EMBL, true}};
    for (const file_type &t : types)
      if (t.wanted) write_type(oldname1, opt.output_name, t.suffix, L, names, t.format, t.modify_ends);
    L.init();
    if (last) return;
  }

  if (static_cast<long long>(to) - from + 1 != n)
    throw error("Coordinates of piece %s do not match its length %d", name, n);
  L.parse_labels(labels, from, to);
}

int run(options &opt) {
  std::unique_ptr<advisor> Advisor, Other_advisor;
  try {
    const int seq_buffer = SEQUENCE_PADDING + MAX_SEQUENCE_LENGTH + 2;
    std::unique_ptr<int8_t[]> sequence(new int8_t[seq_buffer]);
    char name[10001], name2[10001], oldname[10001];
    oldname[0] = 0;
    int was_zero = 0;
    bool parse_labels = opt.write_gtf || opt.write_embl || opt.write_genbank || opt.write_artemisembl;
    std::unique_ptr<hmm> HMM(
        read_hmm(opt.table_file, opt.hmm_file, opt.normalize_tables, opt.table_name, opt.hmm_name));

    char *ext = HMM->external_labels();
    Advisor.reset(new advisor(opt.advisor_file == nullptr));
    Other_advisor.reset(new advisor(opt.other_advisor_file == nullptr, ext));
    delete[] ext;
    label_parser L;
    unique_names names;

    memset(sequence.get(), CHARACTER_N, SEQUENCE_PADDING);
    int8_t *seq = sequence.get() + SEQUENCE_PADDING;
    for (;;) {
      int length = read_checked(opt.fasta_file, opt.fasta_name,
                                [&] { return read_sequence(opt.fasta_file, seq, name); });
      if (length == 0) break;
      fprintf(stderr, "%s\n", name);
      if (opt.advisor_file != nullptr) {
        Advisor->init_array(length + 1);
        read_checked(opt.advisor_file, opt.advisor_name, [&] {
          Advisor->read_sequence(opt.advisor_file, length, 1, name2);
          return 0;
        });
        if (strcmp(name, name2) != 0)
          throw error("Sequence names mismatch in advisor and sequence files %s %s", name, name2);
      }
      if (opt.other_advisor_file != nullptr) {
        Other_advisor->init_array(length + 1);
        read_checked(opt.other_advisor_file, opt.other_advisor_name, [&] {
          Other_advisor->read_sequence(opt.other_advisor_file, length, 1, name2);
          return 0;
        });
        if (strcmp(name, name2) != 0)
          throw error("Sequence names mismatch in 'other advisor' and sequence files %s %s", name, name2);
      }
      std::unique_ptr<int8_t[]> gc(new int8_t[length + 2]);
      std::unique_ptr<char[]> Res(new char[length + 2]);
      compute_gc(length, seq, gc.get(), HMM->get_gc());
      HMM->init_arrays(length + 1);
      number res = HMM->viterbi(length, seq, gc.get(), *Advisor, *Other_advisor, Res.get());
      if (!res.zero()) {
        fprintf(stderr, "\nResult log value: %f\n", res.logvalue());
      } else {
        fprintf(stderr, "Probability 0!\n");
        was_zero++;
      }
      if (opt.label_file != nullptr) {
        const std::string record = label_record(name, Res.get(), static_cast<size_t>(length));
        fwrite(record.data(), 1, record.size(), opt.label_file);
        check_written(opt.label_file, opt.label_name.c_str());
      }
      if (parse_labels) write_files(name, oldname, Res.get(), length, opt, L, names);
      fflush(stderr);
      strcpy(oldname, name);
    }
    if (parse_labels) write_files("", oldname, nullptr, 0, opt, L, names);
    if (opt.label_file != nullptr) {
      FILE *f = opt.label_file;
      opt.label_file = nullptr;
      close_written(f, opt.label_name.c_str());
    }
    // The gene-merge diagnostics are output too.
    check_written(stdout, "(standard output)");
    if (was_zero > 0) {
      fprintf(stderr, "\nThere were %d sequences with 0 probability\n", was_zero);
      return 1;
    }
    return 0;
  } catch (const error &e) {
    e.message();
    return 2;
  } catch (const std::bad_alloc &) {
    // A model or sequence too large for this machine: a clear message, not an abort.
    error("Out of memory").message();
    return 2;
  }
}

// The test binary links this module without its entry point.
#ifndef QUORVANE_NO_MAIN
int main(int argc, char **argv) {
  fprintf(stderr, "Quorvane HMM engine.\n");
  // --help and --version alone, as every command of the suite takes them;
  // the engine's own options are single letters, so they mean nothing else.
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    fputs(usage_text(argv[0]).c_str(), stdout);
    return 0;
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    printf("quorvane %s\n", QUORVANE_VERSION);
    return 0;
  }
  try {
    options opt(argc, argv);
    return run(opt);
  } catch (const usage_error &) {
    return 2;
  }
}
#endif
