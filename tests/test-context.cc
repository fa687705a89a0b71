// The context object: configuration calls, their checks, option
// registration, stream profiles and what finalization leaves to others.
#include "test-support.h"

#include "context/context-private.h"

#include <functional>

namespace {

using uop::AUDIO_SET;
using uop::MediaTypeSet;
using uop::VIDEO_SET;

// Drives a context through its public C calls, then looks into its private struct to see what a
// call stored, copied or left alone. A test makes its own context with new_context(), configures
// media types, options or stream profiles, and compares the private sets and tables or the outcome
// of a parse. Refused calls are checked both for the message or error they give and for the state
// they must leave as it was. The reference tests at the end tell which tables die with the context
// and which live on for another holder.
constexpr char MARKER[] = "marker", OTHER_MARKER[] = "other";
// The marker arrays stand at namespace scope because a string literal cannot be a template
// argument. The two instantiations are different functions, so a test can tell by comparing
// pointers which of them is registered.
constexpr auto store_marker = store_static_string<MARKER>;
constexpr auto store_other_marker = store_static_string<OTHER_MARKER>;

// Returns a reference into the context, not a copy: a later configuration call shows through it,
// and it must not be used once the context is gone.
const MediaTypeSet &
video_set (UrlOptionParserContext *context)
{
  return context->priv->media_type_sets[VIDEO_SET];
}

// The two value tables exist, empty, from the start, so callers may query them before the first
// parse. The generic option table and the stream profiles stay NULL until something is registered
// or installed.
TEST_F (GLibLogTest, NewContextIsEmptyAndUnconfigured)
{
  ContextPtr context = new_context ();
  ASSERT_TRUE (URL_OPTION_PARSER_IS_CONTEXT (context.get ()));
  EXPECT_STREQ (G_OBJECT_TYPE_NAME (context.get ()), "UrlOptionParserContext");
  EXPECT_EQ (g_type_parent (URL_OPTION_PARSER_TYPE_CONTEXT), G_TYPE_OBJECT);
  ASSERT_NE (url_option_parser_get_raw_values (context.get ()), nullptr);
  ASSERT_NE (url_option_parser_get_parsed_values (context.get ()), nullptr);
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_raw_values (context.get ())), 0u);
  EXPECT_EQ (g_hash_table_size (url_option_parser_get_parsed_values (context.get ())), 0u);
  EXPECT_EQ (context->priv->option_tables.generic_options (), nullptr);
  EXPECT_EQ (video_set (context.get ()).default_media_type (), nullptr);
  EXPECT_EQ (context->priv->stream_profiles, nullptr);
  EXPECT_EQ (URL_OPTION_PARSER_ERROR, g_quark_from_string ("g-url-option-parser-error-quark"));
}

TEST_F (GLibLogTest, SupportedMediaTypesAreSortedCopies)
{
  ContextPtr context = new_context ();
  gchar default_type[] = "h264";
  // Out of order and with h264 twice, so that sorting and the keeping of duplicates both show. The
  // closing NULL is not counted: five elements here give a set of four.
  const gchar *types[] = { "jpeg", "h264", "h265", "h264", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), default_type,
                                                                  types, nullptr));
  const MediaTypeSet &set = video_set (context.get ());
  ASSERT_EQ (set.media_types ().size (), 4u);
  const gchar *const *sorted = set.media_types ().data ();
  // Sorted by strcmp, duplicates kept, copies of the caller's strings.
  const char *expected[] = { "h264", "h264", "h265", "jpeg" };
  for (gsize i = 0; i < 4; i++) {
    EXPECT_STREQ (sorted[i], expected[i]);
    // This loop also visits the closing NULL of types, so it checks as well that no sorted entry
    // is NULL.
    for (const gchar *type : types)
      EXPECT_NE (sorted[i], type) << "the caller may free its strings";
  }
  EXPECT_STREQ (set.default_media_type (), "h264");
  // The default points at one of the set's own entries rather than at a further copy. With h264
  // listed twice, either of the two equal entries will do.
  EXPECT_TRUE (set.default_media_type () == sorted[0] || set.default_media_type () == sorted[1]);
  // Audio and video have separate sets, and setting one leaves the other without a default.
  EXPECT_EQ (context->priv->media_type_sets[AUDIO_SET].default_media_type (), nullptr);
}

// A binding passes temporary copies of the names and frees them right
// after the call.
TEST_F (GLibLogTest, SupportedMediaTypesMayBeTemporaries)
{
  ContextPtr context = new_context ();
  {
    // Heap copies, unlike the literals of the other tests: literals live as long as the program
    // and would hide a pointer that the context kept.
    gchar *video[] = { g_strdup ("jpeg"), g_strdup ("h264"), g_strdup ("h265"), nullptr };
    gchar *default_type = g_strdup ("h264");
    ASSERT_TRUE (url_option_parser_set_supported_video_media_types (
        context.get (), default_type, const_cast<const gchar **> (video), nullptr));
    // Overwritten before they are freed, so that a kept pointer reads garbage.
    for (gchar *name : video)
      if (name)
        memset (name, 'x', strlen (name));
    memset (default_type, 'x', strlen (default_type));
    for (gchar *name : video)
      g_free (name);
    g_free (default_type);
  }
  ASSERT_TRUE (Parses (context.get (), "videocodec=h265&fps=25"));
  // The same context serves a second request, and the listed name jpeg must still match. If the
  // set had kept the caller's pointers, it would now compare against overwritten memory.
  ASSERT_TRUE (Parses (context.get (), "videocodec=jpeg&compression=30"));
  EXPECT_EQ (parsed_value (context.get (), "compression"), "guint:30");
  // A second context with a single media type, for a request that names no videocodec: such a
  // parse depends on the stored default alone.
  ContextPtr fresh = new_context ();
  {
    gchar *video[] = { g_strdup ("h264"), nullptr };
    gchar *default_type = g_strdup ("h264");
    ASSERT_TRUE (url_option_parser_set_supported_video_media_types (
        fresh.get (), default_type, const_cast<const gchar **> (video), nullptr));
    memset (video[0], 'x', 4);
    g_free (video[0]);
    g_free (default_type);
  }
  ASSERT_TRUE (Parses (fresh.get (), "fps=25")) << "the default must be a copy too";
  EXPECT_EQ (parsed_value (fresh.get (), "fps"), "GFraction:25/1");
}

TEST_F (GLibLogTest, DefaultOutsideListFailsAndKeepsPreviousSet)
{
  ContextPtr context = new_context ();
  const gchar *first[] = { "jpeg", "h264", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "jpeg", first, nullptr));
  // The address of the stored list is noted, not only its content. The list tried next holds the
  // same names, so equal strings alone could not show whether the set had been rebuilt.
  const gchar *const *kept = video_set (context.get ()).media_types ().data ();
  const gchar *kept_first = kept[0];

  ErrorHolder error;
  const gchar *second[] = { "jpeg", "h264", nullptr };
  EXPECT_FALSE (url_option_parser_set_supported_video_media_types (context.get (), "mjpeg", second,
                                                                   error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                        "default media type mjpeg is not part of media types"));
  // With an empty list no default can be a member, so the call must fail with the ordinary media
  // type error and not read past the closing NULL.
  const gchar *empty[] = { nullptr };
  EXPECT_FALSE (url_option_parser_set_supported_audio_media_types (context.get (), "g711", empty,
                                                                   error.out ()));
  EXPECT_TRUE (IsError (error.get (), URL_OPTION_PARSER_ERROR_MEDIA_TYPE,
                        "default media type g711 is not part of media types"));
  // The error pointer may be NULL: the caller then learns of the refusal from the return value
  // alone.
  EXPECT_FALSE (url_option_parser_set_supported_audio_media_types (context.get (), "g711", empty, nullptr));

  EXPECT_STREQ (video_set (context.get ()).default_media_type (), "jpeg");
  // Same array and same first string as before the refused call, so the failure came before
  // anything was replaced.
  EXPECT_EQ (video_set (context.get ()).media_types ().data (), kept);
  EXPECT_EQ (video_set (context.get ()).media_types ()[0], kept_first);
  EXPECT_EQ (context->priv->media_type_sets[AUDIO_SET].default_media_type (), nullptr);
  for (const char *media_type : { "jpeg", "h264" })
    EXPECT_FALSE (context->priv->option_tables.has_own_table (media_type))
        << "no option table was made for " << media_type;
}

TEST_F (GLibLogTest, ListedMediaTypesGetOptionTablesEvenOnFailure)
{
  ContextPtr context = new_context ();
  const gchar *types[] = { "jpeg", "mpeg4", nullptr };

  // h263 is not in the list, so the call fails, yet the tables for the listed names are made all
  // the same. The set and the tables are therefore not one transaction: a caller may register
  // mpeg4 options after this failure.
  EXPECT_FALSE (url_option_parser_set_supported_video_media_types (context.get (), "h263", types, nullptr));
  const uop::OptionTables &tables = context->priv->option_tables;
  ASSERT_TRUE (tables.has_media_type ("mpeg4"));
  EXPECT_TRUE (tables.has_own_table ("mpeg4"));
  EXPECT_FALSE (tables.has_own_table ("jpeg")) << "a catalogue media type needs no table of its own";

  EXPECT_TRUE (url_option_parser_add_option (context.get (), "mpeg4", "quality", store_marker));
  // This time the default is in the list and the call succeeds. It meets a table for mpeg4 that
  // already holds an option, and must not put an empty one in its place.
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "mpeg4", types, nullptr));
  EXPECT_EQ (tables.find ("mpeg4", "quality"), store_marker)
      << "listing a media type again keeps its table and its registrations";
}

TEST_F (GLibLogTest, AddOptionToUnknownMediaTypeIsRefused)
{
  ContextPtr context = new_context ();
  ExpectCritical ("url_option_parser_add_option: no option table for media type mpeg4");
  EXPECT_FALSE (url_option_parser_add_option (context.get (), "mpeg4", "quality", store_marker));
  // The refused registration must not create the table it missed. Media types become known through
  // the lists of supported types, not through add_option.
  EXPECT_FALSE (context->priv->option_tables.has_media_type ("mpeg4"));
}

TEST_F (GLibLogTest, GenericRegistrationIsReplacedByLaterOne)
{
  ContextPtr context = new_context ();
  EXPECT_TRUE (url_option_parser_add_option (context.get (), nullptr, "myoption", store_marker));
  EXPECT_TRUE (url_option_parser_add_option (context.get (), nullptr, "myoption", store_other_marker));
  // One entry after two registrations: the name is the key, so the later function takes the place
  // of the earlier one.
  EXPECT_EQ (g_hash_table_size (context->priv->option_tables.generic_options ()), 1u);
  EXPECT_EQ (context->priv->option_tables.find (nullptr, "myoption"), store_other_marker);
}

// One call that must stop at a precondition. The name becomes part of the test's name, and the
// message is the critical warning expected from GLib.
struct PreconditionCase {
  const char *name;
  std::function<gboolean (UrlOptionParserContext *)> call;
  const char *message;
};

// Joins the log checks of GLibLogTest with a parameter, so that each row of the table below runs
// as a test of its own with a fresh context.
class ContextPreconditionTest : public GLibLogTest,
                                public ::testing::WithParamInterface<PreconditionCase> {};

// The first failing check is reported, nothing changes and no error is set.
TEST_P (ContextPreconditionTest, WarnsAndReturnsFalse)
{
  const PreconditionCase &c = GetParam ();
  ContextPtr context = new_context ();
  ExpectCritical (c.message);
  EXPECT_FALSE (c.call (context.get ()));
  EXPECT_EQ (video_set (context.get ()).default_media_type (), nullptr);
  EXPECT_EQ (context->priv->media_type_sets[AUDIO_SET].default_media_type (), nullptr);
  EXPECT_EQ (context->priv->option_tables.generic_options (), nullptr);
}

// A valid list for the rows that test another argument, so that the list cannot be what the call
// refuses.
const gchar *SOME_TYPES[] = { "h264", nullptr };

// Hands the same static pointer to the rows that take an error. If a refused call had set it, the
// check here would fail when the next row in the same process asks for it.
GError **
untouched_error ()
{
  static GError *error = nullptr;
  EXPECT_EQ (error, nullptr);
  return &error;
}

// Several rows pass more than one bad argument on purpose, which fixes the order of the checks. In
// video_default both the default and the list are NULL, and the message must name the default. In
// add_name_before_media_type the media type is unknown too, but the missing name is reported
// first.
const PreconditionCase PRECONDITION_CASES[] = {
  { "video_context", [] (auto *) { return url_option_parser_set_supported_video_media_types (nullptr, nullptr, nullptr, untouched_error ()); },
    "url_option_parser_set_supported_video_media_types: assertion 'context != NULL' failed" },
  { "video_default", [] (auto *c) { return url_option_parser_set_supported_video_media_types (c, nullptr, nullptr, untouched_error ()); },
    "url_option_parser_set_supported_video_media_types: assertion 'default_media_type != NULL' failed" },
  { "video_list", [] (auto *c) { return url_option_parser_set_supported_video_media_types (c, "h264", nullptr, untouched_error ()); },
    "url_option_parser_set_supported_video_media_types: assertion 'media_types != NULL' failed" },
  { "audio_context", [] (auto *) { return url_option_parser_set_supported_audio_media_types (nullptr, "g711", SOME_TYPES, untouched_error ()); },
    "url_option_parser_set_supported_audio_media_types: assertion 'context != NULL' failed" },
  { "audio_default", [] (auto *c) { return url_option_parser_set_supported_audio_media_types (c, nullptr, SOME_TYPES, untouched_error ()); },
    "url_option_parser_set_supported_audio_media_types: assertion 'default_media_type != NULL' failed" },
  { "audio_list", [] (auto *c) { return url_option_parser_set_supported_audio_media_types (c, "h264", nullptr, untouched_error ()); },
    "url_option_parser_set_supported_audio_media_types: assertion 'media_types != NULL' failed" },
  { "add_context", [] (auto *) { return url_option_parser_add_option (nullptr, nullptr, nullptr, nullptr); },
    "url_option_parser_add_option: assertion 'context != NULL' failed" },
  { "add_name", [] (auto *c) { return url_option_parser_add_option (c, nullptr, nullptr, nullptr); },
    "url_option_parser_add_option: assertion 'option_name != NULL' failed" },
  { "add_func", [] (auto *c) { return url_option_parser_add_option (c, nullptr, "x", nullptr); },
    "url_option_parser_add_option: assertion 'func != NULL' failed" },
  { "add_name_before_media_type", [] (auto *c) { return url_option_parser_add_option (c, "nosuch", nullptr, store_marker); },
    "url_option_parser_add_option: assertion 'option_name != NULL' failed" },
  { "profiles_context", [] (auto *) { return url_option_parser_set_stream_profiles (nullptr, nullptr); },
    "url_option_parser_set_stream_profiles: assertion 'context != NULL' failed" },
  { "profiles_variant_context", [] (auto *) { return url_option_parser_set_stream_profiles_from_variant (nullptr, nullptr); },
    "url_option_parser_set_stream_profiles_from_variant: assertion 'context != NULL' failed" },
  { "profiles_variant_null", [] (auto *c) { return url_option_parser_set_stream_profiles_from_variant (c, nullptr); },
    "url_option_parser_set_stream_profiles_from_variant: assertion 'stream_profiles != NULL' failed" },
  { "profiles_variant_type", [] (auto *c) {
      // The angle brackets make the value a variant, so the type is a{sv} and not the a{ss} that
      // the call demands. The new variant is floating; ref_sink makes it owned here, to be
      // released after the call.
      GVariant *vardict = g_variant_ref_sink (g_variant_new_parsed ("{'hd': <'fps=30'>}"));
      gboolean result = url_option_parser_set_stream_profiles_from_variant (c, vardict);
      g_variant_unref (vardict);
      return result; },
    "url_option_parser_set_stream_profiles_from_variant: assertion "
    "'g_variant_is_of_type (stream_profiles, G_VARIANT_TYPE (\"a{ss}\"))' failed" },
};

// GoogleTest wants these names unique and made of letters, digits and underscores, which a new row
// has to respect.
INSTANTIATE_TEST_SUITE_P (Calls, ContextPreconditionTest, ::testing::ValuesIn (PRECONDITION_CASES),
                          [] (const auto &info) { return std::string (info.param.name); });

// A table whose destruction is observable: its one entry's key destroy
// function records when the table is finally freed.
struct WatchedTable {
  HashTablePtr table;
  bool freed = false;

  WatchedTable ()
    : table (g_hash_table_new_full (g_str_hash, g_str_equal, &WatchedTable::on_free, nullptr))
  {
    // The key is the object's own address, which is how on_free finds the flag to set. The object
    // must therefore stay in place and outlive the table. The value is a literal and has no
    // destroy function.
    g_hash_table_insert (table.get (), this, (gpointer) "a=1");
  }
  static void on_free (gpointer self) { static_cast<WatchedTable *> (self)->freed = true; }
};

TEST_F (GLibLogTest, StreamProfileReferences)
{
  ContextPtr context = new_context ();
  WatchedTable first, second;

  EXPECT_TRUE (url_option_parser_set_stream_profiles (context.get (), first.table.get ()));
  // Installing the table that is already installed must not add a reference. A second one would
  // keep the table alive when another replaces it, and first.freed would stay false below.
  EXPECT_TRUE (url_option_parser_set_stream_profiles (context.get (), first.table.get ()));
  first.table.reset ();
  EXPECT_FALSE (first.freed) << "the context holds its own reference";

  // NULL is refused by the return value without a critical warning, unlike a NULL context.
  EXPECT_FALSE (url_option_parser_set_stream_profiles (context.get (), nullptr));
  EXPECT_FALSE (first.freed) << "a NULL table leaves the installed one";
  // Kept for comparison only: the next call may free the table it points to.
  GHashTable *installed = context->priv->stream_profiles;

  EXPECT_TRUE (url_option_parser_set_stream_profiles (context.get (), second.table.get ()));
  EXPECT_TRUE (first.freed) << "installing the same table twice must hold one reference";
  EXPECT_NE (installed, context->priv->stream_profiles);

  second.table.reset ();
  EXPECT_FALSE (second.freed);
  // Reset by hand while second still exists, because freeing the table writes to second.freed.
  context.reset ();
  EXPECT_TRUE (second.freed);
}

TEST_F (GLibLogTest, CapabilitiesHaveNoEffect)
{
  ContextPtr context = new_context ();
  int anything;
  EXPECT_TRUE (url_option_parser_set_capabilites (context.get (), &anything));
  // Even a NULL context is accepted here without a warning, in contrast to the calls in the
  // precondition table.
  EXPECT_TRUE (url_option_parser_set_capabilites (nullptr, nullptr));
  EXPECT_EQ (video_set (context.get ()).default_media_type (), nullptr);
}

TEST_F (GLibLogTest, FinalizeEmptiesRawValuesButNotHandedOutResult)
{
  ContextPtr context = new_context ();
  const gchar *types[] = { "plain", nullptr };
  ASSERT_TRUE (url_option_parser_set_supported_video_media_types (context.get (), "plain", types, nullptr));
  ASSERT_TRUE (url_option_parser_add_option (context.get (), nullptr, "a", store_marker));

  GHashTable *result = nullptr;
  // Only a has a parser, so the result holds one value although the request has two options. The
  // parser stores its marker whatever the text is, hence "marker" and not "1" below.
  ASSERT_TRUE (url_option_parser_parse (context.get (), "a=1&b=2", &result, nullptr));
  HashTablePtr parsed (result);
  // An additional reference keeps the raw table readable after the context is gone. It comes out
  // empty all the same, since finalization removes the entries and does not merely drop its
  // reference.
  HashTablePtr raw (g_hash_table_ref (url_option_parser_get_raw_values (context.get ())));

  context.reset ();
  EXPECT_EQ (g_hash_table_size (raw.get ()), 0u);
  ASSERT_EQ (g_hash_table_size (parsed.get ()), 1u);
  EXPECT_EQ (describe_value (static_cast<GValue *> (g_hash_table_lookup (parsed.get (), "a"))),
             "gchararray:\"marker\"");
}

TEST_F (GLibLogTest, AutoptrReleasesContext)
{
  // Declared outside the block so that it survives the context. A weak reference does not keep the
  // object alive, and g_weak_ref_get() gives NULL once the object has been disposed of.
  GWeakRef weak;
  {
    g_autoptr (UrlOptionParserContext) context = url_option_parser_context_new ();
    g_weak_ref_init (&weak, context);
  }
  EXPECT_EQ (g_weak_ref_get (&weak), nullptr);
  g_weak_ref_clear (&weak);
}

} // namespace
