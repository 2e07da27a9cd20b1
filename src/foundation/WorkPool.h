// The worker threads that share out the library's parallel loops (demosaicing, colour correction, the alpha
// fill, the block method's bands, the lossless decoder's blocks, image statistics).
//
// A loop is cut into runs of consecutive indices; the caller and the pool's workers claim runs one at a time
// until none is left, and the loop is over when every run is done. Nobody waits for a worker that has not
// started: a worker the system holds back (another process on its core, a late wake-up) simply claims
// nothing, and the threads that are running do its share; a worker that cannot be started at all leaves its
// share to the others and the caller. The number of threads a loop may use is the OpenMP team size of the
// calling thread (OMP_NUM_THREADS, omp_set_num_threads), so the usual settings apply.
//
// Two rules for every caller:
// - One loop at a time, process-wide: there is one pool, and loops of several callers take it one after
//   another (a caller waits while another's loop runs). A loop started from inside a run of a loop executes
//   on that run's thread alone, so nesting never waits for the pool.
// - A loop body must not throw. A run that throws would leave its loop unfinished and the pool's workers in
//   it; a body that can fail catches its own exceptions and records the failure for its caller to raise once
//   the loop is over (the lossless decoder and the block method's bands do so).
#pragma once

#include <cstddef>

namespace Kelvorane {
namespace detail {

// Threads a parallel loop started now on this thread may use (1 inside an OpenMP region that may not nest).
int LoopThreads();

// Runs run(context, first, last) over [begin, end) cut into runs of `grain` indices (the last may be shorter),
// on the caller and up to threads - 1 pool workers, and returns when every run is done. Loops of several
// callers take the pool one after another; a loop started from inside a run executes on its own thread.
void RunLoop(int threads, ptrdiff_t begin, ptrdiff_t end, ptrdiff_t grain,
             void (*run)(void* context, ptrdiff_t first, ptrdiff_t last), void* context);

// The same with a callable: body(first, last) once per run.
template <class Body>
void RunLoop(int threads, ptrdiff_t begin, ptrdiff_t end, ptrdiff_t grain, Body& body) {
  RunLoop(
      threads, begin, end, grain,
      [](void* context, ptrdiff_t first, ptrdiff_t last) { (*static_cast<Body*>(context))(first, last); }, &body);
}

}  // namespace detail
}  // namespace Kelvorane
