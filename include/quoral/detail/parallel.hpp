// Loops over spatial points on a pool of threads, and the interrupt hook of long calls.
//
// Every point is computed by the same code whichever thread runs it, in the calling thread's
// floating-point environment (rounding mode, flush-to-zero), and each writes only its own
// result, so the results do not depend on the thread count; the exception flags the workers'
// arithmetic raises are raised in the calling thread, as if it had computed every point. The
// count follows OMP_NUM_THREADS (its first entry) as it stands at each call, else the cores this
// process may run on, and counts the calling thread, which computes chunks beside the workers; a
// loop whose estimated work is small runs on the calling thread alone. The pool grows to the
// count a call asks for, wakes only the workers that call uses, and a worker beyond the count
// in force (the one the latest call read, pooled or not) ends after idle_limit without work.
// An embedding that lets other threads change the environment (Python's os.environ) reads it
// itself, while nothing else can change it, and hands the count over with
// set_configured_threads at every call: getenv() is not safe against a concurrent setenv(). An
// embedding also calls watch_forks() at startup, so that a child made by fork() starts a pool of
// its own.
#pragma once

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <unistd.h>
#define QUORAL_POSIX 1
#endif

namespace quoral::detail {

// --- Interrupts ---------------------------------------------------------------------------
// An embedding (the Python module) installs a function that throws when the running call has
// to stop (a pending KeyboardInterrupt). Long loops call it from the calling thread every
// `poll_interval`, never from a worker; without one installed nothing is polled.
using InterruptPoll = void (*)();

inline std::atomic<InterruptPoll>& interrupt_poll_slot() {
    static std::atomic<InterruptPoll> slot{nullptr};
    return slot;
}

inline void set_interrupt_poll(InterruptPoll poll) { interrupt_poll_slot().store(poll); }

// True on the pool's threads, which never poll: only the calling thread may run the hook.
inline bool& on_pool_thread() {
    thread_local bool flag = false;
    return flag;
}

// On a pool thread, the stop flag of the task it is running: a long chunk checks it at every
// tick and leaves early once the calling thread has stopped the task.
inline const std::atomic<bool>*& task_stop_flag() {
    thread_local const std::atomic<bool>* flag = nullptr;
    return flag;
}

// Thrown by a tick on a thread whose task was stopped; the task swallows it.
struct TaskStopped {};

// The pooled loop whose chunks the calling thread is running, if any. A tick there hands what
// the poll did to the loop (an exception: the caller's interrupt; a fork: a child without the
// workers), and leaves the chunk by TaskStopped where the loop has to stop.
struct CallingLoop {
    virtual bool stops_after_poll(std::exception_ptr error) = 0;

   protected:
    ~CallingLoop() = default;
};

inline CallingLoop*& calling_loop() {
    thread_local CallingLoop* loop = nullptr;
    return loop;
}

// Makes `loop` this thread's calling loop for the scope's life, then puts back the one before.
struct CallingLoopScope {
    CallingLoop* const outer;
    explicit CallingLoopScope(CallingLoop* loop) : outer(std::exchange(calling_loop(), loop)) {}
    ~CallingLoopScope() { calling_loop() = outer; }
    CallingLoopScope(const CallingLoopScope&) = delete;
    CallingLoopScope& operator=(const CallingLoopScope&) = delete;
};

inline constexpr std::chrono::milliseconds poll_interval{10};

// Polls at most once per interval: cheap enough to tick after every point of a loop.
class PollTimer {
   public:
    PollTimer() : next_(std::chrono::steady_clock::now() + poll_interval) {}
    void tick() {
        if (on_pool_thread()) {
            const std::atomic<bool>* stop = task_stop_flag();
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw TaskStopped{};
            return;
        }
        const InterruptPoll poll = interrupt_poll_slot().load(std::memory_order_relaxed);
        if (poll == nullptr) return;
        const auto now = std::chrono::steady_clock::now();
        if (now < next_) return;
        next_ = now + poll_interval;
        // A signal handler the poll runs may call in again: those calls are calls of their own,
        // not chunks of this thread's loop.
        const CallingLoopScope outside(nullptr);
        CallingLoop* const loop = outside.outer;
        std::exception_ptr error;
        try {
            poll();
        } catch (...) {
            if (loop == nullptr) throw;
            error = std::current_exception();
        }
        if (loop != nullptr && loop->stops_after_poll(error)) throw TaskStopped{};
    }

   private:
    std::chrono::steady_clock::time_point next_;
};

// --- Thread count ---------------------------------------------------------------------------
inline std::size_t available_cores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<std::size_t>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

// OMP_NUM_THREADS as OpenMP reads it: a positive integer, or a list whose first entry applies
// to the outermost level; 0 for anything else (no variable, or a value that is not a count).
inline std::size_t parse_thread_count(const char* s) {
    if (s == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(s, &end, 10);
    if (end != s && n > 0 && (*end == '\0' || *end == ',')) return static_cast<std::size_t>(std::min(n, 1024L));
    return 0;
}

// The count an embedding read from the environment (0: none handed over).
inline std::atomic<std::size_t>& configured_threads_slot() {
    static std::atomic<std::size_t> slot{0};
    return slot;
}

// The count in force: the one the latest call read. Idle workers beyond it retire.
inline std::atomic<std::size_t>& threads_in_force_slot() {
    static std::atomic<std::size_t> slot{0};
    return slot;
}

// Stores only a change: calls on many threads then share the cache line without writing it.
inline std::size_t publish_threads_in_force(std::size_t n) {
    std::atomic<std::size_t>& slot = threads_in_force_slot();
    if (slot.load(std::memory_order_relaxed) != n) slot.store(n, std::memory_order_relaxed);
    return n;
}

inline void set_configured_threads(std::size_t n) {
    configured_threads_slot().store(n, std::memory_order_relaxed);
    if (n > 0) publish_threads_in_force(n);
}

// The threads a wide call may use: the embedding's count where it handed one over, else
// OMP_NUM_THREADS read here, else the cores.
inline std::size_t threads_from_environment() {
    if (const std::size_t n = configured_threads_slot().load(std::memory_order_relaxed)) return n;
    if (const std::size_t n = parse_thread_count(std::getenv("OMP_NUM_THREADS"))) return n;
    return available_cores();
}

// --- Pool -------------------------------------------------------------------------------------
struct PoolTask {
    virtual void work() = 0;  // runs chunks until none is left or the task stops; must not throw
    virtual void stop() = 0;  // asks every thread on the task to finish early

   protected:
    ~PoolTask() = default;
};

// A worker idle this long retires if its place is beyond the count in force.
inline constexpr std::chrono::seconds idle_limit{1};

// True on the thread that holds the pool, while its loop runs: a loop inside one of its chunks,
// or in a call a signal handler makes meanwhile, stays on that thread.
inline bool& holds_pool() {
    thread_local bool flag = false;
    return flag;
}

class Pool {
   public:
    Pool() : owner_(current_process()) {}
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // One task at a time: a second caller meanwhile runs its loop on its own thread.
    std::unique_lock<std::mutex> try_claim() { return std::unique_lock<std::mutex>(claim_, std::try_to_lock); }

    // By the claim's holder: makes workers 0 .. n-1 present, starting threads where a place is
    // empty, and returns how many leading places hold a worker. Where the system refuses a
    // thread (a thread or address-space limit), the pool keeps those it has, and the loop runs
    // on them and the calling thread.
    std::size_t grow(std::size_t n) {
        std::lock_guard<std::mutex> lock(m_);
        while (places_.size() < n) {
            try {
                places_.push_back(std::make_unique<Place>());
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        std::size_t ready = 0;
        while (ready < std::min(n, places_.size())) {
            Place& place = *places_[ready];
            if (!place.present) {
                try {
                    // Detached: a retiring worker ends alone, and none is ever joined.
                    std::thread([this, ready] { loop(ready); }).detach();
                } catch (const std::exception&) {  // std::system_error, or std::bad_alloc
                    break;
                }
                place.present = true;
            }
            ++ready;
        }
        return ready;
    }

    // Runs task.work() on the calling thread and on workers 0 .. n-1 (present, by grow), in the
    // calling thread's floating-point environment, and returns once none of them touches the
    // task. A worker joins only while the calling thread is still working: one that wakes late
    // (a loaded machine) finds the task closed and costs the call nothing. The calling thread
    // polls for interrupts between its chunks and while it waits; an interrupt stops the task,
    // and is rethrown once no worker touches it.
    //
    // A signal handler run by the poll may fork: the child has this thread only, and the pool's
    // lock may be held by a worker that does not exist there, so the child touches neither and
    // gives up the call.
    void run(PoolTask& task, std::size_t n) {
        {
            std::lock_guard<std::mutex> lock(m_);
            std::fegetenv(&env_);
            task_ = &task;
            raised_ = 0;
            for (std::size_t i = 0; i < n; ++i) places_[i]->go = true;
        }
        // Woken outside the lock, which each of them takes first.
        for (std::size_t i = 0; i < n; ++i) places_[i]->wake.notify_one();

        struct Caller final : CallingLoop {
            PoolTask& task;
            long owner;
            std::exception_ptr interrupted;
            Caller(PoolTask& t, long o) : task(t), owner(o) {}
            bool stops_after_poll(std::exception_ptr error) override {
                if (error && !interrupted) interrupted = error;
                if (!error && current_process() == owner) return false;
                task.stop();
                return true;
            }
        } caller(task, owner_);
        {
            const CallingLoopScope scope(&caller);
            task.work();
        }
        std::exception_ptr interrupted = caller.interrupted;
        check_process();
        std::unique_lock<std::mutex> lock(m_);
        task_ = nullptr;  // closed: a worker that has not joined by now never will
        for (std::size_t i = 0; i < n; ++i) places_[i]->go = false;
        while (active_ > 0) {
            if (done_.wait_for(lock, poll_interval, [this] { return active_ == 0; })) break;
            const InterruptPoll poll = interrupt_poll_slot().load(std::memory_order_relaxed);
            if (interrupted || poll == nullptr) continue;
            lock.unlock();
            try {
                poll();
            } catch (...) {
                interrupted = std::current_exception();
                task.stop();
            }
            check_process();
            lock.lock();
        }
        const int raised = raised_;
        lock.unlock();
        // Flags this thread's own arithmetic did not raise, raised as its own would have been
        // (one already set is left as it is: raising it again would trap where it is unmasked).
        if (const int missing = raised & ~std::fetestexcept(FE_ALL_EXCEPT)) std::feraiseexcept(missing);
        if (interrupted) std::rethrow_exception(interrupted);
    }

   private:
    // A worker's place: the worker sleeps on its own condition, so a task wakes only its own.
    struct Place {
        std::condition_variable wake;
        bool go = false;       // a task waits for this worker
        bool present = false;  // a thread runs loop() for this place
    };

    static long current_process() {
#if defined(QUORAL_POSIX)
        return static_cast<long>(getpid());
#else
        return 0;
#endif
    }

    void check_process() const {
        if (current_process() != owner_)
            throw std::runtime_error(
                "the process forked inside a call that was running on quoral's thread pool; the child has none "
                "of the pool's threads and cannot finish it: call again in the child");
    }

    void loop(std::size_t i) {
        on_pool_thread() = true;
        std::unique_lock<std::mutex> lock(m_);
        Place& place = *places_[i];
        for (;;) {
            if (!place.wake.wait_for(lock, idle_limit, [&] { return place.go; })) {
                // Worker i is thread i + 2 of a loop (the calling thread is the first); a count
                // of 1 uses no worker.
                if (i + 2 <= threads_in_force_slot().load(std::memory_order_relaxed)) continue;
                place.present = false;  // retires; grow() starts a new one if the place is wanted again
                return;
            }
            place.go = false;
            PoolTask* task = task_;  // open: go is set only while it is
            ++active_;
            std::fesetenv(&env_);
            std::feclearexcept(FE_ALL_EXCEPT);
            lock.unlock();
            task->work();
            const int raised = std::fetestexcept(FE_ALL_EXCEPT);
            lock.lock();
            raised_ |= raised;
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex claim_;
    std::mutex m_;  // guards everything below
    std::condition_variable done_;
    std::vector<std::unique_ptr<Place>> places_;  // never shrinks: a worker's place outlives it
    PoolTask* task_ = nullptr;                    // the task workers may join, while it is open
    std::size_t active_ = 0;                      // workers inside task_->work()
    int raised_ = 0;                              // exception flags the workers' arithmetic raised
    std::fenv_t env_{};
    long owner_;
};

// Where the process's pool lives. Constant-initialised (no guard to take on first use), never
// destroyed: the pool's idle threads end with the process.
struct PoolHome {
    std::mutex lock;
    std::atomic<Pool*> pool{nullptr};
};

inline PoolHome& pool_home() {
    static PoolHome home;
    return home;
}

// A child made by fork() has none of its parent's threads, and any of them may have held the
// home's lock or been inside the pool (growing it, running a task) at the fork: the child starts
// with a new lock and no pool. The parent's pool is left as it was, never touched again.
inline void forget_pool_in_child() {
    PoolHome& home = pool_home();
    home.pool.store(nullptr);
    ::new (static_cast<void*>(&home.lock)) std::mutex();
}

// Registers forget_pool_in_child with fork(), once. An embedding calls it at startup, before a
// wide call can run: a handler registered while another thread forks is not run in that child
// (glibc skips it), and that child would keep a pool whose threads and locks it does not have.
// pool() calls it too, for an embedding that did not.
inline void watch_forks() {
#if defined(QUORAL_POSIX)
    static std::atomic<bool> watching{false};
    if (!watching.exchange(true)) pthread_atfork(nullptr, nullptr, &forget_pool_in_child);
#endif
}

// The process's pool, made on first use (without threads: a wide call grows it to its own
// count); null if it cannot be made (no memory), and tried again on the next call.
inline Pool* pool() {
    watch_forks();
    PoolHome& home = pool_home();
    std::lock_guard<std::mutex> lock(home.lock);
    if (home.pool.load() == nullptr) home.pool.store(new (std::nothrow) Pool());
    return home.pool.load();
}

// Below this much estimated work per thread (in ns) waking another thread costs more than it
// saves: the wake-up itself, the worker's way onto a core, and its own first cache misses.
inline constexpr double min_work_per_thread = 50e3;
// A result another thread allocated and wrote costs its caller more to read and to free
// (another core's cache, another allocator arena): some 50-150 ns for a point's vectors. Items
// whose own work (in ns) is below this stay on the calling thread whatever their number: the
// pool would save less than it hands over.
inline constexpr double min_cost_per_result = 300.0;
// Chunks of about this much work let the calling thread poll for interrupts between them.
inline constexpr double work_per_chunk = 1e6;

// Calls body(begin, end) over consecutive chunks covering [0, n), each chunk on one thread, in
// any order across threads. `cost` estimates one item's work in ns; it picks the thread count
// and the chunk size, never the results. If chunks throw, the exception of the lowest chunk
// is rethrown after every lower chunk has run: the same error a loop in order would raise.
// Items estimated below `min_cost` run on the calling thread alone.
template <typename Body>
void parallel_for(std::size_t n, double cost, Body&& body, double min_cost = 0.0) {
    if (n == 0) return;
    cost = std::max(cost, 1.0);
    const double total = cost * static_cast<double>(n);
    std::size_t threads = 1;
    // A loop inside a pooled loop stays on its thread. Any other call publishes the count it
    // reads, pooled or not, once there is a pool whose idle workers it may retire.
    if (!on_pool_thread() && !holds_pool()) {
        const bool large = total >= 2 * min_work_per_thread && n > 1 && cost >= min_cost;
        if (large || pool_home().pool.load(std::memory_order_relaxed) != nullptr) {
            const std::size_t in_force = publish_threads_in_force(threads_from_environment());
            if (large) {
                threads = std::min<std::size_t>(n, static_cast<std::size_t>(total / min_work_per_thread));
                threads = std::min(threads, in_force);
            }
        }
    }
    std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(work_per_chunk / cost));
    if (threads > 1) chunk = std::min(chunk, std::max<std::size_t>(1, n / (threads * 4)));
    std::unique_lock<std::mutex> claim;
    Pool* p = threads > 1 ? pool() : nullptr;
    std::size_t workers = 0;
    if (p != nullptr) {
        claim = p->try_claim();
        if (claim.owns_lock()) workers = p->grow(threads - 1);
        if (workers == 0 && claim.owns_lock()) claim.unlock();  // no worker could start
    }
    if (workers == 0) {
        PollTimer timer;
        for (std::size_t begin = 0; begin < n; begin += chunk) {
            body(begin, std::min(n, begin + chunk));
            timer.tick();
        }
        return;
    }

    struct Task final : PoolTask {
        Body& body;
        std::size_t n, chunk;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> limit;  // chunks starting at or after this are skipped
        std::atomic<bool> stopped{false};
        std::mutex error_m;
        std::size_t error_at = static_cast<std::size_t>(-1);
        std::exception_ptr error;
        Task(Body& b, std::size_t n_, std::size_t c) : body(b), n(n_), chunk(c), limit(n_) {}
        void work() override {
            const bool worker = on_pool_thread();
            if (worker) task_stop_flag() = &stopped;
            PollTimer timer;  // on the calling thread, polls between chunks
            for (;;) {
                const std::size_t begin = next.fetch_add(chunk);
                if (begin >= n || begin >= limit.load(std::memory_order_relaxed)) break;
                try {
                    body(begin, std::min(n, begin + chunk));
                    timer.tick();
                } catch (const TaskStopped&) {
                    break;
                } catch (...) {
                    std::lock_guard<std::mutex> lock(error_m);
                    if (begin < error_at) {
                        error_at = begin;
                        error = std::current_exception();
                        std::size_t l = limit.load();
                        while (begin < l && !limit.compare_exchange_weak(l, begin)) {
                        }
                    }
                }
            }
            if (worker) task_stop_flag() = nullptr;
        }
        void stop() override {
            limit.store(0);
            stopped.store(true);
        }
    } task(body, n, chunk);
    struct Holding {
        Holding() { holds_pool() = true; }
        ~Holding() { holds_pool() = false; }
    } holding;
    p->run(task, workers);
    if (task.error) std::rethrow_exception(task.error);
}

// [f(0), f(1), ..., f(n-1)] computed over the pool; `cost` as for parallel_for. Each result is
// handed over to the caller: items cheaper than min_cost_per_result stay on the calling thread.
template <typename F>
auto parallel_map(std::size_t n, double cost, F&& f) {
    using Result = std::decay_t<decltype(f(std::size_t{0}))>;
    std::vector<Result> out(n);
    parallel_for(
        n, cost, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) out[i] = f(i);
        },
        min_cost_per_result);
    return out;
}

}  // namespace quoral::detail
