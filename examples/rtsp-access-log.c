/* The RTSP server's access log: see rtsp-access-log.h. */
#include "rtsp-access-log.h"

#include "server-log.h"

/* The most bytes of an access-log line's request and user together: the
 * rest of the line, an IPv6 address and port, the time, the status and the
 * length, takes under a hundred, and the line must not be cut after the
 * request. */
#define ACCESS_REQUEST_MAX (SERVER_LOG_LINE_MAX - 128)
/* The most bytes of its user, escaped: a name of the users file, which
 * need not be short. */
#define ACCESS_USER_MAX 128

/* The time as access logs write it, in English whatever the locale. */
static gchar *
access_log_time (void)
{
  static const gchar *const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
  g_autoptr (GDateTime) now = g_date_time_new_now_local ();
  g_autofree gchar *rest = g_date_time_format (now, "%Y:%H:%M:%S %z");

  return g_strdup_printf ("%02d/%s/%s", g_date_time_get_day_of_month (now),
                          months[g_date_time_get_month (now) - 1], rest);
}

void
access_log_answer (const gchar *server, const gchar *peer, const gchar *user,
                   GstRTSPMessage *request, GstRTSPMessage *response)
{
  GstRTSPStatusCode code;
  GstRTSPMethod method;
  const gchar *uri = NULL;
  GstRTSPVersion version;
  guint8 *body;
  guint body_length = 0;
  g_autofree gchar *time = access_log_time ();
  g_autofree gchar *line = NULL;

  gst_rtsp_message_parse_response (response, &code, NULL, NULL);
  gst_rtsp_message_get_body (response, &body, &body_length);
  /* A request line that the library could not read has no method. */
  if (request && gst_rtsp_message_get_type (request) == GST_RTSP_MESSAGE_REQUEST &&
      gst_rtsp_message_parse_request (request, &method, &uri, &version) == GST_RTSP_OK &&
      method != GST_RTSP_INVALID)
    line = g_strdup_printf ("%s %s RTSP/%s", gst_rtsp_method_as_text (method), uri,
                            gst_rtsp_version_as_text (version));
  g_autofree gchar *shown_user = escape_text (user && *user ? user : "-");
  GString *user_field = g_string_new (shown_user);
  server_log_cut (user_field, ACCESS_USER_MAX);
  /* A space would end the field early. */
  g_string_replace (user_field, " ", "\\x20", 0);
  g_autofree gchar *shown = escape_text (line ? line : "-");
  GString *field = g_string_new (shown);
  /* A quote would end the field early. */
  g_string_replace (field, "\"", "\\x22", 0);
  server_log_cut (field, ACCESS_REQUEST_MAX - user_field->len);
  server_log (server, "%s - %s [%s] \"%s\" %d %u", peer, user_field->str, time, field->str, code,
              body_length);
  g_string_free (user_field, TRUE);
  g_string_free (field, TRUE);
}
