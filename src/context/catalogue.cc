// The built-in catalogue: the options that requests for the jpeg, g711,
// h264 and h265 media types may carry, and the parser of each. Every
// context reads these lists in place until it registers an option of its
// own for a media type.
#include "context-private.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Each list is sorted by option name, so that lookups can bisect it.
constexpr UrlOptionEntry JPEG_OPTIONS[] = {
  { "camera", parse_uint },
  { "color", parse_bool },
  { "compression", parse_compression },
  { "croppos", parse_croppos },
  { "cropsize", parse_cropsize },
  { "duration", parse_uint },
  { "fps", parse_framerate },
  { "mirror", parse_bool },
  { "nbrofframes", parse_uint },
  { "overlays", parse_overlays },
  { "overview", parse_bool },
  { "palette", parse_string },
  { "resolution", parse_resolution },
  { "rotation", parse_rotation },
  { "squarepixel", parse_bool },
  { "videocodec", parse_string },
  { nullptr, nullptr },
};

constexpr UrlOptionEntry G711_OPTIONS[] = {
  { "audiocodec", parse_string },
  { nullptr, nullptr },
};

constexpr UrlOptionEntry H264_OPTIONS[] = {
  { "fps", parse_framerate },
  { "h264profile", parse_h264profile },
  { "resolution", parse_resolution },
  { "videocodec", parse_string },
  { "videoframeskipmode", parse_videoframeskipmode },
  { "videozfpsmode", parse_fixed_dynamic },
  { "videozgopmode", parse_fixed_dynamic },
  { "videozmaxgoplength", parse_videozmaxgoplength },
  { "videozstrength", parse_videozstrength },
  { nullptr, nullptr },
};

// The same nine options as h264, in a list of its own.
constexpr UrlOptionEntry H265_OPTIONS[] = {
  { "fps", parse_framerate },
  { "h264profile", parse_h264profile },
  { "resolution", parse_resolution },
  { "videocodec", parse_string },
  { "videoframeskipmode", parse_videoframeskipmode },
  { "videozfpsmode", parse_fixed_dynamic },
  { "videozgopmode", parse_fixed_dynamic },
  { "videozmaxgoplength", parse_videozmaxgoplength },
  { "videozstrength", parse_videozstrength },
  { nullptr, nullptr },
};

constexpr MediaTypeEntry CATALOGUE[] = {
  { "jpeg", JPEG_OPTIONS },
  { "g711", G711_OPTIONS },
  { "h264", H264_OPTIONS },
  { "h265", H265_OPTIONS },
};

constexpr std::size_t
count_options (const UrlOptionEntry *entries)
{
  std::size_t n = 0;
  while (entries[n].option_name)
    n++;
  return n;
}

constexpr bool
sorted_by_name (const UrlOptionEntry *entries)
{
  for (std::size_t i = 1; i < count_options (entries); i++)
    if (!(std::string_view (entries[i - 1].option_name) < std::string_view (entries[i].option_name)))
      return false;
  return true;
}

static_assert (std::all_of (std::begin (CATALOGUE), std::end (CATALOGUE),
                            [] (const MediaTypeEntry &e) { return sorted_by_name (e.option_entries); }),
               "catalogue option lists must be sorted by name, without duplicates");

} // namespace

std::span<const MediaTypeEntry>
builtin_catalogue ()
{
  return CATALOGUE;
}

const MediaTypeEntry *
find_catalogue_entry (const gchar *media_type)
{
  for (const MediaTypeEntry &entry : CATALOGUE)
    if (strcmp (entry.media_type, media_type) == 0)
      return &entry;
  return nullptr;
}

UrlOptionParserFunc
OptionTable::find (const gchar *option_name) const
{
  if (own)
    return reinterpret_cast<UrlOptionParserFunc> (g_hash_table_lookup (own, option_name));
  if (!builtin)
    return nullptr;
  const UrlOptionEntry *first = builtin->option_entries;
  const UrlOptionEntry *last = first + count_options (first);
  const UrlOptionEntry *found = std::lower_bound (
      first, last, option_name,
      [] (const UrlOptionEntry &e, const gchar *name) { return strcmp (e.option_name, name) < 0; });
  return found != last && strcmp (found->option_name, option_name) == 0 ? found->func : nullptr;
}

guint
OptionTable::size () const
{
  if (own)
    return g_hash_table_size (own);
  return builtin ? guint (count_options (builtin->option_entries)) : 0;
}

OptionTable
find_option_table (const UrlOptionParserContextPrivate *priv, const gchar *media_type)
{
  OptionTable table;
  if (priv->media_type_options)
    table.own = static_cast<GHashTable *> (g_hash_table_lookup (priv->media_type_options, media_type));
  if (!table.own)
    table.builtin = find_catalogue_entry (media_type);
  return table;
}
