// How the cost of a parse grows with the size of the request, up to the
// sizes of the large-input tests: with the number of options (each one
// decoded, stored and converted by parse_uint) and with the length of one
// value (decoded with escapes and "+", then copied by parse_string).
// Google Benchmark fits each series to O(N) and prints the coefficient
// (the "_BigO" line) and the relative RMS of the fit (the "_RMS" line); a
// small RMS says that the cost is linear.
//
//   build-bench/bench/bench-scaling
#include "url-option-parser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const gchar *VIDEO_TYPES[] = { "jpeg", "h264", "h265", nullptr };

UrlOptionParserContext *
jpeg_context ()
{
  UrlOptionParserContext *context = url_option_parser_context_new ();
  url_option_parser_set_supported_video_media_types (context, "jpeg", VIDEO_TYPES, nullptr);
  return context;
}

void
parse_or_abort (UrlOptionParserContext *context, const std::string &request)
{
  GHashTable *result = nullptr;
  GError *error = nullptr;
  if (!url_option_parser_parse (context, request.c_str (), &result, &error)) {
    fprintf (stderr, "benchmark request refused: %s\n", error->message);
    abort ();
  }
  g_hash_table_unref (result);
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

} // namespace

BENCHMARK (BM_OptionCount)->RangeMultiplier (4)->Range (16, 1 << 17)->Complexity (benchmark::oN);
BENCHMARK (BM_ValueLength)->RangeMultiplier (4)->Range (64, 1 << 20)->Complexity (benchmark::oN);

BENCHMARK_MAIN ();
