#pragma once
// A second thread for the step: started once, at low priority, and kept for the life of the
// process. The posting thread never waits for it; whatever it has not done, the poster does.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace pond::detail {

class StepWorker {
 public:
  using JobFn = void (*)(void* arg);

  // The process's worker, started at the first call; null when no thread can be started.
  static StepWorker* Get();

  // Whether a job may be posted: the worker is not still inside the one posted before.
  // Until then the poster must not touch that job's data.
  bool Free() const { return Phase(word_.load(std::memory_order_acquire)) != Accepted; }
  // Hands `fn(arg)` to the worker; it runs it with control word 0x037F and clear status flags.
  void Post(JobFn fn, void* arg);
  // Withdraws the posted job if the worker has not taken it yet; it never will afterwards.
  void Close();

  // For tests: stop this worker (the next Get starts a new one, which waits `startDelay`
  // before it looks for work, as a thread the system starts late does).
  static void RestartForTest(std::chrono::milliseconds startDelay);

  StepWorker(const StepWorker&) = delete;
  StepWorker& operator=(const StepWorker&) = delete;

 private:
  // word_: a job counter in the upper bits and its phase in the lowest two.
  enum : std::uint32_t { Idle = 0, Posted = 1, Accepted = 2 };
  static std::uint32_t Phase(std::uint32_t w) { return w & 3u; }

  explicit StepWorker(std::chrono::milliseconds startDelay);
  void Loop(std::chrono::milliseconds startDelay);
  void Stop();

  std::atomic<std::uint32_t> word_{Idle};
  std::atomic<bool> sleeping_{false};
  std::atomic<bool> stop_{false};
  JobFn fn_ = nullptr;
  void* arg_ = nullptr;
  int pid_;
  std::thread thread_;
};

// Test hooks of the two-thread pass: how many taons the worker has finished so far, and a
// request that every thread set its step and pass stamps of the shared-value tables at its
// next step (forward as after a long run; backward forgets the tables).
std::uint64_t WorkerTaonsForTest();
void JumpStampsForTest(std::uint32_t step, std::uint32_t pass);

}  // namespace pond::detail
