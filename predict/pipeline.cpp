/*
 * Runs jobs on worker threads and hands their results back in submission order. Each entry is put
 * in two queues: a worker takes it from one, runs it and marks it done, while the submitting
 * thread takes it from the head of the other and consumes it. Callers submit their jobs and then
 * call finish, since the destructor consumes nothing.
 */
#include "pipeline.h"

#include <cassert>

ordered_pipeline::ordered_pipeline(int threads, int n_max_pending) : max_pending(n_max_pending) {
  assert(threads >= 1 && max_pending >= threads);
  for (int t = 0; t < threads; t++) workers.emplace_back(&ordered_pipeline::worker, this, t);
}

ordered_pipeline::~ordered_pipeline() {
  {
    std::lock_guard<std::mutex> g(lock);
    stopping = true;
    waiting.clear();
  }
  work_ready.notify_all();
  for (std::thread &t : workers) t.join();
}

void ordered_pipeline::worker(int thread) {
  for (;;) {
    std::shared_ptr<entry> e;
    {
      std::unique_lock<std::mutex> g(lock);
      work_ready.wait(g, [this] { return stopping || !waiting.empty(); });
      if (stopping) return;
      e = waiting.front();
      waiting.pop_front();
    }
    try {
      e->job(thread);
    } catch (...) {
      // Needs no lock: the submitting thread reads it after seeing done, which is set under the
      // lock below.
      e->failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(lock);
      e->done = true;
    }
    job_done.notify_all();
  }
}

void ordered_pipeline::drain(size_t limit) {
  for (;;) {
    std::shared_ptr<entry> head;
    {
      std::unique_lock<std::mutex> g(lock);
      if (order.empty()) return;
      if (!order.front()->done) {
        if (order.size() < limit) return;
        job_done.wait(g, [this] { return order.front()->done; });
      }
      head = order.front();
      order.pop_front();
    }
    if (head->failure) std::rethrow_exception(head->failure);
    head->consume();
  }
}

void ordered_pipeline::submit(job_fn job, consume_fn consume) {
  // Leaves at most max_pending - 1 entries, so the one added below keeps the bound.
  drain(static_cast<size_t>(max_pending));
  auto e = std::make_shared<entry>();
  e->job = std::move(job);
  e->consume = std::move(consume);
  {
    std::lock_guard<std::mutex> g(lock);
    order.push_back(e);
    waiting.push_back(e);
  }
  work_ready.notify_one();
}

void ordered_pipeline::finish() { drain(1); }
