/* The servers' stop on a signal: see quit-signal.h. */
#include "quit-signal.h"

#include <glib-unix.h>

static gboolean
on_quit_signal (gpointer loop)
{
  g_main_loop_quit (loop);
  return G_SOURCE_CONTINUE;
}

/* The handlers stay once the loop has returned: a second signal, while
 * the server stops, is taken as the first was rather than ending the
 * process before it has. */
void
run_until_quit_signal (GMainLoop *loop)
{
  g_unix_signal_add (SIGINT, on_quit_signal, loop);
  g_unix_signal_add (SIGTERM, on_quit_signal, loop);
  g_main_loop_run (loop);
}
