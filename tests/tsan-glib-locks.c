/* Preloaded into the ThreadSanitizer test runs (tests/meson.build): tells
 * TSan of the ordering that GLib's locks give, which it cannot see itself.
 * GLib 2.74's GMutex and GCond are futex-based, g_once_init_leave() and the
 * bit locks are atomic operations inside libglib, and a GThreadPool hands
 * its work on through a queue inside libglib too: none is a pthread call,
 * none is instrumented. Each wrapper calls GLib's own function and marks
 * the lock's address released before an unlock and acquired after a lock,
 * as TSan's own interceptors do for pthread_mutex_t. Only the calls that
 * the library, the tool and the tests make through libglib's interface
 * are seen; libglib's calls to itself bind inside it, and its own data is
 * not instrumented. */
#define _GNU_SOURCE
#include <glib.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>

void __tsan_acquire (void *address);
void __tsan_release (void *address);

/* GLib's function of that name, `real`, found on the first call (an
 * atomic pointer, so that two first calls at once are no race). */
#define REAL(name, type, ...)                                                  \
  static type (*found) (__VA_ARGS__);                                          \
  type (*real) (__VA_ARGS__) = __atomic_load_n (&found, __ATOMIC_RELAXED);     \
  if (!real) {                                                                 \
    real = (type (*) (__VA_ARGS__)) dlsym (RTLD_NEXT, name);                   \
    __atomic_store_n (&found, real, __ATOMIC_RELAXED);                         \
  }

void
g_mutex_lock (GMutex *mutex)
{
  REAL ("g_mutex_lock", void, GMutex *);
  real (mutex);
  __tsan_acquire (mutex);
}

gboolean
g_mutex_trylock (GMutex *mutex)
{
  REAL ("g_mutex_trylock", gboolean, GMutex *);
  gboolean locked = real (mutex);
  if (locked)
    __tsan_acquire (mutex);
  return locked;
}

void
g_mutex_unlock (GMutex *mutex)
{
  REAL ("g_mutex_unlock", void, GMutex *);
  __tsan_release (mutex);
  real (mutex);
}

/* A wait unlocks the mutex and locks it again before it returns. */
void
g_cond_wait (GCond *cond, GMutex *mutex)
{
  REAL ("g_cond_wait", void, GCond *, GMutex *);
  __tsan_release (mutex);
  real (cond, mutex);
  __tsan_acquire (mutex);
}

gboolean
g_cond_wait_until (GCond *cond, GMutex *mutex, gint64 end_time)
{
  REAL ("g_cond_wait_until", gboolean, GCond *, GMutex *, gint64);
  __tsan_release (mutex);
  gboolean signalled = real (cond, mutex, end_time);
  __tsan_acquire (mutex);
  return signalled;
}

/* The initialising thread's writes happen before every thread that finds
 * the location set, through the call (which waits for the initialisation)
 * or through the header's atomic load, which TSan sees in the caller. */
gboolean
(g_once_init_enter) (volatile void *location)
{
  REAL ("g_once_init_enter", gboolean, volatile void *);
  gboolean first = real (location);
  if (!first)
    __tsan_acquire ((void *) location);
  return first;
}

void
(g_once_init_leave) (volatile void *location, gsize result)
{
  REAL ("g_once_init_leave", void, volatile void *, gsize);
  __tsan_release ((void *) location);
  real (location, result);
}

void
g_bit_lock (volatile gint *address, gint lock_bit)
{
  REAL ("g_bit_lock", void, volatile gint *, gint);
  real (address, lock_bit);
  __tsan_acquire ((void *) address);
}

gboolean
g_bit_trylock (volatile gint *address, gint lock_bit)
{
  REAL ("g_bit_trylock", gboolean, volatile gint *, gint);
  gboolean locked = real (address, lock_bit);
  if (locked)
    __tsan_acquire ((void *) address);
  return locked;
}

void
g_bit_unlock (volatile gint *address, gint lock_bit)
{
  REAL ("g_bit_unlock", void, volatile gint *, gint);
  __tsan_release ((void *) address);
  real (address, lock_bit);
}

/* The header's macros call these under the names below. */
void
(g_pointer_bit_lock) (volatile void *address, gint lock_bit)
{
  REAL ("g_pointer_bit_lock", void, volatile void *, gint);
  real (address, lock_bit);
  __tsan_acquire ((void *) address);
}

gboolean
(g_pointer_bit_trylock) (volatile void *address, gint lock_bit)
{
  REAL ("g_pointer_bit_trylock", gboolean, volatile void *, gint);
  gboolean locked = real (address, lock_bit);
  if (locked)
    __tsan_acquire ((void *) address);
  return locked;
}

void
(g_pointer_bit_unlock) (volatile void *address, gint lock_bit)
{
  REAL ("g_pointer_bit_unlock", void, volatile void *, gint);
  __tsan_release ((void *) address);
  real (address, lock_bit);
}

/* A pool's work: what the pushing thread wrote happens before the worker
 * that takes the item runs, and what the workers wrote happens before a
 * g_thread_pool_free() that waits for them returns. The worker function
 * of every pool is wrapped to acquire what g_thread_pool_push() released,
 * and to release what g_thread_pool_free() acquires. */
typedef struct {
  GFunc func;
  gpointer user_data;
} PoolWork;

static void
run_pool_work (gpointer data, gpointer work)
{
  PoolWork *pool_work = work;
  __tsan_acquire (pool_work);
  pool_work->func (data, pool_work->user_data);
  __tsan_release (pool_work);
}

static pthread_mutex_t pools_lock = PTHREAD_MUTEX_INITIALIZER;
static struct {
  GThreadPool *pool;
  PoolWork *work;
} pools[64];

GThreadPool *
g_thread_pool_new (GFunc func, gpointer user_data, gint max_threads, gboolean exclusive, GError **error)
{
  REAL ("g_thread_pool_new", GThreadPool *, GFunc, gpointer, gint, gboolean, GError **);
  PoolWork *work = malloc (sizeof *work);
  work->func = func;
  work->user_data = user_data;
  GThreadPool *pool = real (run_pool_work, work, max_threads, exclusive, error);
  if (!pool) {
    free (work);
    return NULL;
  }
  pthread_mutex_lock (&pools_lock);
  for (gsize i = 0; i < G_N_ELEMENTS (pools); i++)
    if (!pools[i].pool) {
      pools[i].pool = pool;
      pools[i].work = work;
      break;
    }
  pthread_mutex_unlock (&pools_lock);
  return pool;
}

gboolean
g_thread_pool_push (GThreadPool *pool, gpointer data, GError **error)
{
  REAL ("g_thread_pool_push", gboolean, GThreadPool *, gpointer, GError **);
  pthread_mutex_lock (&pools_lock);
  for (gsize i = 0; i < G_N_ELEMENTS (pools); i++)
    if (pools[i].pool == pool) {
      __tsan_release (pools[i].work);
      break;
    }
  pthread_mutex_unlock (&pools_lock);
  return real (pool, data, error);
}

void
g_thread_pool_free (GThreadPool *pool, gboolean immediate, gboolean wait)
{
  REAL ("g_thread_pool_free", void, GThreadPool *, gboolean, gboolean);
  real (pool, immediate, wait);
  pthread_mutex_lock (&pools_lock);
  for (gsize i = 0; i < G_N_ELEMENTS (pools); i++)
    if (pools[i].pool == pool) {
      __tsan_acquire (pools[i].work);
      free (pools[i].work);
      pools[i].pool = NULL;
      break;
    }
  pthread_mutex_unlock (&pools_lock);
}

/* GLib makes the pthread lock of a GRWLock on the lock's first use and
 * publishes it with an atomic exchange inside libglib, which TSan cannot
 * see: a thread that takes the lock after another made it looks as if it
 * raced with the making. Error domains are looked up under such a lock
 * whenever an error is made, so one error is made here, before the
 * program has a second thread, and the lock's making happens before
 * every thread's use. */
__attribute__ ((constructor)) static void
make_error_domain_lock (void)
{
  g_error_free (g_error_new_literal (G_FILE_ERROR, G_FILE_ERROR_FAILED, ""));
}
