/* The servers' --users file: see users-file.h. */
#include "users-file.h"

#include <gio/gio.h>
#include <string.h>

#include "server-log.h"

/* Turns a text file of credentials into a table from user name to digest, plus the one realm they
   share. Loading splits the text into lines and passes each non-empty one to read_line, which
   checks it in full before it changes the table; the first refusal drops everything read so far.
   Lookups then read the finished table. */
#define HA1_LENGTH 32 /* an MD5 digest in hexadecimal */

/* Whether @text may stand in a header's quoted string as it is. */
static gboolean
is_quotable (const gchar *text)
{
  /* The cast matters where char is signed: a byte of a UTF-8 name, such as 0xc3, would be negative
     there and count as a control byte. */
  for (const gchar *c = text; *c; c++)
    if ((guchar) *c < 0x20 || *c == 0x7f || *c == '"' || *c == '\\')
      return FALSE;
  return TRUE;
}

static gboolean
is_ha1 (const gchar *text)
{
  gsize length = 0;

  for (; text[length]; length++)
    if (!g_ascii_isdigit (text[length]) && !(text[length] >= 'a' && text[length] <= 'f'))
      return FALSE;
  return length == HA1_LENGTH;
}

/* Reads the line @line, number @number, into @users; FALSE with @error set
 * when it is refused. */
static gboolean
read_line (Users *users, const gchar *line, guint number, GError **error)
{
  /* At most three fields, so further colons stay in the last: a:b:c:d gives "c:d", which is_ha1
     then refuses. */
  g_auto (GStrv) fields = g_strsplit (line, ":", 3);

  if (g_strv_length (fields) != 3 || !*fields[0] || !*fields[1]) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                 "line %u: not NAME:REALM:HA1, as htdigest writes it", number);
    return FALSE;
  }
  if (!is_quotable (fields[0]) || !is_quotable (fields[1])) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                 "line %u: a name or realm with a quote, a backslash or a control byte", number);
    return FALSE;
  }
  /* A carriage return before the newline would end up in this field and fail here too. */
  if (!is_ha1 (fields[2])) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                 "line %u: the HA1 is not %d lowercase hexadecimal digits", number, HA1_LENGTH);
    return FALSE;
  }
  if (users->realm && strcmp (users->realm, fields[1]) != 0) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA,
                 "line %u: realm %s, where the lines before name %s: one realm a file", number,
                 fields[1], users->realm);
    return FALSE;
  }
  if (g_hash_table_contains (users->ha1s, fields[0])) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "line %u: user %s again", number,
                 fields[0]);
    return FALSE;
  }
  /* The first accepted line sets the realm that later lines must match. */
  if (!users->realm)
    users->realm = g_strdup (fields[1]);
  g_hash_table_insert (users->ha1s, g_strdup (fields[0]), g_strdup (fields[2]));
  return TRUE;
}

Users *
users_load (const gchar *path, GError **error)
{
  g_autofree gchar *text = NULL;
  gsize length;
  g_auto (GStrv) lines = NULL;
  g_autoptr (Users) users = g_new0 (Users, 1);

  users->ha1s = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  if (!g_file_get_contents (path, &text, &length, error))
    return NULL;
  /* g_strsplit stops at a NUL, so the lines after one would be dropped silently. */
  if (strlen (text) != length) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "a NUL byte in the file");
    return NULL;
  }
  lines = g_strsplit (text, "\n", -1);
  /* Empty lines are skipped but still counted, so the number in an error is the line's place in
     the file. */
  for (guint i = 0; lines[i]; i++)
    if (*lines[i] && !read_line (users, lines[i], i + 1, error))
      return NULL;
  if (!users->realm) {
    g_set_error (error, G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "no users");
    return NULL;
  }
  return g_steal_pointer (&users);
}

const gchar *
users_ha1 (const Users *users, const gchar *name)
{
  /* The table keeps ownership of the string, which lasts until users_free. */
  return g_hash_table_lookup (users->ha1s, name);
}

void
users_free (Users *users)
{
  g_free (users->realm);
  g_clear_pointer (&users->ha1s, g_hash_table_unref);
  g_free (users);
}

gchar *
users_refusal_text (const gchar *user)
{
  g_autofree gchar *shown = user ? escape_text (user) : NULL;

  return shown ? g_strdup_printf ("credentials of user %s refused", shown)
               : g_strdup ("no credentials");
}
