/* url-option-parser.hpp: the C++20 interface over url-option-parser.h.
 *
 * Header-only and thin: each class owns what one C call hands back, and
 * adds no allocation that the C call does not need, but where it says so.
 * It builds with and without exceptions (-fno-exceptions); where they are
 * on, Result::value_or_throw() throws url_option_parser::Exception.
 *
 *   url_option_parser::Context context;
 *   if (!context.set_video_media_types ("h264", { "jpeg", "h264", "h265" }))
 *     return 1;
 *   auto parsed = context.parse ("videocodec=h264&fps=30000/1001");
 *   if (!parsed) {
 *     std::fprintf (stderr, "refused: %s\n", parsed.error ().message ().data ());
 *     return 1;
 *   }
 *   if (auto fps = parsed->get<url_option_parser::Fraction> ("fps"))
 *     std::printf ("%d/%d frames a second\n", fps->num, fps->denom);
 *
 * Names given as std::string_view are copied to end them with a NUL, as
 * the C calls need: onto the stack when shorter than NAME_BUFFER_SIZE
 * (256) bytes, with one g_malloc() beyond. A NUL inside a view ends the text there, as in C.
 *
 * Lifetimes of what the classes return:
 * - A std::string_view read from Values (a string value, or an entry's
 *   name) points into the context's parsed values table. It stays valid
 *   while a Values of that parse lives and until the option is stored
 *   again: by another parse of the same context, or by a parser. The
 *   context may go first; the table lives on for its Values.
 * - An Error's message lives as long as the Error.
 * - ParserCall's name() and raw_value() live until the parser changes the
 *   raw values table or parses on the context; they are the table's own
 *   key and value.
 * - Context's chosen media types live until the next set-supported call
 *   or parse of that context.
 */
#ifndef URL_OPTION_PARSER_HPP
#define URL_OPTION_PARSER_HPP

#include <url-option-parser.h>

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__cpp_exceptions)
#include <stdexcept>
#include <string>
#endif

namespace url_option_parser {

/* A fraction as the library stores it: in lowest terms, denom positive. */
struct Fraction {
  int num = 0;
  int denom = 1;
  friend constexpr bool operator== (const Fraction &, const Fraction &) noexcept = default;
};

/* Two unsigned numbers as a resolution, size or position stores them. */
struct UnsignedPair {
  unsigned a = 0;
  unsigned b = 1;
  friend constexpr bool operator== (const UnsignedPair &, const UnsignedPair &) noexcept = default;
};

namespace detail {

/* Names and short texts up to this size are copied onto the stack. */
inline constexpr std::size_t NAME_BUFFER_SIZE = 256;

/* A NUL-terminated copy of a view, on the stack when it fits. */
class TerminatedText {
public:
  explicit TerminatedText (std::string_view text) noexcept
  {
    std::size_t length = text.size ();
    if (const void *nul = length ? std::memchr (text.data (), '\0', length) : nullptr)
      length = static_cast<std::size_t> (static_cast<const char *> (nul) - text.data ());
    char *copy = length < NAME_BUFFER_SIZE ? buffer_ : heap_ = static_cast<char *> (g_malloc (length + 1));
    if (length)
      std::memcpy (copy, text.data (), length);
    copy[length] = '\0';
    text_ = copy;
  }
  ~TerminatedText () { g_free (heap_); }
  TerminatedText (const TerminatedText &) = delete;
  TerminatedText &operator= (const TerminatedText &) = delete;

  const char *c_str () const noexcept { return text_; }

private:
  char buffer_[NAME_BUFFER_SIZE];
  char *heap_ = nullptr;
  const char *text_;
};

template <typename T>
std::optional<T> read_value (const GValue *value) noexcept
{
  if (value == nullptr)
    return std::nullopt;
  if constexpr (std::is_same_v<T, std::string_view>) {
    if (!G_VALUE_HOLDS_STRING (value))
      return std::nullopt;
    const char *text = g_value_get_string (value);
    return text ? std::string_view (text) : std::string_view ();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!G_VALUE_HOLDS_BOOLEAN (value))
      return std::nullopt;
    return g_value_get_boolean (value) != FALSE;
  } else if constexpr (std::is_same_v<T, int>) {
    if (!G_VALUE_HOLDS_INT (value))
      return std::nullopt;
    return g_value_get_int (value);
  } else if constexpr (std::is_same_v<T, unsigned>) {
    if (!G_VALUE_HOLDS_UINT (value))
      return std::nullopt;
    return g_value_get_uint (value);
  } else if constexpr (std::is_same_v<T, Fraction>) {
    Fraction fraction;
    if (!G_VALUE_HOLDS_FRACTION (value) || !g_value_get_fraction (value, &fraction.num, &fraction.denom))
      return std::nullopt;
    return fraction;
  } else {
    static_assert (std::is_same_v<T, UnsignedPair>,
                   "get<T>: T is std::string_view, bool, int, unsigned, Fraction or UnsignedPair");
    UnsignedPair pair;
    if (!G_VALUE_HOLDS_UNSIGNED_PAIR (value) || !g_value_get_unsigned_pair (value, &pair.a, &pair.b))
      return std::nullopt;
    return pair;
  }
}

} // namespace detail

#if defined(__cpp_exceptions)
/* What Result::value_or_throw() throws: the refusal's domain, code and
 * message. */
class Exception : public std::runtime_error {
public:
  Exception (GQuark domain, int code, const char *message)
    : std::runtime_error (message), domain_ (domain), code_ (code)
  {
  }
  [[nodiscard]] GQuark domain () const noexcept { return domain_; }
  [[nodiscard]] int code () const noexcept { return code_; }

private:
  GQuark domain_;
  int code_;
};
#endif

/* A refusal: owns one GError. */
class Error {
public:
  Error () noexcept = default;
  /* Takes over `error`. A failed C call that set no error (a critical was
   * logged: an argument was wrong) becomes an
   * URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT error, so that a failure
   * always carries one. */
  [[nodiscard]] static Error from_failure (GError *error) noexcept
  {
    if (error == nullptr)
      error = g_error_new_literal (URL_OPTION_PARSER_ERROR, URL_OPTION_PARSER_ERROR_INVALID_ARGUMENT,
                                   "the call refused its arguments");
    Error taken;
    taken.error_ = error;
    return taken;
  }
  Error (Error &&other) noexcept : error_ (std::exchange (other.error_, nullptr)) {}
  Error &operator= (Error &&other) noexcept
  {
    std::swap (error_, other.error_);
    return *this;
  }
  ~Error () { g_clear_error (&error_); }

  explicit operator bool () const noexcept { return error_ != nullptr; }
  [[nodiscard]] GQuark domain () const noexcept { return error_ ? error_->domain : 0; }
  [[nodiscard]] int code () const noexcept { return error_ ? error_->code : 0; }
  /* Whether this is the library's error `code`. */
  [[nodiscard]] bool is (UrlOptionParserError code) const noexcept
  {
    return g_error_matches (error_, URL_OPTION_PARSER_ERROR, code);
  }
  /* NUL-terminated; valid while this Error lives. */
  [[nodiscard]] std::string_view message () const noexcept
  {
    return error_ ? std::string_view (error_->message) : std::string_view ();
  }
  [[nodiscard]] const GError *get () const noexcept { return error_; }

private:
  GError *error_ = nullptr;
};

/* Either a value or an Error, as std::expected is in C++23. Reading the
 * value of a refusal, or the error of a success, aborts the program with a
 * message (g_error()). */
template <typename T>
class [[nodiscard]] Result {
public:
  Result (T value) noexcept (std::is_nothrow_move_constructible_v<T>) : value_ (std::move (value)) {}
  Result (Error error) noexcept : error_ (std::move (error)) {}

  [[nodiscard]] bool ok () const noexcept { return value_.has_value (); }
  explicit operator bool () const noexcept { return ok (); }

  [[nodiscard]] T &value () & noexcept { return check (), *value_; }
  [[nodiscard]] const T &value () const & noexcept { return check (), *value_; }
  [[nodiscard]] T &&value () && noexcept { return check (), std::move (*value_); }
  T *operator->() noexcept { return &value (); }
  const T *operator->() const noexcept { return &value (); }
  T &operator* () & noexcept { return value (); }
  const T &operator* () const & noexcept { return value (); }

  [[nodiscard]] const Error &error () const noexcept
  {
    if (ok ())
      g_error ("url_option_parser::Result::error: the call succeeded");
    return error_;
  }

#if defined(__cpp_exceptions)
  /* The value, or an Exception with the refusal's domain, code and message. */
  [[nodiscard]] T value_or_throw () &&
  {
    if (!ok ())
      throw Exception (error_.domain (), error_.code (), error_.message ().data ());
    return std::move (*value_);
  }
#endif

private:
  void check () const noexcept
  {
    if (!ok ())
      g_error ("url_option_parser::Result::value: refused: %s", error_.message ().data ());
  }

  std::optional<T> value_;
  Error error_;
};

/* The result of a call that gives nothing but success or an Error. */
template <>
class [[nodiscard]] Result<void> {
public:
  Result () noexcept = default;
  Result (Error error) noexcept : error_ (std::move (error)) {}

  [[nodiscard]] bool ok () const noexcept { return !error_; }
  explicit operator bool () const noexcept { return ok (); }
  [[nodiscard]] const Error &error () const noexcept
  {
    if (ok ())
      g_error ("url_option_parser::Result::error: the call succeeded");
    return error_;
  }
#if defined(__cpp_exceptions)
  void value_or_throw () &&
  {
    if (!ok ())
      throw Exception (error_.domain (), error_.code (), error_.message ().data ());
  }
#endif

private:
  Error error_;
};

/* One parsed option: its name and its GValue, both the table's own. */
struct Entry {
  std::string_view name;
  const GValue *value;

  template <typename T>
  [[nodiscard]] std::optional<T> get () const noexcept
  {
    return detail::read_value<T> (value);
  }
  [[nodiscard]] GType type () const noexcept { return G_VALUE_TYPE (value); }
};

/* The parsed values of a context: owns one reference to its table, which
 * is the context's own, not a copy; a later parse of the same context
 * changes what it reads. */
class Values {
public:
  /* Takes over a reference to a parsed values table. */
  explicit Values (GHashTable *table) noexcept : table_ (table) {}
  Values (Values &&other) noexcept : table_ (std::exchange (other.table_, nullptr)) {}
  Values &operator= (Values &&other) noexcept
  {
    std::swap (table_, other.table_);
    return *this;
  }
  Values (const Values &) = delete;
  Values &operator= (const Values &) = delete;
  ~Values ()
  {
    if (table_)
      g_hash_table_unref (table_);
  }

  /* The typed value of `name`: std::nullopt when there is none, or when it
   * holds another type (an int is not an unsigned). T is
   * std::string_view, bool, int, unsigned, Fraction or UnsignedPair. A
   * string value holding NULL, which only a parser can store, gives an
   * empty view whose data() is nullptr. */
  template <typename T>
  [[nodiscard]] std::optional<T> get (std::string_view name) const noexcept
  {
    return detail::read_value<T> (find (name));
  }

  /* The GValue of `name`, or nullptr: for a type of one's own. */
  [[nodiscard]] const GValue *find (std::string_view name) const noexcept
  {
    if (table_ == nullptr)
      return nullptr;
    detail::TerminatedText key (name);
    return static_cast<const GValue *> (g_hash_table_lookup (table_, key.c_str ()));
  }

  [[nodiscard]] bool contains (std::string_view name) const noexcept { return find (name) != nullptr; }
  [[nodiscard]] std::size_t size () const noexcept { return table_ ? g_hash_table_size (table_) : 0; }

  /* Every option, ordered by name (byte order, as strcmp() compares), so
   * that equal tables give equal lists; the list is one allocation. */
  [[nodiscard]] std::vector<Entry> entries () const
  {
    std::vector<Entry> list;
    if (table_ == nullptr)
      return list;
    list.reserve (g_hash_table_size (table_));
    GHashTableIter iter;
    gpointer key, value;
    g_hash_table_iter_init (&iter, table_);
    while (g_hash_table_iter_next (&iter, &key, &value))
      list.push_back ({ static_cast<const char *> (key), static_cast<const GValue *> (value) });
    std::sort (list.begin (), list.end (), [] (const Entry &a, const Entry &b) { return a.name < b.name; });
    return list;
  }

  [[nodiscard]] GHashTable *table () const noexcept { return table_; }

private:
  GHashTable *table_;
};

/* What a parser of one's own is handed: the option, its raw value, and
 * the calls that store its value or refuse it. */
class ParserCall {
public:
  ParserCall (UrlOptionParserContext *context, const char *option_name, GError **error) noexcept
    : context_ (context), option_name_ (option_name), error_ (error)
  {
  }
  ParserCall (const ParserCall &) = delete;
  ParserCall &operator= (const ParserCall &) = delete;

  /* The raw values table's own key: see the lifetimes at the top. */
  [[nodiscard]] std::string_view name () const noexcept { return option_name_; }

  /* The decoded raw value, or std::nullopt when the table has none. */
  [[nodiscard]] std::optional<std::string_view> raw_value () const noexcept
  {
    const char *text = url_option_parser_get_raw_value (context_, option_name_);
    if (text == nullptr)
      return std::nullopt;
    return std::string_view (text);
  }

  /* Store a copy of the value under the option's name; true when stored. */
  bool store (std::string_view text) noexcept
  {
    detail::TerminatedText copy (text);
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_STRING);
    g_value_set_static_string (&value, copy.c_str ());
    return store_and_unset (&value);
  }
  /* A NULL text stores a string value holding NULL, as C can. */
  bool store (const char *text) noexcept
  {
    if (text)
      return store (std::string_view (text));
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_STRING);
    return store_and_unset (&value);
  }
  bool store (bool flag) noexcept
  {
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_BOOLEAN);
    g_value_set_boolean (&value, flag);
    return store_and_unset (&value);
  }
  bool store (int number) noexcept
  {
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_INT);
    g_value_set_int (&value, number);
    return store_and_unset (&value);
  }
  bool store (unsigned number) noexcept
  {
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_UINT);
    g_value_set_uint (&value, number);
    return store_and_unset (&value);
  }
  bool store (Fraction fraction) noexcept
  {
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_FRACTION);
    if (!g_value_set_fraction (&value, fraction.num, fraction.denom)) {
      g_value_unset (&value);
      return false;
    }
    return store_and_unset (&value);
  }
  bool store (UnsignedPair pair) noexcept
  {
    GValue value = G_VALUE_INIT;
    g_value_init (&value, G_TYPE_UNSIGNED_PAIR);
    g_value_set_unsigned_pair (&value, pair.a, pair.b);
    return store_and_unset (&value);
  }
  /* Any GValue, a type of one's own among them; the table keeps a copy. */
  bool store (const GValue &value) noexcept
  {
    return url_option_parser_store_value (context_, option_name_, &value) != FALSE;
  }

  /* Refuses the option with the library's error `code` and `message`;
   * returns false, for `return call.refuse (...);`. */
  bool refuse (UrlOptionParserError code, std::string_view message) noexcept
  {
    g_set_error (error_, URL_OPTION_PARSER_ERROR, code, "%.*s", static_cast<int> (message.size ()),
                 message.data ());
    return false;
  }

  [[nodiscard]] UrlOptionParserContext *context () const noexcept { return context_; }
  /* The return location of the C call, for g_set_error() with a format. */
  [[nodiscard]] GError **error () const noexcept { return error_; }

private:
  bool store_and_unset (GValue *value) noexcept
  {
    bool stored = url_option_parser_store_value (context_, option_name_, value) != FALSE;
    g_value_unset (value);
    return stored;
  }

  UrlOptionParserContext *context_;
  const char *option_name_;
  GError **error_;
};

/* A parser of one's own: any callable, captures included, that takes a
 * ParserCall& and returns true when it stored the value. */
template <typename F>
concept OptionParser = std::is_invocable_r_v<bool, std::decay_t<F> &, ParserCall &>;

/* A media type list: any range of what converts to std::string_view. */
template <typename R>
concept MediaTypeRange = requires (const R &range) {
  { *std::begin (range) } -> std::convertible_to<std::string_view>;
  std::end (range);
};

/* A context of the C interface: owns one reference. Move-only; a context
 * moved from holds none, and its calls fail with a critical. */
class Context {
public:
  /* A new context, as url_option_parser_context_new() makes it. */
  Context () noexcept : context_ (url_option_parser_context_new ()) {}
  /* Takes over a reference to `context`. */
  explicit Context (UrlOptionParserContext *context) noexcept : context_ (context) {}
  Context (Context &&other) noexcept : context_ (std::exchange (other.context_, nullptr)) {}
  Context &operator= (Context &&other) noexcept
  {
    std::swap (context_, other.context_);
    return *this;
  }
  Context (const Context &) = delete;
  Context &operator= (const Context &) = delete;
  ~Context ()
  {
    if (context_)
      g_object_unref (context_);
  }

  [[nodiscard]] UrlOptionParserContext *get () const noexcept { return context_; }
  /* Hands the reference to the caller, as g_steal_pointer() does. */
  [[nodiscard]] UrlOptionParserContext *release () noexcept { return std::exchange (context_, nullptr); }

  /* The media types of url_option_parser_set_supported_video_media_types():
   * `media_types` is any container of strings, or a braced list. The C call
   * keeps copies; the list of pointers and names that it reads is built on
   * the stack up to NAME_BUFFER_SIZE bytes, with one g_malloc() beyond. */
  template <MediaTypeRange R>
  [[nodiscard]] Result<void> set_video_media_types (std::string_view default_media_type,
                                                    const R &media_types) noexcept
  {
    return set_media_types (url_option_parser_set_supported_video_media_types, default_media_type,
                            media_types);
  }
  [[nodiscard]] Result<void> set_video_media_types (std::string_view default_media_type,
                                                    std::initializer_list<std::string_view> media_types) noexcept
  {
    return set_media_types (url_option_parser_set_supported_video_media_types, default_media_type,
                            media_types);
  }
  template <MediaTypeRange R>
  [[nodiscard]] Result<void> set_audio_media_types (std::string_view default_media_type,
                                                    const R &media_types) noexcept
  {
    return set_media_types (url_option_parser_set_supported_audio_media_types, default_media_type,
                            media_types);
  }
  [[nodiscard]] Result<void> set_audio_media_types (std::string_view default_media_type,
                                                    std::initializer_list<std::string_view> media_types) noexcept
  {
    return set_media_types (url_option_parser_set_supported_audio_media_types, default_media_type,
                            media_types);
  }

  /* Stream profiles from a map or any range of (name, option string)
   * pairs. The context keeps a table of copies (one allocation per string,
   * as it must); a name given twice keeps its last option string. */
  template <typename R>
    requires requires (const R &range) {
      { std::get<0> (*std::begin (range)) } -> std::convertible_to<std::string_view>;
      { std::get<1> (*std::begin (range)) } -> std::convertible_to<std::string_view>;
    }
  [[nodiscard]] bool set_stream_profiles (const R &profiles) noexcept
  {
    GHashTable *table = g_hash_table_new_full (g_str_hash, g_str_equal, g_free, g_free);
    for (const auto &profile : profiles) {
      std::string_view name = std::get<0> (profile), options = std::get<1> (profile);
      g_hash_table_replace (table, g_strndup (name.data (), name.size ()),
                            g_strndup (options.data (), options.size ()));
    }
    bool installed = url_option_parser_set_stream_profiles (context_, table) != FALSE;
    g_hash_table_unref (table);
    return installed;
  }
  /* Shares `profiles`, as url_option_parser_set_stream_profiles() does:
   * one read-only table may serve contexts in several threads. */
  [[nodiscard]] bool set_stream_profiles (GHashTable *profiles) noexcept
  {
    return url_option_parser_set_stream_profiles (context_, profiles) != FALSE;
  }

  /* Registers `parser` for `option_name` among the generic options, which
   * serve every media type, or, in the second form, among the options of
   * `media_type`. The context owns a copy of the callable (moved in from
   * an rvalue) until GLib calls the destroy function: when the option is
   * registered again or the context is finalised. A callable with no
   * state is not stored at all. `summary` is as for
   * url_option_parser_add_option_with_data(): std::nullopt keeps the
   * option's summary, "" leaves it without one.
   *
   * The call is noexcept when making the context's copy is: an exception
   * of the callable's copy (a std::string captured by value and copied
   * from an lvalue) leaves it with nothing registered; running out of
   * memory for the copy ends the program, as g_malloc() does. The callable runs
   * inside a C call of the library, which no exception can cross: one that
   * escapes it ends the program (std::terminate()). */
  template <OptionParser F>
  [[nodiscard]] bool add_option (std::string_view option_name, F &&parser,
                                 std::optional<std::string_view> summary = std::nullopt) noexcept (
      std::is_nothrow_constructible_v<std::decay_t<F>, F>)
  {
    return register_parser (nullptr, option_name, std::forward<F> (parser), summary);
  }
  template <OptionParser F>
  [[nodiscard]] bool add_option (std::string_view media_type, std::string_view option_name, F &&parser,
                                 std::optional<std::string_view> summary = std::nullopt) noexcept (
      std::is_nothrow_constructible_v<std::decay_t<F>, F>)
  {
    detail::TerminatedText type (media_type);
    return register_parser (type.c_str (), option_name, std::forward<F> (parser), summary);
  }

  /* Parses `options` as url_option_parser_parse() does. A const char * is
   * passed on as it is; a std::string_view is copied to end it with a NUL
   * (see the top). */
  [[nodiscard]] Result<Values> parse (const char *options) noexcept
  {
    GHashTable *table = nullptr;
    GError *error = nullptr;
    if (!url_option_parser_parse (context_, options, &table, &error))
      return Error::from_failure (error);
    return Values (table);
  }
  [[nodiscard]] Result<Values> parse (std::string_view options) noexcept
  {
    detail::TerminatedText text (options);
    return parse (text.c_str ());
  }

  /* The video or audio media type of the last successful parse, named by
   * the request or defaulted; std::nullopt for a set not configured. */
  [[nodiscard]] std::optional<std::string_view> chosen_video_media_type () const noexcept
  {
    return optional_text (url_option_parser_get_chosen_video_media_type (context_));
  }
  [[nodiscard]] std::optional<std::string_view> chosen_audio_media_type () const noexcept
  {
    return optional_text (url_option_parser_get_chosen_audio_media_type (context_));
  }

private:
  using SetMediaTypes = gboolean (*) (UrlOptionParserContext *, const gchar *, const gchar **, GError **);

  static std::optional<std::string_view> optional_text (const char *text) noexcept
  {
    return text ? std::optional<std::string_view> (text) : std::nullopt;
  }

  // One block: the NULL-terminated pointer array, then the default name
  // and the names, each ended by a NUL.
  template <typename R>
  Result<void> set_media_types (SetMediaTypes set, std::string_view default_media_type,
                                const R &media_types) noexcept
  {
    std::size_t n = 0, text_size = default_media_type.size () + 1;
    for (const auto &media_type : media_types) {
      text_size += std::string_view (media_type).size () + 1;
      n++;
    }
    std::size_t size = (n + 1) * sizeof (const char *) + text_size;
    alignas (const char *) char buffer[detail::NAME_BUFFER_SIZE];
    char *block = size <= sizeof buffer ? buffer : static_cast<char *> (g_malloc (size));
    auto **names = reinterpret_cast<const char **> (block);
    char *text = block + (n + 1) * sizeof (const char *);
    auto copy = [&text] (std::string_view name) {
      char *start = text;
      std::memcpy (text, name.data (), name.size ());
      text += name.size ();
      *text++ = '\0';
      return start;
    };
    const char *default_name = copy (default_media_type);
    std::size_t i = 0;
    for (const auto &media_type : media_types)
      names[i++] = copy (media_type);
    names[n] = nullptr;
    GError *error = nullptr;
    bool configured = set (context_, default_name, names, &error) != FALSE;
    if (block != buffer)
      g_free (block);
    if (!configured)
      return Error::from_failure (error);
    return {};
  }

  template <typename Stored>
  static gboolean call_parser (UrlOptionParserContext *context, const gchar *option_name, gpointer data,
                               GError **error) noexcept
  {
    ParserCall call (context, option_name, error);
    if constexpr (std::is_empty_v<Stored> && std::is_default_constructible_v<Stored>) {
      Stored parser;
      return std::invoke (parser, call) ? TRUE : FALSE;
    } else {
      return std::invoke (*static_cast<Stored *> (data), call) ? TRUE : FALSE;
    }
  }

  template <typename Stored>
  static void destroy_parser (gpointer data) noexcept
  {
    delete static_cast<Stored *> (data);
  }

  template <typename F>
  bool register_parser (const char *media_type, std::string_view option_name, F &&parser,
                        std::optional<std::string_view> summary) noexcept (
      std::is_nothrow_constructible_v<std::decay_t<F>, F>)
  {
    using Stored = std::decay_t<F>;
    detail::TerminatedText name (option_name);
    std::optional<detail::TerminatedText> summary_text;
    if (summary)
      summary_text.emplace (*summary);
    const char *summary_c = summary_text ? summary_text->c_str () : nullptr;
    if constexpr (std::is_empty_v<Stored> && std::is_default_constructible_v<Stored>) {
      return url_option_parser_add_option_with_data (context_, media_type, name.c_str (), summary_c,
                                                     &call_parser<Stored>, nullptr, nullptr) != FALSE;
    } else {
      auto *stored = new Stored (std::forward<F> (parser));
      return url_option_parser_add_option_with_data (context_, media_type, name.c_str (), summary_c,
                                                     &call_parser<Stored>, stored, &destroy_parser<Stored>) !=
             FALSE;
    }
  }

  UrlOptionParserContext *context_;
};

} // namespace url_option_parser

#endif /* URL_OPTION_PARSER_HPP */
