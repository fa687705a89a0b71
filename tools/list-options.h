/* --list-options: the request options of a configuration. */
#pragma once

#include "config.h"

G_BEGIN_DECLS

void list_options_append (GString *out, const Config *config, UrlOptionParserContext *context);
gboolean list_options_mode (const Config *config, gboolean has_requests, GString *out, GError **error);

G_END_DECLS
