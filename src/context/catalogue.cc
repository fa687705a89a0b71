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

constexpr MediaTypeEntry CATALOGUE[] = {
  { "jpeg", JPEG_OPTIONS },
  { "g711", G711_OPTIONS },
  { "h264", H264_OPTIONS },
  { "h265", H265_OPTIONS },
};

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

} // namespace uop
