// Cost of parsing typical stream requests, next to GLib's and libsoup's
// untyped query decoders on the same strings.
//
//   request             a fresh context, configured, parse, release all
//   reparse             the same request again on one configured context
//   g_uri_parse_params  GLib's decoder, table released
//   soup_form_decode    libsoup's decoder, table released
//   floor               only what the results' ownership makes every fresh
//                       request pay: one GObject, the raw and the parsed
//                       values tables, and per option a copy of the name
//                       for each table, a copy of the value and a GValue
//                       (with its own copy of a string); nothing is split,
//                       decoded, looked up or checked
//   safe_floor          floor, and what flood safety adds to it in any
//                       implementation: the raw values table hashed with
//                       the library's keyed hash (SipHash-1-3 under a random
//                       key), and one lookup in it of every parsed option
//
// Allocations per iteration (calls into malloc, calloc and realloc) are
// counted by wrappers in this binary and reported as the "allocs" counter.
// At the end the program prints request/safe_floor, request/g_uri_parse_params,
// reparse/soup_form_decode and floor/g_uri_parse_params from the medians of
// the repetitions.
//
// With --instructions=N, under valgrind --tool=callgrind --collect-atstart=no,
// the program runs every kind N times on every request instead, after one
// run that is not counted, and has callgrind dump the instructions of those
// N runs under the name "KIND/REQUEST" (bench/instructions.py reads them).
#include "bench-setup.h"

#include "context/name-hash.h"

#include <benchmark/benchmark.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
void *__libc_malloc (size_t);
void *__libc_calloc (size_t, size_t);
void *__libc_realloc (void *, size_t);
}

namespace {
std::atomic<unsigned long> allocations{ 0 };
}

extern "C" void *
malloc (size_t size)
{
  allocations.fetch_add (1, std::memory_order_relaxed);
  return __libc_malloc (size);
}

extern "C" void *
calloc (size_t n, size_t size)
{
  allocations.fetch_add (1, std::memory_order_relaxed);
  return __libc_calloc (n, size);
}

extern "C" void *
realloc (void *p, size_t size)
{
  allocations.fetch_add (1, std::memory_order_relaxed);
  return __libc_realloc (p, size);
}

namespace {

using bench::parse_or_abort;

void
configure (UrlOptionParserContext *context)
{
  url_option_parser_set_supported_video_media_types (context, "h264", bench::VIDEO_TYPES, nullptr);
  url_option_parser_set_supported_audio_media_types (context, "g711", bench::AUDIO_TYPES, nullptr);
}

// Each kind of benchmark is a class: its constructor prepares what the
// iterations share, run () is one iteration.

class Request {
public:
  explicit Request (const std::string &request) : request_ (request) {}

  void run ()
  {
    UrlOptionParserContext *context = url_option_parser_context_new ();
    configure (context);
    parse_or_abort (context, request_);
    g_object_unref (context);
  }

private:
  const std::string &request_;
};

class Reparse {
public:
  explicit Reparse (const std::string &request)
    : request_ (request), context_ (url_option_parser_context_new ())
  {
    configure (context_);
    parse_or_abort (context_, request_);
  }
  ~Reparse () { g_object_unref (context_); }

  void run () { parse_or_abort (context_, request_); }

private:
  const std::string &request_;
  UrlOptionParserContext *context_;
};

class GUriParseParams {
public:
  explicit GUriParseParams (const std::string &request) : request_ (request) {}

  void run ()
  {
    GHashTable *params = g_uri_parse_params (request_.c_str (), -1, "&", G_URI_PARAMS_WWW_FORM, nullptr);
    benchmark::DoNotOptimize (params);
    g_hash_table_unref (params);
  }

private:
  const std::string &request_;
};

class SoupFormDecode {
public:
  explicit SoupFormDecode (const std::string &request) : request_ (request) {}

  void run ()
  {
    GHashTable *form = soup_form_decode (request_.c_str ());
    benchmark::DoNotOptimize (form);
    g_hash_table_unref (form);
  }

private:
  const std::string &request_;
};

// One option of a request as the library stores it: the decoded raw value
// and the type of the parsed value, or G_TYPE_INVALID where the request's
// media types have no parser for it.
struct StoredOption {
  std::string name;
  std::string raw_value;
  GType parsed_type;
};

std::vector<StoredOption>
stored_options (const std::string &request)
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  configure (context);
  parse_or_abort (context, request);
  std::vector<StoredOption> options;
  GHashTableIter iter;
  gpointer name, raw_value;
  g_hash_table_iter_init (&iter, url_option_parser_get_raw_values (context));
  while (g_hash_table_iter_next (&iter, &name, &raw_value)) {
    auto *parsed = static_cast<GValue *> (
        g_hash_table_lookup (url_option_parser_get_parsed_values (context), name));
    options.push_back ({ static_cast<const char *> (name), static_cast<const char *> (raw_value),
                         parsed ? G_VALUE_TYPE (parsed) : G_TYPE_INVALID });
  }
  g_object_unref (context);
  return options;
}

void
free_parsed_value (gpointer value)
{
  g_value_unset (static_cast<GValue *> (value));
  g_free (value);
}

gboolean
remove_every_entry (gpointer, gpointer, gpointer)
{
  return TRUE;
}

// The library's hash of request names: SipHash-1-3 under a key of the
// process, read here as the library reads its own.
guint
keyed_name_hash (gconstpointer name)
{
  static const uop::SipHashKey key = [] {
    uop::SipHashKey k{};
    if (getrandom (&k, sizeof k, 0) != ssize_t (sizeof k))
      abort ();
    return k;
  }();
  const auto *text = static_cast<const gchar *> (name);
  return guint (uop::siphash<1, 3> (key, text, strlen (text)));
}

// floor and safe_floor: the same tables and contents as a request, filled
// and freed with nothing else. `Safe` hashes the raw values table with the
// keyed hash and looks every parsed option up in it.
template <bool Safe>
class Floor {
public:
  explicit Floor (const std::string &request) : options_ (stored_options (request)) {}

  void run ()
  {
    GObject *object = static_cast<GObject *> (g_object_new (G_TYPE_OBJECT, nullptr));
    GHashTable *raw_values =
        g_hash_table_new_full (Safe ? keyed_name_hash : g_str_hash, g_str_equal, g_free, g_free);
    GHashTable *parsed_values =
        g_hash_table_new_full (g_str_hash, g_str_equal, g_free, free_parsed_value);
    for (const StoredOption &option : options_)
      g_hash_table_insert (raw_values, g_strndup (option.name.data (), option.name.size ()),
                           g_strndup (option.raw_value.data (), option.raw_value.size ()));
    for (const StoredOption &option : options_) {
      if (option.parsed_type == G_TYPE_INVALID)
        continue;
      const gchar *raw_value = option.raw_value.c_str ();
      if (Safe) {
        raw_value = static_cast<const gchar *> (g_hash_table_lookup (raw_values, option.name.c_str ()));
        benchmark::DoNotOptimize (raw_value);
      }
      GValue *value = g_new0 (GValue, 1);
      g_value_init (value, option.parsed_type);
      if (option.parsed_type == G_TYPE_STRING)
        g_value_set_string (value, raw_value);
      g_hash_table_insert (parsed_values, g_strdup (option.name.c_str ()), value);
    }
    GHashTable *result = g_hash_table_ref (parsed_values);
    benchmark::DoNotOptimize (result);
    g_hash_table_unref (result);
    // Emptied as g_hash_table_destroy() would, without its fresh storage.
    g_hash_table_foreach_remove (raw_values, remove_every_entry, nullptr);
    g_hash_table_unref (raw_values);
    g_hash_table_unref (parsed_values);
    g_object_unref (object);
  }

private:
  const std::vector<StoredOption> options_;
};

template <typename Kind>
void
bench_kind (benchmark::State &state, const std::string &request)
{
  Kind kind (request);
  unsigned long before = allocations.load ();
  for (auto _ : state)
    kind.run ();
  state.counters["allocs"] = benchmark::Counter (
      double (allocations.load () - before) / double (state.iterations ()));
}

// `iterations` runs of `Kind` on `request`, counted by callgrind alone and
// dumped under `name`; the run before them warms the caches and GLib's
// one-time setup, as the benchmarks' own first iterations do.
template <typename Kind>
void
count_instructions (const std::string &name, const std::string &request, long iterations)
{
  Kind kind (request);
  kind.run ();
  CALLGRIND_TOGGLE_COLLECT;
  for (long i = 0; i < iterations; i++)
    kind.run ();
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT (name.c_str ());
}

// Keeps the median of every benchmark's repetitions, by name.
class MedianCollector : public benchmark::ConsoleReporter {
public:
  MedianCollector () : benchmark::ConsoleReporter (OO_Tabular) {}

  void ReportRuns (const std::vector<Run> &runs) override
  {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[kind_of (run.run_name.function_name)] += run.GetAdjustedRealTime ();
    ConsoleReporter::ReportRuns (runs);
  }

  std::map<std::string, double> medians; // by kind, summed over all requests

private:
  // "request/3" -> "request"
  static std::string kind_of (const std::string &name) { return name.substr (0, name.find ('/')); }
};

std::vector<std::string>
read_requests (const char *path)
{
  std::ifstream in (path);
  std::vector<std::string> requests;
  for (std::string line; std::getline (in, line);)
    if (!line.empty () && line[0] != '#')
      requests.push_back (line);
  return requests;
}

} // namespace

int
main (int argc, char **argv)
{
  const char *path = g_getenv ("BENCH_REQUESTS");
  std::vector<std::string> requests = read_requests (path ? path : BENCH_REQUESTS_FILE);
  if (requests.empty ()) {
    fprintf (stderr, "no requests in %s\n", path ? path : BENCH_REQUESTS_FILE);
    return 1;
  }

  struct {
    const char *name;
    void (*bench) (benchmark::State &, const std::string &);
    void (*count) (const std::string &, const std::string &, long);
  } const kinds[] = {
#define KIND(name, type) { name, bench_kind<type>, count_instructions<type> }
    KIND ("request", Request),
    KIND ("reparse", Reparse),
    KIND ("g_uri_parse_params", GUriParseParams),
    KIND ("soup_form_decode", SoupFormDecode),
    KIND ("floor", Floor<false>),
    KIND ("safe_floor", Floor<true>),
#undef KIND
  };

  constexpr std::string_view INSTRUCTIONS_FLAG = "--instructions=";
  if (argc == 2 && std::string_view (argv[1]).starts_with (INSTRUCTIONS_FLAG)) {
    long iterations = atol (argv[1] + INSTRUCTIONS_FLAG.size ());
    if (iterations <= 0) {
      fprintf (stderr, "%s: a number of iterations above 0\n", argv[1]);
      return 1;
    }
    for (std::size_t i = 0; i < requests.size (); i++)
      for (const auto &kind : kinds)
        kind.count (std::string (kind.name) + "/" + std::to_string (i), requests[i], iterations);
    return 0;
  }

  for (std::size_t i = 0; i < requests.size (); i++)
    for (const auto &kind : kinds)
      benchmark::RegisterBenchmark ((std::string (kind.name) + "/" + std::to_string (i)).c_str (),
                                    kind.bench, requests[i]);

  std::vector<char *> args (argv, argv + argc);
  // Repetitions of all benchmarks are interleaved in random order, so that
  // a slower or faster spell of the machine falls on every kind alike.
  std::string repetitions = "--benchmark_repetitions=9";
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  for (std::string *flag : { &aggregates, &interleaving, &repetitions })
    args.insert (args.begin () + 1, flag->data ());
  int n_args = int (args.size ());
  benchmark::Initialize (&n_args, args.data ());

  MedianCollector reporter;
  benchmark::RunSpecifiedBenchmarks (&reporter);
  benchmark::Shutdown ();

  auto ratio = [&] (const char *a, const char *b) {
    double x = reporter.medians[a], y = reporter.medians[b];
    if (y > 0)
      printf ("%s/%s: %.2f (medians summed over %zu requests: %.0f ns / %.0f ns)\n", a, b, x / y,
              requests.size (), x, y);
  };
  ratio ("request", "safe_floor");
  ratio ("request", "g_uri_parse_params");
  ratio ("reparse", "soup_form_decode");
  ratio ("floor", "g_uri_parse_params");
  return 0;
}
