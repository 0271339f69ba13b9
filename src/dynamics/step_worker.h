#pragma once
// A second thread for the step, owned by the StepThread (step.h) that posts jobs to it: low
// priority, stop signals blocked, and ended with its owner. The posting thread never waits
// for it; whatever it has not done, the poster does.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace pond::detail {

class StepWorker {
 public:
  using JobFn = void (*)(void* arg);

  // Starts the thread, which waits `startDelay` before it looks for work (tests: a thread the
  // system starts late). Throws std::system_error when no thread can be started.
  explicit StepWorker(std::chrono::milliseconds startDelay = std::chrono::milliseconds(0));
  // Stops and joins the thread, which finishes the job it is in first.
  ~StepWorker();

  // Whether this is the process that started the thread: a forked child has the memory of
  // its parent's worker but not its thread, and must start its own.
  bool Ours() const;

  // Whether a job may be posted: the worker is not still inside the one posted before.
  // Until then the poster must not touch that job's data.
  bool Free() const { return Phase(word_.load(std::memory_order_acquire)) != Accepted; }
  // Hands `fn(arg)` to the worker; it runs it with control word 0x037F and clear status flags.
  void Post(JobFn fn, void* arg);
  // Withdraws the posted job if the worker has not taken it yet; it never will afterwards.
  void Close();

  StepWorker(const StepWorker&) = delete;
  StepWorker& operator=(const StepWorker&) = delete;

 private:
  // word_: a job counter in the upper bits and its phase in the lowest two.
  enum : std::uint32_t { Idle = 0, Posted = 1, Accepted = 2 };
  static std::uint32_t Phase(std::uint32_t w) { return w & 3u; }

  void Loop(std::chrono::milliseconds startDelay);

  std::atomic<std::uint32_t> word_{Idle};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stop_{false};
  JobFn fn_ = nullptr;
  void* arg_ = nullptr;
  int pid_;
  std::thread thread_;
};

// Test hook of the fast step: a request that every thread set its step and pass stamps of the
// shared-value tables at its next step (forward as after a long run; backward forgets them).
void JumpStampsForTest(std::uint32_t step, std::uint32_t pass);

}  // namespace pond::detail
