/* How the example servers stop: on SIGINT or SIGTERM, as a terminal's
 * Ctrl-C and a service manager ask. */
#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* Runs @loop until the process gets SIGINT or SIGTERM. */
void run_until_quit_signal (GMainLoop *loop);

G_END_DECLS
