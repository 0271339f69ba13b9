#include "dynamics/step_worker.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace pond::detail {

namespace {

long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value) {
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

constexpr auto SpinBeforeSleep = std::chrono::milliseconds(1);

}  // namespace

StepWorker::StepWorker(std::chrono::milliseconds startDelay) : pid_(getpid()) {
  // Signals sent to the process are handled by its other threads (a stop request sets a flag
  // the stepping loop reads between steps): the worker is started with all of them blocked,
  // so it never runs a handler, even before its first instruction. Faults its own
  // instructions raise stay deliverable.
  sigset_t blocked, before;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    sigdelset(&blocked, fault);
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  try {
    thread_ = std::thread([this, startDelay] { Loop(startDelay); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_setname_np(thread_.native_handle(), "ponderalis-step");
}

bool StepWorker::Ours() const { return pid_ == getpid(); }

StepWorker::~StepWorker() {
  if (!Ours()) {
    // A forked child's copy: there is no thread to wake or join here, and destroying a
    // joinable std::thread would end the process.
    thread_.detach();
    return;
  }
  stop_.store(true, std::memory_order_seq_cst);
  word_.fetch_add(4, std::memory_order_seq_cst);  // a sleep about to start sees a changed word
  Futex(&word_, FUTEX_WAKE_PRIVATE, 1);
  thread_.join();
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

}  // namespace pond::detail
