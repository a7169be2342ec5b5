// Contents: model loading; the record loop; predict_main.
#include "run.h"

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <vector>

#include "assemble.h"
#include "bam.h"
#include "cli.h"
#include "decode.h"
#include "genome_decoder.h"
#include "evidence.h"
#include "fasta.h"
#include "gff3.h"
#include "hints.h"
#include "input.h"
#include "models.h"
#include "outputs.h"
#include "pipeline.h"
#include "posteriors.h"
#include "progress.h"
#include "proteins.h"
#include "readseq.h"
#include "repeats.h"
#include "scan.h"
#include "shared.h"

#ifndef QUORVANE_VERSION
#define QUORVANE_VERSION "unknown"
#endif

namespace {

// Opens a file for reading or throws with its path and the system's reason; the caller owns the
// stream and closes it.
FILE *open_advisor(const std::string &path) {
  FILE *f = fopen(path.c_str(), "r");
  if (f == nullptr) throw error("%s: %s", path.c_str(), strerror(errno));
  return f;
}

// Reads every evidence file of the command line, in the order of the kinds,
// and checks each against the genome's records before anything is decoded.
// A file named twice is read once: its items would count twice.
std::unique_ptr<evidence> load_evidence(const predict_options &opt, const std::map<std::string, long long> &lengths,
                                        const std::string &genome, FILE *warnings) {
  // Null means no evidence at all, and the run tests ev for that before it asks for support or a
  // summary.
  if (opt.hints.empty() && opt.bams.empty() && opt.protein_gff3.empty()) return nullptr;
  evidence_config config = opt.evidence_config.empty()
                               ? parse_evidence_config(DEFAULT_EVIDENCE_CONFIG, "(shipped evidence configuration)")
                               : read_evidence_config(opt.evidence_config);
  hint_set items;
  std::vector<std::string> files;
  // Keyed by device and inode, so one file is recognised under two paths or through a link. The
  // value is the path first given, for the warning.
  std::map<std::pair<dev_t, ino_t>, std::string> read;
  struct kind {
    const std::vector<std::string> &paths;
    std::function<void(const std::string &)> reader;
  } kinds[] = {
      {opt.hints, [&](const std::string &f) { read_hints(f, "E", items, warnings); }},
      {opt.bams, [&](const std::string &f) { read_bam(f, "R", opt.bam, items); }},
      {opt.protein_gff3, [&](const std::string &f) { read_protein_gff3(f, "P", items, warnings); }},
  };
  for (const kind &k : kinds)
    for (const std::string &f : k.paths) {
      struct stat st;
      if (stat(f.c_str(), &st) == 0) {
        auto seen = read.emplace(std::make_pair(st.st_dev, st.st_ino), f);
        if (!seen.second) {
          fprintf(warnings, "quorvane-predict: %s: warning: the same file as %s, read once\n", f.c_str(),
                  seen.first->second.c_str());
          continue;
        }
      }
      // current_file is the index f takes in files and has to be set before the reader adds items;
      // a skipped duplicate takes no index, so the two stay in step.
      items.current_file = static_cast<int>(files.size());
      files.push_back(f);
      k.reader(f);
    }
  // Items are checked and finished before they are moved into the evidence object, which owns them
  // from then on.
  check_evidence_files(items, files, lengths, genome);
  items.finish();
  std::unique_ptr<evidence> ev(new evidence(std::move(items), std::move(config)));
  ev->drop_noncanonical = !opt.bam_noncanonical;
  return ev;
}

// --------------------------------------------------------------- the run

class predict_run {
 public:
  // Options, model and genome are held by reference, and bar and ev as plain pointers, so all of
  // them must outlive this object; predict_main declares them before it.
  predict_run(const predict_options &n_opt, const hmm &n_model, const std::string &n_model_name,
              const genome_source &n_genome, progress *n_bar, evidence *n_ev)
      : opt(n_opt), model(n_model), model_name(n_model_name), genome(n_genome), bar(n_bar), ev(n_ev) {}

  int run(int threads, long long total_bases);

 private:
  const predict_options &opt;
  const hmm &model;
  std::string model_name;
  const genome_source &genome;
  progress *bar;
  // Filled at the start of run; read_advice and write_piece both use it and depend on that.
  std::unique_ptr<char[]> external;
  evidence *ev;  // null without evidence
  // An output that was not asked for stays null, and the writers test for it; gff3 is opened in
  // every run.
  std::unique_ptr<output_file> gff3, proteins, gtf, labels, advisors, signal_advisors, coding[2];
  std::vector<std::unique_ptr<posterior>> posteriors;  // per thread, with --posteriors or --coding-track

  void read_advice(record_work &w, FILE *advisor_file, FILE *other_file, const std::string &fasta);
  void write_piece(record_work &w, size_t k);
  void write_record(record_work &w);
};

// Reads the next record of each advisor file given and stores it in w.advice. The files stay open
// across records, so their records must come in the order of the genome's.
void predict_run::read_advice(record_work &w, FILE *primary_file, FILE *other_file, const std::string &fasta) {
  const long long n = static_cast<long long>(w.rec.bases.size());
  struct which {
    FILE *f;
    const std::string &path;
    std::unique_ptr<advisor> &into;
    const char *labels;
  };
  for (which a : {which{primary_file, opt.advisor, w.advice.primary, nullptr},
                  which{other_file, opt.signal_advisor, w.advice.other, external.get()}}) {
    if (a.f == nullptr) continue;
    // n + 1 is passed as an int below, so 2147483647 bases are already too many.
    if (n >= 2147483647LL) throw error("%s: record %s is too long for an advisor", a.path.c_str(), w.rec.name.c_str());
    a.into.reset(a.labels ? new advisor(false, a.labels) : new advisor(false));
    a.into->init_array(static_cast<int>(n) + 1);
    char name[MAX_NAME_LENGTH];
    try {
      a.into->read_sequence(a.f, static_cast<int>(n), 1, name);
    } catch (const error &e) {
      throw error("%s: record %s: %s", a.path.c_str(), w.rec.name.c_str(), e.msg.c_str());
    }
    // Advisor records are named like the engine's: the whole header line.
    if (std::string(name) != ">" + w.rec.header)
      throw error("%s: record %s does not match record >%s of %s", a.path.c_str(), name, w.rec.header.c_str(),
                  fasta.c_str());
  }
}

// The coding track of the positions of piece k that lie farther from an
// edge of it than of any other piece (the earlier on a tie), as bedGraph
// runs of equal values; runs of 0 are left out.
static std::string coding_track_text(const std::string &name, const std::vector<piece> &pieces, size_t k,
                                     const std::vector<float> &values) {
  const piece &p = pieces[k];
  auto margin = [](const piece &q, int x) { return std::min(x - q.from, q.to - x); };
  // Pieces 1-100 and 81-180 share 81-100: at 90 the margins are 10 and 9, so the first owns it; at
  // 91 they are 9 and 10, so the second does. Each base thus has one owner, although several
  // pieces may cover it.
  auto owned = [&](int x) {
    // Starts and ends both rise along the pieces, so each scan can stop at the first neighbour
    // that does not reach x.
    for (size_t o = k; o-- > 0 && pieces[o].to >= x;)
      if (margin(pieces[o], x) >= margin(p, x)) return false;
    for (size_t o = k + 1; o < pieces.size() && pieces[o].from <= x; o++)
      if (margin(pieces[o], x) > margin(p, x)) return false;
    return true;
  };
  std::string out;
  const std::string seqid = gff3_escape_seqid(name);
  // Values are compared as printed, so bases that differ past the third decimal can share a run,
  // and 0.0004 counts as 0.000 and is left out.
  char value[32] = "", run_value[32] = "";
  int run_from = 0;
  // bedGraph starts are 0-based and ends exclusive: bases 5 to 8 become 4 and 8. With no open run
  // this writes nothing.
  auto flush = [&](int to) {
    if (run_from > 0 && strcmp(run_value, "0.000") != 0)
      out += seqid + "\t" + std::to_string(run_from - 1) + "\t" + std::to_string(to) + "\t" + run_value + "\n";
    run_from = 0;
  };
  for (int x = p.from; x <= p.to; x++) {
    if (!owned(x)) {
      flush(x - 1);
      continue;
    }
    snprintf(value, sizeof value, "%.3f", values.empty() ? 0.0 : values[x - p.from]);
    if (run_from > 0 && strcmp(value, run_value) == 0) continue;
    flush(x - 1);
    run_from = x;
    memcpy(run_value, value, sizeof value);
  }
  flush(p.to);
  return out;
}

// Writes the per-piece outputs as it is called, so the order of calls is the order in the files.
void predict_run::write_piece(record_work &w, size_t k) {
  const piece &p = w.pieces[k];
  for (int s = 0; s < 2; s++)
    if (coding[s]) coding[s]->write(coding_track_text(w.rec.name, w.pieces, k, w.posteriors[k].coding[s]));
  // Swapping with an empty vector gives the memory back, which clear would not promise. The
  // features stay, as write_record needs them for the genes.
  for (std::vector<float> &track : w.posteriors[k].coding) std::vector<float>().swap(track);
  if (labels)
    labels->write(label_record(">" + piece_name(w.rec.name, p, w.pieces.size() == 1), w.labels[k].data(),
                               w.labels[k].size()));
  if (advisors || signal_advisors) {
    // Rebuilt here, so the written records come in piece order.
    static const std::vector<hint> none;
    const std::vector<hint> &items = w.evidence_items ? *w.evidence_items : none;
    // An uncut record keeps its whole header line, the name read_advice demands when such a file
    // is read back in.
    const std::string name = w.pieces.size() == 1 ? w.rec.header : piece_name(w.rec.name, p, false);
    if (advisors)
      advisors->write(advisor_record_text(
          name, *primary_piece_advisor(ev, &items, w.masked, opt.soft_mask_factor, p.from, p.to)));
    if (signal_advisors) {
      std::unique_ptr<advisor> a = ev->piece_signal_advisor(items, p.from, p.to, external.get());
      signal_advisors->write(advisor_record_text(name, *a, 0));
    }
  }
}

void predict_run::write_record(record_work &w) {
  // Each line of the engine's report on overlapping exons goes out as a
  // message naming the record, above the progress bar.
  const std::string &reported = w.engine_report;
  for (size_t at = 0, nl; (nl = reported.find('\n', at)) != std::string::npos; at = nl + 1)
    bar->note(w.rec.name + ": " + reported.substr(at, nl - at));
  const std::vector<gene_record> &genes = w.genes;
  const long long n = static_cast<long long>(w.rec.bases.size());
  std::vector<gene_posteriors> post;
  std::vector<char> keep(genes.size(), 1);
  if (opt.posteriors) {
    post = gene_posteriors_of(genes, w.posteriors);
    // With a minimum of 0.5, a transcript at 0.4 is dropped, one at 0.5 stays, and so does one at
    // -1, which has no figure to judge.
    for (size_t k = 0; k < genes.size(); k++)
      keep[k] = !(post[k].transcript >= 0 && post[k].transcript < opt.min_posterior);
  }
  std::vector<gene_evidence> support;
  if (ev) support = ev->support(w.rec.name, genes);
  gff3->write(gff3_record(w.rec.name, n, genes, ev ? &support : nullptr, opt.posteriors ? &post : nullptr,
                          opt.min_posterior));
  if (proteins) proteins->write(protein_records(w.rec.name, genes, w.rec.bases.data(), &keep));
  // The GTF gets all genes: keep is not applied to it.
  if (gtf) gtf->write(format_genes(genes, w.rec.name, FORMAT_GTF, false));
  // With a filter, the genes found and those written.
  const long long written = opt.min_posterior > 0 ? std::count(keep.begin(), keep.end(), 1) : -1;
  bar->record_done(w.rec.name, n, genes.size(), written);
}

int predict_run::run(int threads, long long total_bases) {
  external.reset(model.external_labels());

  std::unique_ptr<fasta_reader> reader_ptr = genome.open();
  fasta_reader &reader = *reader_ptr;
  // Case carries the soft mask, which matters where its factor is other than 1.
  reader.keep_case = opt.soft_mask_factor != 1;
  using file_ptr = std::unique_ptr<FILE, int (*)(FILE *)>;
  // The advisor files are opened ahead of the outputs, so a missing one ends the run before any
  // output file is begun.
  file_ptr primary(opt.advisor.empty() ? nullptr : open_advisor(opt.advisor), fclose);
  file_ptr other(opt.signal_advisor.empty() ? nullptr : open_advisor(opt.signal_advisor), fclose);

  gff3.reset(new output_file(opt.output));
  if (!opt.proteins.empty()) proteins.reset(new output_file(opt.proteins));
  if (!opt.gtf.empty()) gtf.reset(new output_file(opt.gtf));
  if (!opt.labels.empty()) labels.reset(new output_file(opt.labels));
  if (!opt.evidence_advisor.empty()) advisors.reset(new output_file(opt.evidence_advisor));
  if (!opt.evidence_signal_advisor.empty()) signal_advisors.reset(new output_file(opt.evidence_signal_advisor));
  if (!opt.coding_track.empty())
    for (int s = 0; s < 2; s++) {
      // These names must match the suffixes that predict_main hands to check_outputs_distinct.
      coding[s].reset(new output_file(opt.coding_track + (s == 0 ? ".plus.bedgraph" : ".minus.bedgraph")));
      coding[s]->write(std::string("track type=bedGraph name=\"coding ") + (s == 0 ? "+" : "-") +
                       "\" description=\"probability that the base is coding on the " +
                       (s == 0 ? "forward" : "reverse") + " strand\"\n");
    }

  gff3->write(gff3_header(model_name, QUORVANE_VERSION, output_settings(opt)));
  bar->start(total_bases);

  // The callbacks are set before the decoder runs: on_record adds advice, on_decoded computes
  // posteriors, on_piece and on_genes write. Some capture locals of this method, so the decoder
  // must not outlive the call.
  genome_decoder decoder(model, settings_of(opt, threads), bar, ev);
  decoder.on_record = [&](record_work &w) { read_advice(w, primary.get(), other.get(), reader.display_name); };
  if (opt.posteriors || coding[0]) {
    // One object for each thread, picked by the thread index in on_decoded, so that no two workers
    // run the same one.
    for (int t = 0; t < threads; t++) {
      posteriors.emplace_back(new posterior(model));
      posteriors.back()->temperature = opt.posterior_temperature;
    }
    const bool track = coding[0] != nullptr;
    decoder.on_decoded = [this, track](record_work &w, size_t k, int thread, const decoded_piece &d) {
      piece_posteriors_of(*posteriors[thread], w.pieces[k], d, track, w.posteriors[k]);
    };
  }
  decoder.on_piece = [this](record_work &w, size_t k) { write_piece(w, k); };
  decoder.on_genes = [this](record_work &w) { write_record(w); };
  // The reader refuses a record name given twice.
  decoder.run([&](fasta_record &r) { return reader.next(r); });
  // Ends the bar's line first, so that the summary on standard error starts on a line of its own.
  bar->finish();
  if (ev && !opt.quiet) ev->summary(stderr);
  // Reached when decoder.run returned without an exception; a throw earlier skips the commit for
  // all the outputs alike. Outputs not asked for are passed as null.
  commit_outputs({gff3.get(), proteins.get(), gtf.get(), labels.get(), advisors.get(), signal_advisors.get(),
                  coding[0].get(), coding[1].get()});
  // The outputs are committed even so: 1 tells the caller that the decoder counted pieces in
  // zero_pieces.
  return decoder.zero_pieces > 0 ? 1 : 0;
}

}  // namespace

// After the warning that the genome is hardly soft-masked.
const std::string PREDICT_UNMASKED_ADVICE =
    std::string("; repeats may be called genes: soft-mask the genome first: ") + HOW_TO_MASK;

// Runs the program from command line to exit status: 0 for success, 1 when the run counted
// zero_pieces, 2 on an error or lack of memory. The checks go first and decoding last, so that a
// wrong option or input fails early.
int predict_main(int argc, char **argv) {
  // Declared outside the try block so the handlers can clear the status line; still null if the
  // error came before it was made.
  std::unique_ptr<progress> bar_ptr;
  try {
    const predict_options opt = parse_command_line(argc, argv);
    if (opt.help) {
      fputs(USAGE, stdout);
      return 0;
    }
    if (opt.version) {
      printf("quorvane-predict %s\n", QUORVANE_VERSION);
      return 0;
    }
    if (opt.list_models) {
      for (const model_location &m : list_models()) printf("%s\t%s\n", m.name.c_str(), m.prefix.c_str());
      return 0;
    }
    const model_location where = find_model(opt.model);
    std::vector<std::string> inputs = {opt.input, where.prefix + ".hmm", where.prefix + ".tab", opt.advisor,
                                       opt.signal_advisor, opt.evidence_config};
    for (const auto *list : {&opt.hints, &opt.bams, &opt.protein_gff3}) inputs.insert(inputs.end(), list->begin(), list->end());
    std::vector<std::string> outputs = {opt.output, opt.proteins, opt.gtf, opt.labels, opt.evidence_advisor,
                                        opt.evidence_signal_advisor};
    if (!opt.coding_track.empty())
      for (const char *suffix : {".plus.bedgraph", ".minus.bedgraph"}) outputs.push_back(opt.coding_track + suffix);
    // Done before any output is opened, so that a clash between files ends the run with nothing
    // written.
    check_outputs_distinct(inputs, outputs);
    remove_temporaries_on_signals();
    bar_ptr.reset(new progress(stderr, isatty(2), opt.quiet));
    progress &bar = *bar_ptr;

    bar.stage("loading the model " + where.name);
    // The growth in resident memory across the load stands for the model's size, so nothing else
    // large should be allocated between the two readings.
    const long long before = resident_bytes();
    std::unique_ptr<hmm> model = load_model(where);
    const long long model_bytes = resident_bytes() - before;
    std::unique_ptr<char[]> ext(model->external_labels());
    // Describes what a decoded piece will have to hold, since piece_memory's answer feeds the
    // default thread count; an option that adds data per piece has to be entered here too.
    decode_memory needs;
    needs.piece_length = opt.piece_length;
    needs.primary_file = !opt.advisor.empty();
    needs.signal_file_labels = opt.signal_advisor.empty() ? 0 : static_cast<int>(strlen(ext.get()));
    needs.piece_advice = opt.soft_mask_factor != 1 || !opt.hints.empty() || !opt.bams.empty() || !opt.protein_gff3.empty();
    needs.posteriors = opt.posteriors;
    needs.coding_track = !opt.coding_track.empty();
    const long long per_piece = piece_memory(*model, needs);

    // The whole genome is read once before decoding, so that a fault late
    // in it ends the run in the time it takes to read, not to decode.
    bar.stage("reading " + std::string(opt.input == "-" ? "standard input" : opt.input));
    const genome_source genome(opt.input);
    auto last_shown = std::chrono::steady_clock::now();
    const genome_summary sum = scan_genome(genome, [&](const genome_summary &so_far) {
      const auto now = std::chrono::steady_clock::now();
      // Limits the updates to four a second, since stage draws at each call.
      if (now - last_shown < std::chrono::milliseconds(250)) return;
      last_shown = now;
      char text[96];
      snprintf(text, sizeof text, ": %lld records, %.1f Mbp", so_far.records, so_far.bases / 1e6);
      bar.stage("reading " + genome.display_name + text);
    });
    if (sum.records == 0) bar.warn(genome.display_name + ": no records; the outputs hold only their headers");
    const std::string unmasked = unmasked_warning(genome.display_name, sum.acgt, sum.soft_masked, PREDICT_UNMASKED_ADVICE);
    if (!unmasked.empty()) bar.warn(unmasked);

    // A thread count given by the user is taken as it is, without regard to opt.max_memory.
    const int threads = opt.threads > 0 ? opt.threads : default_threads(opt.max_memory, model_bytes, per_piece);
    // Warnings are shown also when quiet.
    std::unique_ptr<evidence> ev = load_evidence(opt, sum.lengths, genome.display_name, stderr);
    predict_run run(opt, *model, where.name, genome, &bar, ev.get());
    return run.run(threads, sum.bases);
  } catch (const error &e) {
    if (bar_ptr) bar_ptr->clear();
    fflush(stdout);
    fprintf(stderr, "quorvane-predict: %s\n", e.msg.c_str());
    return 2;
  } catch (const std::bad_alloc &) {
    if (bar_ptr) bar_ptr->clear();
    fflush(stdout);
    fprintf(stderr, "quorvane-predict: out of memory\n");
    return 2;
  }
}
