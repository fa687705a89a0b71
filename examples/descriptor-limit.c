/* The servers' limit of open files: see descriptor-limit.h. */
#include "descriptor-limit.h"

#include <sys/resource.h>

guint64
raise_descriptor_limit (void)
{
  struct rlimit files;

  if (getrlimit (RLIMIT_NOFILE, &files) != 0)
    return G_MAXUINT64;
  files.rlim_cur = files.rlim_max;
  setrlimit (RLIMIT_NOFILE, &files);
  /* Read again since setrlimit's result goes unchecked: when the raise fails, the soft limit still
     in force is what callers get. */
  if (getrlimit (RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
    return G_MAXUINT64;
  return (guint64) files.rlim_cur;
}
