// Entry point and run driver: banner, command line, model, then one FASTA
// record at a time through advisors, gc track, decoder, label file and gene
// files. The one place that catches `error` and chooses the exit status.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "advisor.h"
#include "hmm.h"
#include "input.h"
#include "main.h"
#include "options.h"
#include "readseq.h"
#include "set_profile.h"

hmm *read_hmm(FILE *table_file, FILE *hmm_file, bool normalize_tables) {
  hmm *HMM;
  {
    input reader(table_file, hmm_file);
    HMM = reader.init_hmm(normalize_tables);
  }
  fclose(table_file);
  fclose(hmm_file);
  return HMM;
}

void print_labels(FILE *f, const char *name, const char *output) {
  fprintf(f, "%s\n", name);
  for (int i = 0; output[i] != 0; i++) {
    if (i % 60 == 0) {
      if (i != 0) fprintf(f, "\n");
      fprintf(f, "%9d", i + 1);
    }
    if (i % 10 == 0) fprintf(f, " ");
    fputc(output[i], f);
  }
  fprintf(f, "\n");
  fflush(f);
}

int main(int argc, char **argv) {
  fprintf(stderr, "Quorvane HMM engine.\n");
  options opt(argc, argv);
  std::unique_ptr<advisor> Advisor, Other_advisor;
  // Owned here, so the model stays reachable for the whole run and is
  // released after the last record instead of leaking at exit.
  std::unique_ptr<hmm> HMM;
  try {
    const int seq_buffer = 10000102;
    std::unique_ptr<int8_t[]> sequence(new int8_t[seq_buffer]);
    char name[10001], name2[10001], oldname[10001];
    oldname[0] = 0;
    int was_zero = 0;
    bool parse_labels = opt.write_gtf || opt.write_embl || opt.write_genbank || opt.write_artemisembl;
    HMM.reset(read_hmm(opt.table_file, opt.hmm_file, opt.normalize_tables));

    char *ext = HMM->external_labels();
    Advisor.reset(new advisor(opt.advisor_file == nullptr));
    Other_advisor.reset(new advisor(opt.other_advisor_file == nullptr, ext));
    delete[] ext;

    memset(sequence.get(), 4, 100);
    int8_t *seq = sequence.get() + 100;
    for (;;) {
      int length = read_sequence(opt.fasta_file, seq, name);
      if (length == 0) break;
      fprintf(stderr, "%s\n", name);
      if (opt.advisor_file != nullptr) {
        Advisor->init_array(length + 1);
        Advisor->read_sequence(opt.advisor_file, length, 1, name2);
        if (strcmp(name, name2) != 0)
          throw error("Sequence names mismatch in advisor and sequence files %s %s", name, name2);
      }
      if (opt.other_advisor_file != nullptr) {
        Other_advisor->init_array(length + 1);
        Other_advisor->read_sequence(opt.other_advisor_file, length, 1, name2);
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
      if (opt.label_file != nullptr) print_labels(opt.label_file, name, Res.get());
      fflush(stderr);
      strcpy(oldname, name);
    }
    (void)parse_labels;
    if (opt.label_file != nullptr) fclose(opt.label_file);
    if (was_zero > 0) {
      fprintf(stderr, "\nThere were %d sequences with 0 probability\n", was_zero);
      return 1;
    }
    return 0;
  } catch (const error &e) {
    e.message();
    return 2;
  }
}
