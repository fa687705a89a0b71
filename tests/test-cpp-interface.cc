// The C++ interface (url-option-parser.hpp) against the C one: the same
// requests give the same values, errors and media types; parsers as
// callables that carry state; ownership and lifetimes. Built with and
// without exceptions, with g++ and clang++.
#include "url-option-parser.hpp"

#include "test-support.h"

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace uop_cpp = url_option_parser;

namespace {

// Runs the C++ wrapper and the C functions side by side and compares what comes out. Two contexts
// configured alike parse the same request, each outcome is written as one text, and the texts must
// be equal. Further tests cover what the wrapper adds: string views without a NUL, typed getters,
// moves, and callables whose captured state must be destroyed exactly when their registration
// ends. Compile-time checks fix which operations may copy or throw, and the end of the code
// differs by whether exceptions are enabled.
static_assert (!std::is_copy_constructible_v<uop_cpp::Context>);
static_assert (!std::is_copy_assignable_v<uop_cpp::Context>);
static_assert (std::is_nothrow_move_constructible_v<uop_cpp::Context>);
static_assert (std::is_nothrow_move_assignable_v<uop_cpp::Context>);
// Like the context, the values can be moved but not copied, so handing them on transfers them and
// leaves one owner.
static_assert (!std::is_copy_constructible_v<uop_cpp::Values>);
static_assert (std::is_nothrow_move_constructible_v<uop_cpp::Values>);
// A parse reports refusals through its result, so it can be noexcept and be used in builds without
// exceptions.
static_assert (noexcept (std::declval<uop_cpp::Context &> ().parse ("")));
// Both wrappers are exactly as large as one pointer; a further data member in either would break
// the build here.
static_assert (sizeof (uop_cpp::Context) == sizeof (void *));
static_assert (sizeof (uop_cpp::Values) == sizeof (void *));

// NULL-terminated for the C calls. The names must stay the same as those in
// configured_cpp_context(), or the comparisons would measure the configuration instead of the
// interface.
const char *const VIDEO[] = { "jpeg", "h264", "h265", nullptr };
const char *const AUDIO[] = { "g711", "aac", nullptr };

// Both interfaces configured alike: video jpeg, h264 (default) and h265,
// audio g711 (default) and aac, and one stream profile.
uop_cpp::Context
configured_cpp_context ()
{
  uop_cpp::Context context;
  // The three setters are given different kinds of argument, a vector of strings, a braced list
  // and a map, so that building the context also tries these conversions.
  EXPECT_TRUE (context.set_video_media_types ("h264", std::vector<std::string>{ "jpeg", "h264", "h265" }));
  EXPECT_TRUE (context.set_audio_media_types ("g711", { "g711", "aac" }));
  EXPECT_TRUE (context.set_stream_profiles (
      std::map<std::string, std::string>{ { "hd", "resolution=1920x1080&fps=30" } }));
  return context;
}

// Makes the C twin of configured_cpp_context(). A change to one of the two functions has to be
// made in the other as well.
ContextPtr
configured_c_context ()
{
  ContextPtr context = new_context ();
  EXPECT_TRUE (url_option_parser_set_supported_video_media_types (
      context.get (), "h264", const_cast<const gchar **> (VIDEO), nullptr));
  EXPECT_TRUE (url_option_parser_set_supported_audio_media_types (
      context.get (), "g711", const_cast<const gchar **> (AUDIO), nullptr));
  GHashTable *profiles = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert (profiles, g_strdup ("hd"), g_strdup ("resolution=1920x1080&fps=30"));
  url_option_parser_set_stream_profiles (context.get (), profiles);
  // The context holds its own reference to the profiles, so the one from creating the table is
  // given up here.
  g_hash_table_unref (profiles);
  return context;
}

// An entry as "TYPE:CONTENT", read through the typed getters, in the
// words of describe_value(), which reads the GValue with the C calls.
std::string
describe_entry (const uop_cpp::Entry &entry)
{
  // A getter gives nothing for a value of another type, so at most one of these branches is taken
  // and their order does not matter.
  if (auto text = entry.get<std::string_view> ())
    return "gchararray:\"" + std::string (*text) + "\"";
  if (auto number = entry.get<unsigned> ())
    return "guint:" + std::to_string (*number);
  if (auto number = entry.get<int> ())
    return "gint:" + std::to_string (*number);
  if (auto flag = entry.get<bool> ())
    return std::string ("gboolean:") + (*flag ? "TRUE" : "FALSE");
  if (auto fraction = entry.get<uop_cpp::Fraction> ())
    return "GFraction:" + std::to_string (fraction->num) + "/" + std::to_string (fraction->denom);
  if (auto pair = entry.get<uop_cpp::UnsignedPair> ())
    return "GUnsignedPair:" + std::to_string (pair->a) + "," + std::to_string (pair->b);
  // A type without a getter above gives a text that differs from the one of describe_value(), so
  // the comparison fails visibly instead of passing over the value.
  return std::string ("unread:") + G_VALUE_TYPE_NAME (entry.value);
}

// A parse's outcome, either way, in one comparable text.
std::string
c_outcome (const char *request)
{
  // A new context for each request: values left from an earlier one would otherwise show up in the
  // outcome.
  ContextPtr context = configured_c_context ();
  GHashTable *values = nullptr;
  ErrorHolder error;
  if (!url_option_parser_parse (context.get (), request, &values, error.out ()))
    return "error " + std::to_string (error.get ()->code) + ": " + error.get ()->message;
  // The result is the context's own parsed values table.
  g_hash_table_unref (values);
  const Stored sorted = all_parsed (context.get ());
  // NULL when nothing was chosen, written as "-". The C++ side writes the same sign for an empty
  // optional, and the two must stay alike.
  const char *video = url_option_parser_get_chosen_video_media_type (context.get ());
  const char *audio = url_option_parser_get_chosen_audio_media_type (context.get ());
  std::string text = std::string ("video ") + (video ? video : "-") + ", audio " + (audio ? audio : "-");
  for (const auto &[name, described] : sorted)
    text += "\n" + name + "=" + described;
  return text;
}

// Builds the same text as c_outcome() through the wrapper alone. The layout, "video X, audio Y"
// and then one line for each value, has to match to the character.
std::string
cpp_outcome (std::string_view request)
{
  uop_cpp::Context context = configured_cpp_context ();
  auto parsed = context.parse (request);
  if (!parsed)
    return "error " + std::to_string (parsed.error ().code ()) + ": " + std::string (parsed.error ().message ());
  std::string text = "video " + std::string (context.chosen_video_media_type ().value_or ("-")) +
                     ", audio " + std::string (context.chosen_audio_media_type ().value_or ("-"));
  // The entries come sorted by name, which the comparison relies on: the same values in another
  // order would give another text.
  for (const uop_cpp::Entry &entry : parsed->entries ())
    text += "\n" + std::string (entry.name) + "=" + describe_entry (entry);
  return text;
}

// Adds nothing to GLibLogTest; it gives these tests a suite name of their own.
class CppInterface : public GLibLogTest {};

TEST_F (CppInterface, RequestsGiveWhatTheCInterfaceGives)
{
  // Chosen to reach different ends: accepted values, the leading question mark, a stream profile,
  // an option foreign to the media type, ignored names, bad values, unknown media types and empty
  // requests. Both sides may refuse a request, but then with the same code and message.
  static const char *const requests[] = {
    "videocodec=h264&resolution=1920x1080&fps=30000/1001",
    "?videocodec=jpeg&compression=30&rotation=90&cropsize=640x480&croppos=10,20",
    "videocodec=h265&fps=25&audiocodec=aac",
    "fps=60/2&h264profile=HIGH&videozstrength=off",
    "streamprofile=hd&fps=25",
    "videocodec=jpeg&compression=30&h264profile=main",   // an option the media type does not list
    "label=caf%C3%A9+au+lait&fps=1",                      // ignored, decoded
    "fps=abc",
    "compression=101&videocodec=jpeg&rotation=45",       // the first of two bad ones
    "videocodec=vp9",
    "audiocodec=opus",
    "=1",
    "fps",
    "",
    "&&",
    "fps=30/0",
  };
  for (const char *request : requests) {
    SCOPED_TRACE (request);
    EXPECT_EQ (cpp_outcome (request), c_outcome (request));
  }
}

TEST_F (CppInterface, ViewsNeedNoNulOfTheirOwn)
{
  // Only the first 20 bytes are the request; a view ends before the NUL.
  std::string_view text ("videocodec=jpeg&fps=25&rotation=45", 22);
  // The 22 bytes of the view are "videocodec=jpeg&fps=25". Reading on to the NUL would add
  // rotation=45, and the outcome would differ from that of the C call.
  EXPECT_EQ (cpp_outcome (text), c_outcome ("videocodec=jpeg&fps=25"));

  // Longer than the stack copy: one that goes to the heap.
  std::string request = "videocodec=jpeg";
  while (request.size () < 3 * uop_cpp::detail::NAME_BUFFER_SIZE)
    request += "&label=" + std::to_string (request.size ());
  // Put last, behind the long filling, so that a request cut short on its way would lose fps and
  // give a different outcome.
  request += "&fps=24";
  EXPECT_EQ (cpp_outcome (request), c_outcome (request.c_str ()));

  uop_cpp::Context context = configured_cpp_context ();
  auto parsed = context.parse ("videocodec=jpeg&compression=7");
  ASSERT_TRUE (parsed);
  std::string long_name (2 * uop_cpp::detail::NAME_BUFFER_SIZE, 'x');
  // A name longer than the buffer has to be looked up without overrunning it, and is simply not
  // found.
  EXPECT_FALSE (parsed->get<unsigned> (long_name));
  // The first 11 characters are "compression"; the XYZ behind them must not become part of the
  // name.
  EXPECT_EQ (parsed->get<unsigned> (std::string_view ("compressionXYZ", 11)), 7u);
}

TEST_F (CppInterface, GettersGiveNothingForAnotherType)
{
  uop_cpp::Context context = configured_cpp_context ();
  auto parsed = context.parse ("videocodec=jpeg&compression=30&fps=30000/1001&cropsize=640x480");
  ASSERT_TRUE (parsed);
  EXPECT_EQ (parsed->get<unsigned> ("compression"), 30u);
  // The stored type is guint, and there is no conversion: 30 would fit an int, yet the int getter
  // gives nothing. The same holds for fps, where a fraction is not read as a pair although both
  // consist of two numbers.
  EXPECT_FALSE (parsed->get<int> ("compression"));
  EXPECT_FALSE (parsed->get<std::string_view> ("compression"));
  EXPECT_EQ (parsed->get<uop_cpp::Fraction> ("fps"), (uop_cpp::Fraction{ 30000, 1001 }));
  EXPECT_FALSE (parsed->get<uop_cpp::UnsignedPair> ("fps"));
  EXPECT_EQ (parsed->get<uop_cpp::UnsignedPair> ("cropsize"), (uop_cpp::UnsignedPair{ 640, 480 }));
  EXPECT_EQ (parsed->get<std::string_view> ("videocodec"), "jpeg");
  EXPECT_FALSE (parsed->get<unsigned> ("rotation"));
  EXPECT_TRUE (parsed->contains ("fps"));
  // The four options of the request. rotation was not given, so it is absent and not present with
  // a default.
  EXPECT_EQ (parsed->size (), 4u);
}

TEST_F (CppInterface, ValuesOutliveTheirContext)
{
  // Lives outside the block and is filled by a move, since the values cannot be copied.
  std::optional<uop_cpp::Values> kept;
  {
    uop_cpp::Context context = configured_cpp_context ();
    auto parsed = context.parse ("videocodec=jpeg&resolution=640x480");
    ASSERT_TRUE (parsed);
    kept.emplace (std::move (parsed).value ());
  }
  // Read after the context is gone: AddressSanitizer sees a freed table.
  EXPECT_EQ (kept->get<std::string_view> ("resolution"), "640x480");
}

TEST_F (CppInterface, RefusedConfigurationsCarryTheError)
{
  uop_cpp::Context context;
  auto refused = context.set_video_media_types ("vp9", std::array<const char *, 2>{ "jpeg", "h264" });
  ASSERT_FALSE (refused);
  EXPECT_TRUE (refused.error ().is (URL_OPTION_PARSER_ERROR_MEDIA_TYPE));
  EXPECT_EQ (refused.error ().message (), "default media type vp9 is not part of media types");

  // The refused call left no video types behind, so the context is still unconfigured and even a
  // well-formed request fails.
  auto unconfigured = context.parse ("fps=25");
  ASSERT_FALSE (unconfigured);
  EXPECT_TRUE (unconfigured.error ().is (URL_OPTION_PARSER_ERROR_MEDIA_TYPE));
  EXPECT_EQ (unconfigured.error ().message (), "no media type(s) set");
  EXPECT_EQ (context.chosen_video_media_type (), std::nullopt);

  // A list longer than the stack block.
  std::vector<std::string> many;
  for (int i = 0; i < 64; i++)
    many.push_back ("type" + std::to_string (i));
  // The default is the last of the 64 names, so a list cut off on its way to the C call would be
  // refused here.
  EXPECT_TRUE (context.set_video_media_types ("type63", many));
  ASSERT_TRUE (context.parse ("videocodec=type40&fps=1"));
  EXPECT_EQ (context.chosen_video_media_type (), "type40");
}

TEST_F (CppInterface, AMovedFromContextRefusesWithAnError)
{
  uop_cpp::Context context = configured_cpp_context ();
  uop_cpp::Context taken = std::move (context);
  // The move takes the pointer and leaves NULL, which is what the following parse hands to the C
  // function.
  EXPECT_EQ (context.get (), nullptr);
  ExpectCritical (Assertion ("url_option_parser_parse", "context != NULL"));
  auto parsed = context.parse ("fps=25");
  ASSERT_FALSE (parsed);
  // The C function answers a NULL context with a critical warning, and the wrapper's result must
  // still carry an error that the caller can read.
  EXPECT_TRUE (parsed.error ().is (URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT));
  EXPECT_TRUE (taken.parse ("fps=25"));
}

// Counts the copies of a callable's state that are alive.
struct LiveCount {
  explicit LiveCount (int *live) : live (live) { ++*live; }
  LiveCount (const LiveCount &other) : live (other.live) { ++*live; }
  LiveCount (LiveCount &&other) noexcept : live (other.live) { ++*live; }
  ~LiveCount () { --*live; }
  int *live;
};

TEST_F (CppInterface, AParserLambdaCarriesState)
{
  int live = 0;
  unsigned calls = 0;
  {
    // The block ends the context before live is read for the last time.
    uop_cpp::Context context = configured_cpp_context ();
    unsigned cameras = 4;   // what this device has
    ASSERT_TRUE (context.add_option (
        "camera",
        [cameras, &calls, counted = LiveCount (&live)] (uop_cpp::ParserCall &call) {
          // Counted through a reference to the test's variable, while cameras was copied into the
          // callable.
          calls++;
          auto text = call.raw_value ();
          guint64 camera;
          // Accepts a decimal number from 1 to cameras and nothing else. With 4 cameras "3"
          // passes, while "5", "0" and "3x" are refused. The text is copied into a std::string
          // first because GLib needs a closing NUL.
          if (!text || !g_ascii_string_to_unsigned (std::string (*text).c_str (), 10, 1, cameras, &camera,
                                                     nullptr))
            return call.refuse (URL_OPTION_PARSER_ERROR_INVALID_VALUE,
                                "no such camera for option " + std::string (call.name ()) + ": " +
                                    std::string (text.value_or ("")));
          // Stored as unsigned, because the type given to store() decides which getter can read
          // the value back.
          return call.store (static_cast<unsigned> (camera));
        },
        "Camera, from 1"));
    EXPECT_EQ (live, 1);   // the context's copy alone

    auto parsed = context.parse ("videocodec=h264&camera=3");
    ASSERT_TRUE (parsed);
    EXPECT_EQ (parsed->get<unsigned> ("camera"), 3u);

    auto refused = context.parse ("camera=5");
    ASSERT_FALSE (refused);
    EXPECT_TRUE (refused.error ().is (URL_OPTION_PARSER_ERROR_INVALID_VALUE));
    EXPECT_EQ (refused.error ().message (), "no such camera for option camera: 5");
    EXPECT_EQ (calls, 2u);   // the reused context's camera holds 5 now

    // Registered again: the first callable is destroyed, once.
    ASSERT_TRUE (context.add_option ("h264", "camera", [counted = LiveCount (&live)] (uop_cpp::ParserCall &call) {
      return call.store (true);
    }));
    // The h264 callable went into that media type's own table, and the generic one is still
    // registered beside it.
    EXPECT_EQ (live, 2);
    // Without a media type this replaces the generic callable: one is destroyed and one added, so
    // the count stays at 2.
    ASSERT_TRUE (context.add_option ("camera", [counted = LiveCount (&live)] (uop_cpp::ParserCall &call) {
      return call.store (-1);
    }));
    EXPECT_EQ (live, 2);   // the first one destroyed, once
    // The request does not name camera, but the context still holds the raw 5 of the refused
    // request, so a parser runs for it. The h264 one stores true; the generic one would have
    // stored -1.
    auto h264 = context.parse ("videocodec=h264");
    ASSERT_TRUE (h264);
    EXPECT_EQ (h264->get<bool> ("camera"), true);   // the media type's table comes first
  }
  EXPECT_EQ (live, 0);   // the context's finalisation destroyed both
}

TEST_F (CppInterface, AParserStoresEveryTypeWithoutAGValue)
{
  uop_cpp::Context context = configured_cpp_context ();
  // A row holds a plain function pointer, to which the lambdas convert because they capture
  // nothing. The expected text is in the form that describe_value() writes.
  struct Row {
    const char *name;
    bool (*parse) (uop_cpp::ParserCall &);
    const char *expected;
  };
  // Every option is sent the text "abcdef", but only row a uses it, and stores "abc". In row f the
  // fraction 4/-6 is reduced by 2 and its sign moved to the numerator, which gives -2/3.
  static const Row rows[] = {
    { "a", [] (uop_cpp::ParserCall &call) { return call.store (call.raw_value ()->substr (0, 3)); }, "gchararray:\"abc\"" },
    { "b", [] (uop_cpp::ParserCall &call) { return call.store ("literal"); }, "gchararray:\"literal\"" },
    { "n", [] (uop_cpp::ParserCall &call) { return call.store (static_cast<const char *> (nullptr)); }, "gchararray:NULL" },
    { "c", [] (uop_cpp::ParserCall &call) { return call.store (false); }, "gboolean:FALSE" },
    { "d", [] (uop_cpp::ParserCall &call) { return call.store (-7); }, "gint:-7" },
    { "e", [] (uop_cpp::ParserCall &call) { return call.store (7u); }, "guint:7" },
    { "f", [] (uop_cpp::ParserCall &call) { return call.store (uop_cpp::Fraction{ 4, -6 }); }, "GFraction:-2/3" },
    { "g", [] (uop_cpp::ParserCall &call) { return call.store (uop_cpp::UnsignedPair{ 3, 4 }); }, "GUnsignedPair:3,4" },
    { "h", [] (uop_cpp::ParserCall &call) {
        GValue value = G_VALUE_INIT;
        g_value_init (&value, G_TYPE_DOUBLE);
        g_value_set_double (&value, 0.5);
        bool stored = call.store (value);
        // Unset before the parse has ended, and 0.5 must still be found afterwards: the stored
        // value is independent of the one passed in.
        g_value_unset (&value);
        return stored;
      }, "gdouble:0.500000" },
  };
  std::string request = "videocodec=jpeg";
  for (const Row &row : rows) {
    ASSERT_TRUE (context.add_option (row.name, row.parse));
    request += std::string ("&") + row.name + "=abcdef";
  }
  auto parsed = context.parse (request);
  ASSERT_TRUE (parsed);
  for (const Row &row : rows) {
    SCOPED_TRACE (row.name);
    EXPECT_EQ (describe_value (parsed->find (row.name)), row.expected);
  }
  // The string value holding NULL reads as a view of no text.
  auto none = parsed->get<std::string_view> ("n");
  // The value is present, so the optional is filled; it is the view inside that has no data. A
  // missing option would give an empty optional instead.
  ASSERT_TRUE (none);
  EXPECT_EQ (none->data (), nullptr);
}

TEST_F (CppInterface, EntriesAreInTheOrderOfTheirNames)
{
  uop_cpp::Context context = configured_cpp_context ();
  for (const char *name : { "zz", "a", "m", "B" })
    ASSERT_TRUE (context.add_option (name, [] (uop_cpp::ParserCall &call) { return call.store (*call.raw_value ()); }));
  auto parsed = context.parse ("zz=1&m=2&a=3&B=4&fps=5");
  ASSERT_TRUE (parsed);
  // The views do not own their text, so parsed has to live until the comparison is done.
  std::vector<std::string_view> names;
  for (const uop_cpp::Entry &entry : parsed->entries ())
    names.push_back (entry.name);
  // Byte order, in which capital B comes before the small letters. It is neither the order of
  // registration nor that of the request.
  EXPECT_EQ (names, (std::vector<std::string_view>{ "B", "a", "fps", "m", "zz" }));
}

TEST_F (CppInterface, ARefusedRegistrationDestroysTheCallable)
{
  int live = 0;
  uop_cpp::Context context;
  ExpectCritical ("url_option_parser_add_option_with_data: no option table for media type vp9");
  EXPECT_FALSE (context.add_option ("vp9", "zoom", [counted = LiveCount (&live)] (uop_cpp::ParserCall &call) {
    return call.store (1u);
  }));
  // The call took over the callable, so it must destroy it on refusal too; otherwise the captured
  // state would leak.
  EXPECT_EQ (live, 0);
}

// A parser whose copy may throw, as one holding a std::string does.
struct CopyMayThrow {
  CopyMayThrow () = default;
  // Declared as able to throw in both builds, since the noexcept checks below look at the
  // declaration and not at the body. The flag is not carried over, so a successful copy starts
  // with fail false.
  CopyMayThrow (const CopyMayThrow &other) noexcept (false)
  {
#if defined(__cpp_exceptions)
    if (other.fail)
      throw std::runtime_error ("copy refused");
#else
    (void) other;
#endif
  }
  // Moving cannot throw, which is why a temporary parser can be registered without that risk.
  CopyMayThrow (CopyMayThrow &&) noexcept = default;
  bool operator() (uop_cpp::ParserCall &call) const noexcept { return call.store (1u); }
  bool fail = false;
};

// add_option is noexcept as far as making the context's copy is.
static_assert (noexcept (std::declval<uop_cpp::Context &> ().add_option ("a", CopyMayThrow ())));
// An argument that is not a temporary has to be copied, and the copy may throw. The next check
// asks the same of the overload with a media type and of a parser that is not const.
static_assert (!noexcept (std::declval<uop_cpp::Context &> ().add_option (
    "a", std::declval<const CopyMayThrow &> ())));
static_assert (!noexcept (std::declval<uop_cpp::Context &> ().add_option (
    "h264", "a", std::declval<CopyMayThrow &> ())));
static_assert (noexcept (std::declval<uop_cpp::Context &> ().add_option (
    "a", [] (uop_cpp::ParserCall &call) { return call.store (1u); })));

#if defined(__cpp_exceptions)
TEST_F (CppInterface, AThrowingCopyOfAParserRegistersNothing)
{
  uop_cpp::Context context = configured_cpp_context ();
  CopyMayThrow parser;
  parser.fail = true;
  // The exception reaches the caller, and it must come before anything is registered.
  EXPECT_THROW ((void) context.add_option ("zoom", parser), std::runtime_error);
  auto parsed = context.parse ("zoom=3");
  ASSERT_TRUE (parsed);
  EXPECT_FALSE (parsed->contains ("zoom"));   // not registered: ignored

  // The same context and parser work once the copy succeeds, so the failed attempt left nothing in
  // the way.
  parser.fail = false;
  ASSERT_TRUE (context.add_option ("zoom", parser));
  EXPECT_EQ (context.parse ("zoom=3")->get<unsigned> ("zoom"), 1u);
}

TEST_F (CppInterface, ValueOrThrowThrowsTheRefusal)
{
  uop_cpp::Context context = configured_cpp_context ();
  EXPECT_EQ (context.parse ("fps=25").value_or_throw ().get<uop_cpp::Fraction> ("fps"), (uop_cpp::Fraction{ 25, 1 }));
  // Written as try and catch and not as EXPECT_THROW, to look at the domain, code and message that
  // the exception carries.
  try {
    (void) context.parse ("fps=x").value_or_throw ();
    ADD_FAILURE () << "no exception";
  } catch (const uop_cpp::Exception &exception) {
    EXPECT_EQ (exception.domain (), URL_OPTION_PARSER_ERROR);
    EXPECT_EQ (exception.code (), URL_OPTION_PARSER_ERROR_INVALID_VALUE);
    EXPECT_STREQ (exception.what (), "non-integer value for numerator in option fps: x");
  }
  uop_cpp::Context unconfigured;
  // A result without a value throws in the same way when the configuration was refused.
  EXPECT_THROW (unconfigured.set_video_media_types ("a", { "b" }).value_or_throw (), uop_cpp::Exception);
}
#else
// Asks whether the call would compile, without making it. Without exceptions value_or_throw() must
// not be available on a result, so using it is a compile error and not a failure at run time.
template <typename R>
concept Throwing = requires (R result) { std::move (result).value_or_throw (); };
static_assert (!Throwing<uop_cpp::Result<uop_cpp::Values>>);
static_assert (!Throwing<uop_cpp::Result<void>>);
#endif

} // namespace
