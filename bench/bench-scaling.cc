// How the cost of a parse grows with the size of the request, up to the
// sizes of the large-input tests: with the number of options (each one
// decoded, stored and converted by parse_uint) and with the length of one
// value (decoded with escapes and "+", then copied by parse_string).
// Google Benchmark fits each series to O(N) and prints the coefficient
// (the "_BigO" line) and the relative RMS of the fit (the "_RMS" line); a
// small RMS says that the cost is linear.
//
// BM_NamesOfOneStringHash parses N names that an attacker built to share
// one g_str_hash, BM_NamesOfDistinctHashes as many names of the same
// length and shape that do not; the last lines divide the two.
//
//   build-bench/bench/bench-scaling
#include "bench-setup.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

using bench::parse_or_abort;

UrlOptionParserContext *
jpeg_context ()
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  url_option_parser_set_supported_video_media_types (context, "jpeg", bench::VIDEO_TYPES, nullptr);
  return context;
}

// N options o0=0 ... each with a parser, parsed on one context: after the
// first parse every option replaces its raw and parsed value, so each
// iteration does the same work.
void
BM_OptionCount (benchmark::State &state)
{
  const auto count = static_cast<size_t> (state.range (0));
  UrlOptionParserContext *context = jpeg_context ();
  std::string request;
  for (size_t i = 0; i < count; i++) {
    std::string name = "o";
    name += std::to_string (i);
    url_option_parser_add_option (context, nullptr, name.c_str (), parse_uint);
    if (i)
      request += '&';
    request += name + "=" + std::to_string (i);
  }
  parse_or_abort (context, request);
  for (auto _ : state)
    parse_or_abort (context, request);
  state.SetComplexityN (state.range (0));
  state.SetBytesProcessed (int64_t (state.iterations ()) * int64_t (request.size ()));
  g_object_unref (context);
}

// One value of N bytes: text with a "+" and escapes, stored by parse_string.
void
BM_ValueLength (benchmark::State &state)
{
  const auto length = static_cast<size_t> (state.range (0));
  const std::string pattern = "iron+bow%2C%E9";
  std::string value;
  while (value.size () < length)
    value += pattern;
  value.resize (length);
  const std::string request = "palette=" + value;

  UrlOptionParserContext *context = jpeg_context ();
  parse_or_abort (context, request);
  for (auto _ : state)
    parse_or_abort (context, request);
  state.SetComplexityN (state.range (0));
  state.SetBytesProcessed (int64_t (state.iterations ()) * int64_t (request.size ()));
  g_object_unref (context);
}

// A request of `count` options named by 17 blocks each, `first` or
// `second` as the bits of the option's number say. "ab" and "bA" have one
// g_str_hash, so every name of them has the same; "ab" and "ba" do not.
std::string
block_names_request (size_t count, const char *first, const char *second)
{
  std::string request;
  for (size_t i = 0; i < count; i++) {
    if (i)
      request += '&';
    for (int bit = 0; bit < 17; bit++)
      request += i & (size_t (1) << bit) ? second : first;
    request += "=1";
  }
  return request;
}

// A fresh context for every parse, as a server makes one per request.
void
parse_names (benchmark::State &state, const std::string &request)
{
  for (auto _ : state) {
    UrlOptionParserContext *context = jpeg_context ();
    parse_or_abort (context, request);
    g_object_unref (context);
  }
  state.SetBytesProcessed (int64_t (state.iterations ()) * int64_t (request.size ()));
}

void
BM_NamesOfOneStringHash (benchmark::State &state)
{
  parse_names (state, block_names_request (size_t (state.range (0)), "ab", "bA"));
}

void
BM_NamesOfDistinctHashes (benchmark::State &state)
{
  parse_names (state, block_names_request (size_t (state.range (0)), "ab", "ba"));
}

// Keeps each run's time per iteration, by name, for the ratios.
class TimeCollector : public benchmark::ConsoleReporter {
public:
  void ReportRuns (const std::vector<Run> &runs) override
  {
    for (const Run &run : runs)
      if (run.run_type == Run::RT_Iteration)
        times[run.benchmark_name ()] = run.GetAdjustedRealTime ();
    ConsoleReporter::ReportRuns (runs);
  }

  std::map<std::string, double> times;
};

} // namespace

BENCHMARK (BM_OptionCount)->RangeMultiplier (4)->Range (16, 1 << 17)->Complexity (benchmark::oN);
BENCHMARK (BM_ValueLength)->RangeMultiplier (4)->Range (64, 1 << 20)->Complexity (benchmark::oN);
BENCHMARK (BM_NamesOfOneStringHash)->Arg (20000)->Arg (100000)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_NamesOfDistinctHashes)->Arg (20000)->Arg (100000)->Unit (benchmark::kMillisecond);

int
main (int argc, char **argv)
{
  benchmark::Initialize (&argc, argv);
  TimeCollector reporter;
  benchmark::RunSpecifiedBenchmarks (&reporter);
  benchmark::Shutdown ();

  for (const char *count : { "20000", "100000" }) {
    double colliding = reporter.times[std::string ("BM_NamesOfOneStringHash/") + count];
    double distinct = reporter.times[std::string ("BM_NamesOfDistinctHashes/") + count];
    if (colliding > 0 && distinct > 0)
      printf ("one string hash/distinct hashes, %s names: %.2f\n", count, colliding / distinct);
  }
  return 0;
}
