#include "ordered_work_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

namespace {

std::atomic<int> live_tasks{0};
std::atomic<int> most_live_tasks{0};

struct Task {
  int value = 0;
  int spin_us = 0;  // how long running it takes

  Task() {
    const int now = ++live_tasks;
    int most = most_live_tasks.load();
    while (now > most && !most_live_tasks.compare_exchange_weak(most, now)) {}
  }
  ~Task() { --live_tasks; }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  void clear() { value = spin_us = 0; }
};

struct Result {
  int value = -1;
  std::thread::id thread;
  const void* worker = nullptr;
};

struct Worker {
  void run(const Task& task, Result& result) noexcept {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(task.spin_us);
    while (std::chrono::steady_clock::now() < until) {}
    result = {task.value * 10, std::this_thread::get_id(), this};
  }
};

using Queue = prc::OrderedWorkQueue<Task, Result, Worker>;

void queue(Queue& q, int value, int spin_us, std::size_t work = 1) {
  Task& task = q.next();
  task.value = value;
  task.spin_us = spin_us;
  q.push(work);
}

// Later tasks are quicker, so on several threads they finish first; the
// results still come back in queuing order, batch after batch, with at most
// threads - 1 workers and one working memory per thread.
TEST(OrderedWorkQueue, ResultsComeBackInQueuingOrder) {
  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    Queue q(threads, 0);
    for (int batch = 0; batch < 3; ++batch) {
      constexpr int kTasks = 60;
      for (int i = 0; i < kTasks; ++i) queue(q, i, (kTasks - i) * 20);
      const std::vector<Result> results = q.finish();
      ASSERT_EQ(results.size(), static_cast<std::size_t>(kTasks));
      std::set<std::thread::id> used_threads;
      std::set<const void*> used_workers;
      for (int i = 0; i < kTasks; ++i) {
        EXPECT_EQ(results[i].value, i * 10);
        used_threads.insert(results[i].thread);
        used_workers.insert(results[i].worker);
      }
      EXPECT_LE(used_threads.size(), threads);
      EXPECT_EQ(used_workers.size(), used_threads.size());
      EXPECT_LT(q.worker_count(), threads);
    }
  }
}

TEST(OrderedWorkQueue, OneThreadRunsEachTaskOnTheCallersThreadAsItIsQueued) {
  Queue q(1, 0);
  for (int i = 0; i < 5; ++i) queue(q, i, 0);
  EXPECT_EQ(q.worker_count(), 0u);
  for (const Result& r : q.finish()) EXPECT_EQ(r.thread, std::this_thread::get_id());
}

// A worker is started only once enough work waits for it; small work left
// at the end is run by the caller.
TEST(OrderedWorkQueue, WorkersStartWhenEnoughWorkWaits) {
  Queue q(4, 100);
  for (int i = 0; i < 9; ++i) queue(q, i, 0, 10);
  EXPECT_EQ(q.worker_count(), 0u);
  for (const Result& r : q.finish()) EXPECT_EQ(r.thread, std::this_thread::get_id());
  queue(q, 0, 0, 60);
  EXPECT_EQ(q.worker_count(), 0u);
  queue(q, 1, 0, 60);
  EXPECT_EQ(q.worker_count(), 1u);
  EXPECT_EQ(q.finish().size(), 2u);
  // Many small tasks do not pile up while no worker runs.
  most_live_tasks = 0;
  const int before = live_tasks;
  Queue small(2, 1000000);
  for (int i = 0; i < 100; ++i) queue(small, i, 0, 1);
  EXPECT_EQ(small.worker_count(), 0u);
  EXPECT_LE(most_live_tasks - before, 18);
  EXPECT_EQ(small.finish().size(), 100u);
}

// Tasks are reused once run, and the caller runs tasks itself rather than
// let more than two per worker wait: the tasks alive at once stay few
// however many are queued.
TEST(OrderedWorkQueue, WaitingTasksStayBounded) {
  for (const unsigned threads : {1u, 2u, 3u}) {
    SCOPED_TRACE(threads);
    most_live_tasks = 0;
    {
      Queue q(threads, 0);
      for (int i = 0; i < 300; ++i) queue(q, i, 30);
      EXPECT_EQ(q.finish().size(), 300u);
    }
    const int workers = static_cast<int>(threads) - 1;
    // waiting ones, one running per thread, one being filled
    EXPECT_LE(most_live_tasks.load(), 2 * workers + static_cast<int>(threads) + 1);
    EXPECT_EQ(live_tasks.load(), 0);
  }
}

// A queue destroyed with tasks still waiting or running stops its threads.
TEST(OrderedWorkQueue, DestroyingAQueueWithWorkLeftJoinsItsThreads) {
  for (int round = 0; round < 20; ++round) {
    Queue q(3, 0);
    for (int i = 0; i < 6; ++i) queue(q, i, 200);
  }
  EXPECT_EQ(live_tasks.load(), 0);
}

}  // namespace
