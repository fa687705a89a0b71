// The built-in catalogue: the options that requests for the jpeg, g711,
// h264 and h265 media types may carry, and the parser of each. Every
// context reads these lists in place until it registers an option of its
// own for a media type.
#include "context-private.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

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
names_unique (const UrlOptionEntry *entries)
{
  for (std::size_t i = 0; entries[i].option_name; i++)
    for (std::size_t j = 0; j < i; j++)
      if (std::string_view (entries[i].option_name) == std::string_view (entries[j].option_name))
        return false;
  return true;
}

static_assert (std::all_of (std::begin (CATALOGUE), std::end (CATALOGUE),
                            [] (const MediaTypeEntry &e) { return names_unique (e.option_entries); }),
               "no catalogue option list may name an option twice");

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
    if (entry.media_type[0] == media_type[0] && strcmp (entry.media_type, media_type) == 0)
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
  std::size_t length = strlen (option_name);
  for (const UrlOptionEntry *entry = builtin->option_entries; entry->option_name; entry++)
    if (entry->name_length == length && entry->option_name[0] == option_name[0] &&
        memcmp (entry->option_name, option_name, length) == 0)
      return entry->func;
  return nullptr;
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
