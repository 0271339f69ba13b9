#include "dynamics/step_worker.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

namespace pond::detail {

namespace {

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

constexpr auto SpinBeforeSleep = std::chrono::milliseconds(1);

std::mutex creating;
std::atomic<StepWorker*> current{nullptr};
std::chrono::milliseconds nextStartDelay{0};
bool cannotStart = false;

}  // namespace

StepWorker* StepWorker::Get() {
  StepWorker* w = current.load(std::memory_order_acquire);
  // After a fork the child has the memory of the parent's worker but not its thread.
  if (w && w->pid_ == getpid()) return w;
  std::lock_guard<std::mutex> lock(creating);
  w = current.load(std::memory_order_relaxed);
  if (w && w->pid_ == getpid()) return w;
  if (cannotStart) return nullptr;
  try {
    w = new StepWorker(nextStartDelay);
  } catch (const std::system_error&) {
    cannotStart = true;
    return nullptr;
  }
  current.store(w, std::memory_order_release);
  return w;  // never deleted: it serves until the process ends
}

StepWorker::StepWorker(std::chrono::milliseconds startDelay) : pid_(getpid()) {
  thread_ = std::thread([this, startDelay] { Loop(startDelay); });
}

void StepWorker::Post(JobFn fn, void* arg) {
  fn_ = fn;
  arg_ = arg;
  const std::uint32_t w = word_.load(std::memory_order_relaxed);
  word_.store(((w & ~3u) + 4) | Posted, std::memory_order_seq_cst);
  // Seen asleep: wake it. Not seen asleep: it will see the job before it sleeps.
  if (sleeping_.load(std::memory_order_seq_cst)) Futex(&word_, FUTEX_WAKE_PRIVATE, 1);
}

void StepWorker::Close() {
  std::uint32_t w = word_.load(std::memory_order_relaxed);
  if (Phase(w) == Posted)
    word_.compare_exchange_strong(w, (w & ~3u) | Idle, std::memory_order_acq_rel);
}

void StepWorker::Loop(std::chrono::milliseconds startDelay) {
  if (startDelay.count() > 0) std::this_thread::sleep_for(startDelay);
  {
    // Low priority: the worker only helps; the poster does whatever it leaves.
    const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno == 0) setpriority(PRIO_PROCESS, tid, std::min(nice + 10, 19));
  }
  for (;;) {
    std::uint32_t w = word_.load(std::memory_order_acquire);
    if (stop_.load(std::memory_order_acquire)) return;
    if (Phase(w) == Posted) {
      // A job posted before this thread ran is taken like any other, unless already withdrawn.
      if (word_.compare_exchange_strong(w, (w & ~3u) | Accepted, std::memory_order_acquire)) {
        // Control and status words are per thread: set them for every job.
        static const std::uint16_t control = 0x037F;
        asm volatile("fldcw %0\n\tfnclex" : : "m"(control) : "memory");
        fn_(arg_);
        word_.store((w & ~3u) | Idle, std::memory_order_release);
      }
      continue;
    }
    // Between the steps of a run: spin a while, then sleep until the next post.
    const auto until = std::chrono::steady_clock::now() + SpinBeforeSleep;
    bool work = false;
    for (unsigned i = 1;; ++i) {
      if (Phase(word_.load(std::memory_order_relaxed)) == Posted ||
          stop_.load(std::memory_order_relaxed)) {
        work = true;
        break;
      }
      __builtin_ia32_pause();
      if (i % 256 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    if (work) continue;
    sleeping_.store(true, std::memory_order_seq_cst);
    w = word_.load(std::memory_order_seq_cst);
    if (Phase(w) != Posted && !stop_.load(std::memory_order_seq_cst))
      Futex(&word_, FUTEX_WAIT_PRIVATE, w);
    sleeping_.store(false, std::memory_order_relaxed);
  }
}

void StepWorker::Stop() {
  stop_.store(true, std::memory_order_seq_cst);
  word_.fetch_add(4, std::memory_order_seq_cst);  // a sleep about to start sees a changed word
  Futex(&word_, FUTEX_WAKE_PRIVATE, 1);
  thread_.join();
}

void StepWorker::RestartForTest(std::chrono::milliseconds startDelay) {
  std::lock_guard<std::mutex> lock(creating);
  StepWorker* w = current.load(std::memory_order_relaxed);
  if (w && w->pid_ == getpid()) {
    w->Stop();
    delete w;
  }
  current.store(nullptr, std::memory_order_release);
  nextStartDelay = startDelay;
}

}  // namespace pond::detail
