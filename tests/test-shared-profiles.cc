// One read-only stream profiles table shared by the contexts of several
// threads, as a server shares the table it read at start: every parse
// gives what it gives in one thread, and the table outlives the contexts.
#include "test-support.h"

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int N_THREADS = 6;
constexpr int N_REQUESTS = 150;   // per thread; each a fresh context, as a server makes

struct Request {
  const char *options;
  const char *expected;   // the parsed values, as describe_parse() gives them
};

const Request REQUESTS[] = {
  { "streamprofile=hd", "fps=GFraction:30/1 resolution=gchararray:\"1920x1080\"" },
  { "streamprofile=hd&fps=25", "fps=GFraction:25/1 resolution=gchararray:\"1920x1080\"" },
  { "videocodec=jpeg&streamprofile=small",
    "compression=guint:50 resolution=gchararray:\"320x240\" videocodec=gchararray:\"jpeg\"" },
  { "streamprofile=none&fps=1", "fps=GFraction:1/1" },
  { "streamprofile=broken", "error: non-integer value for numerator in option fps: x" },
};

std::string
describe_parse (UrlOptionParserContext *context, const char *options)
{
  GHashTable *values = nullptr;
  ErrorHolder error;
  if (!url_option_parser_parse (context, options, &values, error.out ()))
    return std::string ("error: ") + error.get ()->message;
  // The result is the context's own parsed values table.
  g_hash_table_unref (values);
  const Stored sorted = all_parsed (context);
  std::string text;
  for (const auto &[name, described] : sorted)
    text += (text.empty () ? "" : " ") + name + "=" + described;
  return text;
}

TEST (SharedProfiles, ContextsOfSeveralThreadsShareOneReadOnlyTable)
{
  const char *video[] = { "jpeg", "h264", nullptr };
  GHashTable *profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert (profiles, g_strdup ("hd"), g_strdup ("resolution=1920x1080&fps=30"));
  g_hash_table_insert (profiles, g_strdup ("small"), g_strdup ("resolution=320x240&compression=50"));
  g_hash_table_insert (profiles, g_strdup ("broken"), g_strdup ("fps=x"));

  // The types are registered first, as a server's start registers them:
  // a race detector cannot see the once-guard of an uninstrumented GLib,
  // and this test is about the table.
  g_type_ensure (url_option_parser_context_get_type ());
  g_type_ensure (g_fraction_get_type ());
  g_type_ensure (g_unsigned_pair_get_type ());

  // Each thread writes only its own row of outcomes, compared afterwards.
  std::vector<std::vector<std::string>> outcomes (N_THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < N_THREADS; t++)
    threads.emplace_back ([&, t] {
      for (int i = 0; i < N_REQUESTS; i++) {
        const Request &request = REQUESTS[(i + t) % G_N_ELEMENTS (REQUESTS)];
        ContextPtr context = new_context ();
        url_option_parser_set_supported_video_media_types (context.get (), "h264", video, nullptr);
        url_option_parser_set_stream_profiles (context.get (), profiles);
        std::string outcome = describe_parse (context.get (), request.options);
        if (outcome != request.expected)
          outcomes[t].push_back (std::string (request.options) + " gave " + outcome);
      }
    });
  for (std::thread &thread : threads)
    thread.join ();

  for (int t = 0; t < N_THREADS; t++)
    for (const std::string &wrong : outcomes[t])
      ADD_FAILURE () << "thread " << t << ": " << wrong;

  // Every context is gone; the table is the caller's again, intact.
  EXPECT_EQ (g_hash_table_size (profiles), 3u);
  EXPECT_STREQ (static_cast<const char *> (g_hash_table_lookup (profiles, "hd")), "resolution=1920x1080&fps=30");
  g_hash_table_unref (profiles);
}

} // namespace
