/* What the C test programs that use the library as a program does share:
 * a check that ends main with a message, and the parser that the option
 * list names for an option. */
#pragma once

#include <url-option-parser.h>

#include <stdio.h>
#include <string.h>

#define CHECK(cond)                                                             \
  do {                                                                          \
    if (!(cond)) {                                                              \
      fprintf (stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      return 1;                                                                 \
    }                                                                           \
  } while (0)

/* The parser that the list names for option_name of media_type ("" for a
 * generic option), or NULL. */
static inline const gchar *
listed_parser (GVariant *list, const gchar *media_type, const gchar *option_name)
{
  for (gsize i = 0; i < g_variant_n_children (list); i++) {
    g_autoptr (GVariant) entry = g_variant_get_child_value (list, i);
    const gchar *option, *type, *parser;

    if (g_variant_lookup (entry, "option", "&s", &option) &&
        g_variant_lookup (entry, "media_type", "&s", &type) &&
        g_variant_lookup (entry, "parser", "&s", &parser) &&
        strcmp (option, option_name) == 0 && strcmp (type, media_type) == 0)
      return parser;
  }
  return NULL;
}
