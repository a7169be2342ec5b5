// Ordered thread pipeline: jobs run on N worker threads, their results are
// taken back one by one in the order the jobs were submitted, and at most a
// fixed number of jobs are submitted but not yet taken back, which bounds
// memory. What a job computes and how it is consumed is the caller's.
#ifndef QUORVANE_PREDICT_PIPELINE_H
#define QUORVANE_PREDICT_PIPELINE_H

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ordered_pipeline {
 public:
  // job(thread) runs on a worker; thread is its index 0..threads-1, so a job
  // can use per-thread state. consume() runs on the submitting thread.
  using job_fn = std::function<void(int thread)>;
  using consume_fn = std::function<void()>;

  ordered_pipeline(int threads, int max_pending);
  // Lets running jobs end and drops the rest (after an error).
  ~ordered_pipeline();
  ordered_pipeline(const ordered_pipeline &) = delete;
  ordered_pipeline &operator=(const ordered_pipeline &) = delete;

  // Queues a job. Before it returns, every finished job at the head of the
  // order is consumed, and it waits while max_pending jobs are pending. An
  // exception thrown by a job is rethrown here when its turn comes.
  void submit(job_fn job, consume_fn consume);
  // Waits for every job and consumes them in order.
  void finish();

 private:
  struct entry {
    job_fn job;
    consume_fn consume;
    bool done = false;
    std::exception_ptr failure;
  };
  std::mutex lock;
  std::condition_variable work_ready, job_done;
  std::deque<std::shared_ptr<entry>> order;    // submitted, not yet consumed
  std::deque<std::shared_ptr<entry>> waiting;  // submitted, not yet started
  std::vector<std::thread> workers;
  int max_pending;
  bool stopping = false;

  void worker(int thread);
  // Consumes finished jobs at the head, waiting for the head while at least
  // limit jobs are pending.
  void drain(size_t limit);
};

#endif
