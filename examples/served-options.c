/* Refusing the options a server does not serve: see served-options.h. */
#include "served-options.h"

#include <gio/gio.h>
#include <string.h>

/* Checks the sorted option names in turn and fails at the first unserved one; an empty table
   passes. */
gboolean
check_served (GHashTable *raw_values, const gchar *const *served, const gchar *also_served,
              GError **error)
{
  /* The list owns only its links; the names still belong to the table. */
  g_autoptr (GList) names = g_list_sort (g_hash_table_get_keys (raw_values), (GCompareFunc) strcmp);

  for (GList *name = names; name; name = name->next) {
    /* g_strcmp0 accepts a NULL also_served, which then matches no name. */
    if (!g_strv_contains (served, name->data) && g_strcmp0 (name->data, also_served) != 0) {
      g_set_error (error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED,
                   "option %s is not served here", (const gchar *) name->data);
      return FALSE;
    }
  }
  return TRUE;
}
