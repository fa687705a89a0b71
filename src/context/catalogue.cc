// The built-in catalogue: the options that requests for the jpeg, g711,
// h264 and h265 media types may carry, and the parser of each. Every
// context reads these lists in place until it registers an option of its
// own for a media type.
#include "context/option-table.h"

#include <algorithm>
#include <string_view>

namespace uop {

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

template <std::size_t N>
constexpr MediaTypeEntry
media_type_entry (const gchar *media_type, const UrlOptionEntry (&options)[N])
{
  return { media_type, options, N - 1 };
}

constexpr MediaTypeEntry CATALOGUE[] = {
  media_type_entry ("jpeg", JPEG_OPTIONS),
  media_type_entry ("g711", G711_OPTIONS),
  media_type_entry ("h264", H264_OPTIONS),
  media_type_entry ("h265", H265_OPTIONS),
};

// In strictly ascending byte order, as strcmp compares: sorted for the
// binary search of a lookup, and no option named twice.
constexpr bool
names_ascending (const MediaTypeEntry &entry)
{
  if (entry.option_entries[entry.n_options].option_name)
    return false;
  for (std::size_t i = 1; i < entry.n_options; i++)
    if (std::string_view (entry.option_entries[i - 1].option_name) >=
        std::string_view (entry.option_entries[i].option_name))
      return false;
  return true;
}

static_assert (std::all_of (std::begin (CATALOGUE), std::end (CATALOGUE), names_ascending),
               "every catalogue option list must be sorted by name, each name once");

} // namespace

std::span<const MediaTypeEntry>
builtin_catalogue ()
{
  return CATALOGUE;
}

} // namespace uop
