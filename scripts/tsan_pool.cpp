// ThreadSanitizer check of the thread pool without Python, in seconds rather than a whole
// instrumented module build (scripts/tsan.sh does that). From the repository root, after a build:
//   g++ -std=c++17 -O1 -g -fsanitize=thread -DEIGEN_DONT_PARALLELIZE -ffp-contract=off -Iinclude \
//       -Ibuild/cp310-cp310-linux_x86_64/generated -I/usr/include/eigen3 scripts/tsan_pool.cpp \
//       -o build/tsan_pool -lpthread && TSAN_OPTIONS=halt_on_error=1 build/tsan_pool
// It checks the threaded balance step against one thread bit for bit, the error of the lowest
// failing point, an interrupt while the pool runs, four callers sharing the pool, workers that
// retire while calls come and go, the caller's rounding mode on the workers, the exception flags
// the workers raise, and workers that retire while only calls on one thread follow.
#include <dirent.h>
#include <cfenv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include "quoral/population/balance_equation.hpp"
#include "quoral/population/boltzmann_distribution.hpp"
#include "quoral/transition/collisional_excitation.hpp"
#include "quoral/math/voigt_function.hpp"
#include "quoral/math/interp1d_linear.hpp"
using namespace Eigen;
static int polls = 0;
static int threads_now() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) { while (dirent* e = readdir(d)) n += e->d_name[0] != '.'; closedir(d); }
  return n;
}
void poll() { if (++polls > 3) throw std::runtime_error("interrupt"); }
int main() {
  // The threads beside the pool's: ThreadSanitizer starts one of its own with the first other thread.
  std::thread([] {}).join();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const int alone = threads_now();
  std::mt19937 g(1); std::uniform_real_distribution<double> u(0, 1);
  const int X = 400; std::vector<int> Ks{30, 8, 1};
  std::vector<std::vector<MatrixXd>> R(X); std::vector<std::vector<VectorXd>> r(X), n(X);
  for (int x = 0; x < X; ++x) for (int K : Ks) {
    MatrixXd m(K, K); for (int i = 0; i < K*K; ++i) m.data()[i] = u(g); R[x].push_back(m);
    VectorXd v(K); for (int i = 0; i < K; ++i) v[i] = u(g); r[x].push_back(v); n[x].push_back(v);
  }
  VectorXd xX = VectorXd::Zero(X);
  setenv("OMP_NUM_THREADS", "1", 1);
  auto one = quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, n, R, R, r, r, 10.0);
  setenv("OMP_NUM_THREADS", "8", 1);
  for (int rep = 0; rep < 5; ++rep) {
    auto many = quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, n, R, R, r, r, 10.0);
    for (int x = 0; x < X; ++x) for (size_t z = 0; z < Ks.size(); ++z)
      if ((one[x][z].array() != many[x][z].array()).any()) { std::puts("MISMATCH"); return 1; }
  }
  // errors from several chunks: the lowest wins
  auto bad = n;
  bad[350][0].resize(2);
  bad[200][0].resize(2);
  try { quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, bad, R, R, r, r, 10.0); }
  catch (const std::invalid_argument& e) { std::printf("error: %s\n", e.what()); }
  // interrupt while the pool runs
  quoral::detail::set_interrupt_poll(&poll);
  VectorXd uX = VectorXd::LinSpaced(20000, -6, 6);
  try { quoral::math::voigt_function::H_X(uX, 0.5, 20000); std::puts("finished"); }
  catch (const std::runtime_error& e) { std::printf("stopped: %s\n", e.what()); }
  quoral::detail::set_interrupt_poll(nullptr);
  // concurrent callers: one holds the pool, the others run inline
  std::vector<std::thread> ts; std::atomic<int> bad_count{0};
  for (int t = 0; t < 4; ++t) ts.emplace_back([&] {
    auto m = quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, n, R, R, r, r, 10.0);
    for (int x = 0; x < X; ++x) if ((one[x][0].array() != m[x][0].array()).any()) ++bad_count; });
  for (auto& t : ts) t.join();
  std::printf("concurrent mismatches: %d\n", bad_count.load());
  // threads beyond a smaller count retire after idling, while calls at either count go on
  int shrink_bad = 0;
  for (int rep = 0; rep < 3; ++rep) {
    for (const char* count : {"2", "8"}) {
      setenv("OMP_NUM_THREADS", count, 1);
      auto m = quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, n, R, R, r, r, 10.0);
      for (int x = 0; x < X; ++x) if ((one[x][0].array() != m[x][0].array()).any()) ++shrink_bad;
      std::this_thread::sleep_for(std::chrono::milliseconds(rep == 1 ? 1100 : 900));
    }
  }
  std::printf("mismatches while the pool shrinks and grows: %d\n", shrink_bad);
  // the caller's rounding mode reaches the workers
  std::fesetround(FE_UPWARD);
  setenv("OMP_NUM_THREADS", "1", 1);
  auto up1 = quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, n, R, R, r, r, 10.0);
  setenv("OMP_NUM_THREADS", "8", 1);
  auto up8 = quoral::population::balance_equation::n_t_plus_Delta_t_XZK(xX, n, R, R, r, r, 10.0);
  std::fesetround(FE_TONEAREST);
  int mode_bad = 0;
  for (int x = 0; x < X; ++x) if ((up1[x][0].array() != up8[x][0].array()).any()) ++mode_bad;
  std::printf("mismatches in another rounding mode: %d\n", mode_bad);
  // the flags the workers' arithmetic raises are raised in the caller, as on one thread
  VectorXd T = VectorXd::LinSpaced(4000, 10.0, 3e4);
  std::vector<VectorXd> gz{VectorXd::Ones(60), VectorXd::Ones(3)}, Ez{VectorXd::LinSpaced(60, 0.0, 10.0), VectorXd::Zero(3)};
  int flags[2];
  for (int k = 0; k < 2; ++k) {
    setenv("OMP_NUM_THREADS", k == 0 ? "1" : "8", 1);
    std::feclearexcept(FE_ALL_EXCEPT);
    quoral::population::boltzmann_distribution::n_XZK(T, gz, Ez);
    flags[k] = std::fetestexcept(FE_ALL_EXCEPT);
  }
  std::printf("flags alike: %d, underflow: %d\n", flags[0] == flags[1], (flags[0] & FE_UNDERFLOW) != 0);
  // idle workers retire while only calls on one thread follow
  const int before = threads_now();
  setenv("OMP_NUM_THREADS", "1", 1);
  for (int i = 0; i < 300 && threads_now() > alone; ++i) {
    quoral::population::boltzmann_distribution::n_XZK(T, gz, Ez);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("threads beside the pool's %d, before %d, after idling %d\nok\n", alone, before, threads_now());
}
