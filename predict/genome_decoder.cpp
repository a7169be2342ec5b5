#include "genome_decoder.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>

#include "evidence.h"
#include "pipeline.h"
#include "progress.h"
#include "shared.h"

masked_runs soft_masked_runs(const std::vector<bool> &lower) {
  masked_runs runs;
  const size_t n = lower.size();
  for (size_t p = 0; p < n;) {
    if (!lower[p]) {
      p++;
      continue;
    }
    size_t q = p;
    while (q < n && lower[q]) q++;
    runs.emplace_back(static_cast<int>(p) + 1, static_cast<int>(q));
    p = q;
  }
  return runs;
}

std::string merge_message(const std::string &record, const merge_note &m) {
  char text[256];
  if (m.unfinished)
    snprintf(text, sizeof text,
             ": the gene at %d..%d runs into the overlap %d..%d of two pieces, where the later piece has no "
             "gene; it is left unfinished",
             m.from, m.to, m.overlap_from, m.overlap_to);
  else if (m.from <= m.to)
    snprintf(text, sizeof text,
             ": the genes of two pieces do not join in their overlap %d..%d; the later piece's genes are kept, "
             "the earlier piece's exons at %d..%d dropped",
             m.overlap_from, m.overlap_to, m.from, m.to);
  else
    snprintf(text, sizeof text,
             ": the genes of two pieces do not join in their overlap %d..%d; the later piece's genes are kept",
             m.overlap_from, m.overlap_to);
  return record + text;
}

genome_decoder::genome_decoder(const hmm &n_model, const decoder_settings &n_settings, progress *n_bar,
                               evidence *n_ev)
    : model(n_model), settings(n_settings), bar(n_bar), ev(n_ev), external(n_model.external_labels()) {
  // The engine's own merge text; the notes it keeps are reported instead.
  engine_text.reset(fopen("/dev/null", "w"));
  if (!engine_text) throw error("/dev/null: %s", strerror(errno));
}

genome_decoder::~genome_decoder() = default;

// The advice of each piece, made when the piece is decoded: evidence and
// soft-masking as a primary advisor, splice-site evidence for windows that
// read it.
void genome_decoder::plan(record_work &w) {
  w.masked = soft_masked_runs(w.rec.lower);
  std::vector<bool>().swap(w.rec.lower);
  if (ev) w.evidence_items = ev->record(w.rec.name, w.rec.bases);
  w.joined.diagnostics = engine_text.get();
  const double factor = settings.soft_mask_factor;
  if (!w.advice.primary && (w.evidence_items || (factor != 1 && !w.masked.empty()))) {
    const evidence *e = ev;
    const std::vector<hint> *items = w.evidence_items;
    const masked_runs *masked = &w.masked;
    w.advice.piece_primary = [e, items, masked, factor](int from, int to) {
      std::unique_ptr<advisor> a = primary_piece_advisor(e, items, *masked, factor, from, to);
      // Only the column of probability 1: the piece decodes as without advice, faster.
      if (a->A.size() <= 1) a.reset();
      return a;
    };
  }
  if (external[0] != 0 && !w.advice.other) {
    // Windows that read splice-site evidence score only where evidence
    // supports their site: without evidence they read 0.
    static const std::vector<hint> none;
    const evidence *e = ev;
    const std::vector<hint> *items = w.evidence_items ? w.evidence_items : &none;
    const char *labels = external.get();
    w.advice.piece_other = [e, items, labels](int from, int to) {
      if (e) return e->piece_signal_advisor(*items, from, to, labels);
      return splice_site_advisor({}, from, to, labels);
    };
  }
  w.pieces = plan_pieces(static_cast<long long>(w.rec.bases.size()), settings.piece_length, settings.overlap);
  w.labels.resize(w.pieces.size());
  w.zero.assign(w.pieces.size(), 0);
  w.posteriors.resize(w.pieces.size());
}

void genome_decoder::join_piece(record_work &w, size_t k) {
  if (on_piece) on_piece(w, k);
  const piece &p = w.pieces[k];
  if (w.zero[k]) {
    zero_pieces++;
    if (settings.notes) bar->note(piece_name(w.rec.name, p, w.pieces.size() == 1) + ": probability 0, no genes there");
  }
  w.joined.parse_labels(w.labels[k].c_str(), p.from, p.to);
  std::string().swap(w.labels[k]);
  if (settings.notes)
    for (const merge_note &m : w.joined.notes) bar->note(merge_message(w.rec.name, m));
  w.joined.notes.clear();
}

void genome_decoder::finish_record(record_work &w) {
  // Exons that overlap are reported by the engine as text.
  char *report_text = nullptr;
  size_t report_size = 0;
  FILE *report = open_memstream(&report_text, &report_size);
  if (report == nullptr) throw std::bad_alloc();
  w.genes = w.joined.genes(report);
  fclose(report);
  w.engine_report.assign(report_text, report_size);
  free(report_text);
  if (on_genes) on_genes(w);
}

long long genome_decoder::decoded_share(long long bases) {
  // Before any piece has been through on_decoded: posteriors as they cost
  // when this was written, three times the decoding of a piece.
  const double guess = 1.0 / 4;
  std::lock_guard<std::mutex> g(timing);
  const double share = after_seconds > 0 ? decoding_seconds / (decoding_seconds + after_seconds) : guess;
  return static_cast<long long>(static_cast<double>(bases) * share);
}

void genome_decoder::run(const std::function<bool(fasta_record &)> &next) {
  const int threads = settings.threads;
  std::vector<std::unique_ptr<workspace>> spaces;
  for (int t = 0; t < threads; t++) {
    spaces.emplace_back(new workspace(model));
    spaces.back()->quiet = true;
  }
  // Twice the threads: a finished piece can wait for an earlier one while
  // every thread keeps working.
  ordered_pipeline pipe(threads, 2 * threads);
  for (;;) {
    auto w = std::make_shared<record_work>();
    try {
      if (!next(w->rec)) break;
      if (on_record) on_record(*w);
      plan(*w);
    } catch (const error &) {
      // The records before the fault are handed back first, whatever the thread count.
      pipe.finish();
      throw;
    }
    for (size_t k = 0; k < w->pieces.size(); k++) {
      // The bases the piece adds to those before it.
      const long long bases = k == 0 ? w->pieces[k].length() : w->pieces[k].to - w->pieces[k - 1].to;
      auto job = [this, w, k, bases, &spaces](int thread) {
        try {
          std::function<void(const decoded_piece &)> after;
          using clock = std::chrono::steady_clock;
          const clock::time_point began = clock::now();
          long long counted = 0;
          if (on_decoded)
            after = [this, &w, k, thread, bases, began, &counted](const decoded_piece &d) {
              const clock::time_point decoded = clock::now();
              counted = decoded_share(bases);
              bar->advance(counted);
              on_decoded(*w, k, thread, d);
              std::lock_guard<std::mutex> g(timing);
              decoding_seconds += std::chrono::duration<double>(decoded - began).count();
              after_seconds += std::chrono::duration<double>(clock::now() - decoded).count();
            };
          w->zero[k] = !decode_piece(*spaces[thread], w->rec.bases.data(), w->pieces[k], w->advice, external.get(),
                                     w->labels[k], after);
          if (on_decoded) bar->advance(bases - counted);
        } catch (const error &e) {
          throw error("%s: %s", piece_name(w->rec.name, w->pieces[k], w->pieces.size() == 1).c_str(),
                      e.msg.c_str());
        }
      };
      auto consume = [this, w, k, bases]() {
        join_piece(*w, k);
        if (!on_decoded) bar->advance(bases);
        if (k + 1 == w->pieces.size()) {
          finish_record(*w);
          // What the callbacks needed of the record is done with.
          std::vector<char>().swap(w->rec.bases);
          std::vector<gene_record>().swap(w->genes);
        }
      };
      pipe.submit(job, consume);
    }
  }
  pipe.finish();
}
