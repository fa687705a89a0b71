// The options that a context accepts, as an aa{sv} GVariant: for every
// entry of every option table, the option, its media type, its summary,
// and what its parser stores and accepts, taken from the parser's row in
// parser-rules.h.
#include "context/context-private.h"

#include "parsers/parser-rules.h"
#include "preconditions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace uop {

namespace {

// A GVariant holds UTF-8 strings only; names of other bytes can come
// only from a C caller's configuration.
bool
is_utf8 (const gchar *name)
{
  return g_utf8_validate (name, -1, nullptr);
}

// Matches the exact name; NULL means that the option selects no media type.
const Selector *
find_selector (const gchar *option_name)
{
  for (const Selector &selector : SELECTORS)
    if (strcmp (selector.option_name, option_name) == 0)
      return &selector;
  return nullptr;
}

std::string
number_text (gint64 number)
{
  return std::to_string (number);
}

// "`a`, `b`, `c`", or "`a` or `b`" with `last_separator` " or ".
template <typename Words>
std::string
quoted_words (const Words &words, const char *last_separator = ", ")
{
  std::string text;
  std::size_t i = 0;
  for (const auto &word : words) {
    // The last separator goes only before the final word: with " or ", three words give "`a`, `b`
    // or `c`", and a single word gets none.
    if (i > 0)
      text += i + 1 == std::size (words) ? last_separator : ", ";
    text += std::string ("`") + word + "`";
    i++;
  }
  return text;
}

const char *
case_words (CaseRule rule)
{
  return rule == CaseRule::EXACT ? " (exact case)" : " (any case)";
}

// What the row accepts, in words, with literal text in backquotes.
std::string
accepted_text (const ParserRule &rule)
{
  // Built ahead of the switch because the range, fraction and pair cases all quote it, as in "1 to
  // 100".
  std::string bounds = number_text (rule.minimum) + " to " + number_text (rule.maximum);
  switch (rule.kind) {
  case ValueRule::TEXT:
    return "any text";
  case ValueRule::BOOLEAN:
    return quoted_words (rule.words, " or ");
  case ValueRule::NUMBER_RANGE:
    return bounds;
  case ValueRule::NUMBER_SET: {
    std::string text;
    for (gulong number : rule.numbers)
      text += (text.empty () ? "" : ", ") + std::to_string (number);
    return text;
  }
  case ValueRule::KEYWORDS:
    return quoted_words (rule.words) + case_words (rule.case_rule);
  case ValueRule::FRACTION:
    return std::string (rule.non_negative ? "a non-negative fraction (" : "a fraction (") + rule.form +
           "), each part " + bounds + ", denominator not 0";
  case ValueRule::PAIR:
    return std::string (rule.form) + ", each " + bounds;
  case ValueRule::RESOLUTION:
    return rule.form;
  }
  // Reached only by a kind that the switch does not list; with no default case there, a compiler
  // can warn about a newly added one.
  return {};
}

// The bounds of a pair are unsigned whatever type name its row gives; for the other kinds the type
// name "guint" decides. A maximum of 4294967295 fits only the unsigned variant, a minimum of -1
// only the signed one.
GVariant *
number_variant (const ParserRule &rule, gint64 number)
{
  if (strcmp (rule.type_name, "guint") == 0 || rule.kind == ValueRule::PAIR)
    return g_variant_new_uint32 (guint32 (number));
  return g_variant_new_int32 (gint32 (number));
}

GVariant *
words_variant (std::span<const char *const> words)
{
  return g_variant_new_strv (words.data (), gssize (words.size ()));
}

// The summary that the caller gave the option, else the catalogue's; NULL
// for none.
const gchar *
option_summary (const OptionSummaries &summaries, const OptionTables::Option &option)
{
  // An empty summary from the caller differs from none: it hides the catalogue's text, and the
  // option is then listed without a summary. Only a pair that was never recorded falls back to the
  // catalogue.
  const gchar *summary = summaries.find (option.media_type, option.option_name);
  if (!summary)
    return builtin_summary (option.media_type, option.option_name);
  return *summary ? summary : nullptr;
}

// Builds the dictionary of one option and returns it floating, for the caller's builder to take
// over. Both names must already be valid UTF-8, which the listing function checks before it calls
// this.
GVariant *
option_variant (const UrlOptionParserContextPrivate *priv, const OptionTables::Option &option)
{
  const MediaTypeSet *sets = priv->media_type_sets;
  GVariantBuilder builder;
  g_variant_builder_init (&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add (&builder, "{sv}", "option", g_variant_new_string (option.option_name));
  g_variant_builder_add (&builder, "{sv}", "media_type", g_variant_new_string (option.media_type));
  if (const gchar *summary = option_summary (priv->option_summaries, option))
    g_variant_builder_add (&builder, "{sv}", "summary", g_variant_new_string (summary));

  // The row is found by the parser function itself, not by the option's name. Without a row
  // nothing is known of the values, so the dictionary ends after "parser" and has no "type" or
  // "accepted" entry.
  const ParserRule *rule = find_parser_rule (option.func);
  if (!rule) {
    g_variant_builder_add (&builder, "{sv}", "parser", g_variant_new_string ("caller"));
    return g_variant_builder_end (&builder);
  }
  g_variant_builder_add (&builder, "{sv}", "parser", g_variant_new_string (rule->parser_name));
  g_variant_builder_add (&builder, "{sv}", "type", g_variant_new_string (rule->type_name));

  // A selector of a configured set accepts any text as a value, but a
  // request naming a media type outside the set is refused: the set's
  // names are what a client may send, those a GVariant can hold.
  const Selector *selector = find_selector (option.option_name);
  const MediaTypeSet *set = selector ? &sets[selector->set] : nullptr;
  std::string accepted;
  std::vector<const char *> media_types;
  // Only a text rule gives way to the set's names; a selector whose parser has a stricter rule
  // keeps that rule's description. The vector borrows the set's strings, which stay valid because
  // nothing here configures the set.
  if (set && set->configured () && rule->kind == ValueRule::TEXT) {
    std::copy_if (set->media_types ().begin (), set->media_types ().end (),
                  std::back_inserter (media_types), is_utf8);
    // unique() drops only neighbouring duplicates, which is enough because the set is sorted and
    // the copy keeps its order: "mp4", "mp4", "webm" becomes "mp4", "webm".
    media_types.erase (std::unique (media_types.begin (), media_types.end (),
                                    [] (const char *a, const char *b) { return strcmp (a, b) == 0; }),
                       media_types.end ());
  }
  // The list is empty for an ordinary option, for a set not yet configured, for a rule other than
  // text, or when no name is valid UTF-8. The rule's own wording then serves, with a note if the
  // option is a selector.
  if (!media_types.empty ()) {
    accepted = quoted_words (media_types) + " (exact case; it selects the " + selector->kind +
               " media type)";
  } else {
    accepted = accepted_text (*rule);
    if (selector)
      accepted += std::string (" (it also selects the ") + selector->kind + " media type)";
  }
  g_variant_builder_add (&builder, "{sv}", "accepted", g_variant_new_string (accepted.c_str ()));

  // Only these kinds have bounds that apply to a value or to each of its parts. For a fraction
  // they limit the numerator and the denominator, not the quotient.
  switch (rule->kind) {
  case ValueRule::NUMBER_RANGE:
  case ValueRule::FRACTION:
  case ValueRule::PAIR:
    g_variant_builder_add (&builder, "{sv}", "minimum", number_variant (*rule, rule->minimum));
    g_variant_builder_add (&builder, "{sv}", "maximum", number_variant (*rule, rule->maximum));
    break;
  default:
    break;
  }
  if (rule->kind == ValueRule::PAIR)
    g_variant_builder_add (&builder, "{sv}", "separator",
                           g_variant_new_string (std::string (1, rule->separator).c_str ()));

  // At most one of these branches adds "values", and each adds it as an array of strings, so a
  // reader can handle the key the same way for every kind.
  if (!media_types.empty ()) {
    g_variant_builder_add (&builder, "{sv}", "values", words_variant (media_types));
    g_variant_builder_add (&builder, "{sv}", "case_sensitive", g_variant_new_boolean (TRUE));
  } else if (rule->kind == ValueRule::BOOLEAN || rule->kind == ValueRule::KEYWORDS) {
    g_variant_builder_add (&builder, "{sv}", "values", words_variant (rule->words));
    g_variant_builder_add (&builder, "{sv}", "case_sensitive",
                           g_variant_new_boolean (rule->case_rule == CaseRule::EXACT));
  } else if (rule->kind == ValueRule::NUMBER_SET) {
    // The numbers are written as decimal text to keep that common type; 90 is listed as "90".
    GVariantBuilder numbers;
    g_variant_builder_init (&numbers, G_VARIANT_TYPE_STRING_ARRAY);
    for (gulong number : rule->numbers)
      g_variant_builder_add (&numbers, "s", std::to_string (number).c_str ());
    g_variant_builder_add (&builder, "{sv}", "values", g_variant_builder_end (&numbers));
  }
  if (selector)
    g_variant_builder_add (&builder, "{sv}", "selects", g_variant_new_string (selector->kind));
  return g_variant_builder_end (&builder);
}

// Orders by media type, then by option name, both bytewise. Equal pairs compare false both ways,
// as std::sort requires.
bool
listed_before (const OptionTables::Option &a, const OptionTables::Option &b)
{
  int media_type_order = strcmp (a.media_type, b.media_type);
  return media_type_order != 0 ? media_type_order < 0 : strcmp (a.option_name, b.option_name) < 0;
}

} // namespace

} // namespace uop

// Lists every option in a sorted order that does not depend on how the tables enumerate them. An
// entry with a name that is not UTF-8 is left out, and the others are still listed.
GVariant *
url_option_parser_list_options (UrlOptionParserContext *context)
{
  UOP_RETURN_VAL_IF_NULL (context, nullptr);

  UrlOptionParserContextPrivate *priv = context->priv;
  std::vector<uop::OptionTables::Option> options = priv->option_tables.all_options ();
  std::sort (options.begin (), options.end (), uop::listed_before);

  GVariantBuilder builder;
  // The full type is given so that a context without options still yields a valid, empty array.
  g_variant_builder_init (&builder, G_VARIANT_TYPE ("aa{sv}"));
  for (const uop::OptionTables::Option &option : options)
    if (uop::is_utf8 (option.media_type) && uop::is_utf8 (option.option_name))
      g_variant_builder_add_value (&builder, uop::option_variant (priv, option));
  // Sinking the floating reference gives the caller a full one, to be released with
  // g_variant_unref().
  return g_variant_ref_sink (g_variant_builder_end (&builder));
}
