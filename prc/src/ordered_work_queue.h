// A queue that runs tasks on worker threads while the caller goes on queuing
// more, and hands the results back in the order the tasks were queued.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace prc {

// Task: the input of one run, filled by the caller; the memory of one run
//   task is kept for the next (clear() forgets the content), that of others
//   is freed (tasks read ahead would otherwise each keep the memory of the
//   largest they ever held).
// Result: what one run gives; default-constructible and movable.
// Worker: the working memory of one thread, kept from run to run;
//   `void run(const Task&, Result&)` must not throw.
//
// Each task comes with an estimate of its work. Worker threads are started
// only when enough work waits to pay for starting one (`worth_a_thread`), at
// most threads - 1 (the caller's thread is the last); until then a few
// tasks wait, and those left at the end are run by the caller. An idle
// worker is woken only when a quarter of that work waits (waking one costs
// both threads some microseconds, more than a small task takes). The caller
// runs the oldest waiting tasks itself whenever more than two per worker
// wait, which bounds the memory held by waiting tasks. The destructor joins
// every thread.
template <typename Task, typename Result, typename Worker>
class OrderedWorkQueue {
 public:
  OrderedWorkQueue(unsigned threads, std::size_t worth_a_thread)
      : threads_(std::max(threads, 1u)), worth_a_thread_(worth_a_thread) {}

  ~OrderedWorkQueue() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    queued_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  OrderedWorkQueue(const OrderedWorkQueue&) = delete;
  OrderedWorkQueue& operator=(const OrderedWorkQueue&) = delete;

  // The task to fill next, empty; it is queued by push(). When filling it
  // fails, the next call returns it again, emptied.
  Task& next() {
    if (!filling_) {
      const std::lock_guard lock(mutex_);
      filling_ = std::move(spare_task_);
    }
    if (!filling_)
      filling_ = std::make_unique<Task>();
    else
      filling_->clear();
    return *filling_;
  }

  // Queues the task returned by next(), with an estimate of its work.
  void push(std::size_t work) {
    auto slot = std::make_unique<Slot>();
    slot->task = std::move(filling_);
    slot->work = work;
    std::unique_lock lock(mutex_);
    slots_.push_back(std::move(slot));
    waiting_work_ += work;
    offer_work();
    for (;;) {
      const std::size_t waiting = slots_.size() - next_waiting_;
      if (waiting <= 2 * workers_.size()) break;
      // Without workers yet, a little work may wait for one.
      if (workers_.empty() && may_start_worker() && waiting <= kWaitingBeforeWorkers && waiting_work_ < worth_a_thread_)
        break;
      run_next_waiting(lock, own_worker_);
    }
  }

  // Waits for every queued task, running those not started, and hands the
  // results over in queuing order. The queue is then empty.
  std::vector<Result> finish() {
    std::unique_lock lock(mutex_);
    while (next_waiting_ < slots_.size()) run_next_waiting(lock, own_worker_);
    finished_.wait(lock, [this] { return done_ == slots_.size(); });
    std::vector<Result> results;
    results.reserve(slots_.size());
    for (const std::unique_ptr<Slot>& slot : slots_) results.push_back(std::move(slot->result));
    slots_.clear();
    next_waiting_ = 0;
    done_ = 0;
    return results;
  }

  // Worker threads started so far.
  std::size_t worker_count() const {
    const std::lock_guard lock(mutex_);
    return workers_.size();
  }

 private:
  // Tasks that may wait before the first worker is started.
  static constexpr std::size_t kWaitingBeforeWorkers = 16;

  struct Slot {
    std::unique_ptr<Task> task;
    std::size_t work = 0;
    Result result;
  };

  bool may_start_worker() const { return workers_.size() + 1 < threads_; }

  // Called with the lock held after a task is queued: wakes an idle worker
  // when enough work waits, or starts another while there are fewer than
  // allowed and enough work waits. A thread that cannot be started leaves
  // its work to the others.
  void offer_work() {
    if (idle_workers_ > 0) {
      if (waiting_work_ >= worth_a_thread_ / 4) queued_.notify_one();
    } else if (may_start_worker() && waiting_work_ >= worth_a_thread_) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::bad_alloc&) {
      } catch (const std::system_error&) {}
    }
  }

  void work() {
    Worker worker;
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_workers_;
      queued_.wait(lock, [this] { return stopping_ || next_waiting_ < slots_.size(); });
      --idle_workers_;
      if (stopping_) return;
      run_next_waiting(lock, worker);
    }
  }

  // Runs the oldest task not started; called with the lock held. The task
  // is kept as the spare afterwards, or freed when there is one.
  void run_next_waiting(std::unique_lock<std::mutex>& lock, Worker& worker) {
    Slot& slot = *slots_[next_waiting_++];
    waiting_work_ -= slot.work;
    lock.unlock();
    worker.run(*slot.task, slot.result);
    lock.lock();
    if (!spare_task_) spare_task_ = std::move(slot.task);
    slot.task.reset();
    if (++done_ == slots_.size()) finished_.notify_all();
  }

  const unsigned threads_;
  const std::size_t worth_a_thread_;
  std::unique_ptr<Task> filling_;  // the caller's, between next() and push()
  Worker own_worker_;              // the caller's thread's
  mutable std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  // Slots of the current batch in queuing order: [next_waiting_, size) are
  // not started yet; done_ counts the finished ones.
  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t next_waiting_ = 0;
  std::size_t waiting_work_ = 0;  // of the tasks not started
  std::size_t done_ = 0;
  std::unique_ptr<Task> spare_task_;  // run, kept for the next
  unsigned idle_workers_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace prc
