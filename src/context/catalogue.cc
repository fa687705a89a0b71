// The built-in catalogue: the options that requests for the jpeg, g711,
// h264 and h265 media types may carry, the parser of each and a summary of
// what it asks of the stream, for people. Every context reads these lists
// in place until it registers an option of its own for a media type.
#include "context/option-table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace uop {

namespace {

constexpr UrlOptionEntry JPEG_OPTIONS[] = {
  { "camera", parse_uint,
    "Which of the device's cameras to stream" },
  { "color", parse_bool,
    "Color (1) or black and white (0) pictures" },
  { "compression", parse_compression,
    "JPEG compression, from 0 (least) to 100 (most)" },
  { "croppos", parse_croppos,
    "Top left corner of the cropped area, in pixels" },
  { "cropsize", parse_cropsize,
    "Width and height of the cropped area, in pixels" },
  { "duration", parse_uint,
    "How long to stream, in seconds" },
  { "fps", parse_framerate,
    "Frames per second" },
  { "mirror", parse_bool,
    "Mirror the picture, left to right" },
  { "nbrofframes", parse_uint,
    "Number of frames to send before the stream ends" },
  { "overlays", parse_overlays,
    "Which overlays to draw on the picture" },
  { "overview", parse_bool,
    "The whole view in place of the cropped area" },
  { "palette", parse_string,
    "Color palette of the picture, by name" },
  { "resolution", parse_resolution,
    "Picture width and height, or a named format" },
  { "rotation", parse_rotation,
    "Rotate the picture clockwise, in degrees" },
  { "squarepixel", parse_bool,
    "Resample the picture to square pixels" },
  { "videocodec", parse_string,
    "Video media type: the codec of the stream's pictures" },
  { nullptr, nullptr, nullptr },
};

constexpr UrlOptionEntry G711_OPTIONS[] = {
  { "audiocodec", parse_string,
    "Audio media type: the codec of the stream's sound" },
  { nullptr, nullptr, nullptr },
};

// h264 and h265 take the same nine options, with the same summaries: one
// list serves both.
constexpr UrlOptionEntry ENCODED_VIDEO_OPTIONS[] = {
  { "fps", parse_framerate,
    "Frames per second" },
  { "h264profile", parse_h264profile,
    "Encoder profile: the features a decoder needs" },
  { "resolution", parse_resolution,
    "Picture width and height, or a named format" },
  { "videocodec", parse_string,
    "Video media type: the codec of the stream's pictures" },
  { "videoframeskipmode", parse_videoframeskipmode,
    "What replaces a frame the encoder had no time for" },
  { "videozfpsmode", parse_fixed_dynamic,
    "Fixed frame rate, or fewer frames in still scenes" },
  { "videozgopmode", parse_fixed_dynamic,
    "Fixed key frame distance, or longer in still scenes" },
  { "videozmaxgoplength", parse_videozmaxgoplength,
    "Longest distance between two key frames, in frames" },
  { "videozstrength", parse_videozstrength,
    "How far to lower the bit rate in still scenes" },
  { nullptr, nullptr, nullptr },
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
  media_type_entry ("h264", ENCODED_VIDEO_OPTIONS),
  media_type_entry ("h265", ENCODED_VIDEO_OPTIONS),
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

// A summary reads as a property's blurb: one line, not empty, at most 80
// characters, no full stop at its end. The catalogue's are ASCII, so that
// a byte is a character.
constexpr std::size_t MAX_SUMMARY_LENGTH = 80;

constexpr bool
is_blurb (std::string_view text)
{
  return !text.empty () && text.size () <= MAX_SUMMARY_LENGTH && text.back () != '.' &&
         std::all_of (text.begin (), text.end (), [] (char c) { return c >= ' ' && c <= '~'; });
}

constexpr bool
summaries_are_blurbs (const MediaTypeEntry &entry)
{
  return std::all_of (entry.option_entries, entry.option_entries + entry.n_options,
                      [] (const UrlOptionEntry &option) { return option.summary && is_blurb (option.summary); });
}

static_assert (std::all_of (std::begin (CATALOGUE), std::end (CATALOGUE), summaries_are_blurbs),
               "every catalogue option needs a summary of one line, at most 80 characters, "
               "without a final full stop");

// An option means the same in every media type that has it, so that a
// table for people lists it once for all of them.
constexpr bool
summaries_agree_across_media_types ()
{
  for (const MediaTypeEntry &a : CATALOGUE)
    for (const MediaTypeEntry &b : CATALOGUE)
      for (std::size_t i = 0; i < a.n_options; i++)
        for (std::size_t j = 0; j < b.n_options; j++)
          if (std::string_view (a.option_entries[i].option_name) == b.option_entries[j].option_name &&
              std::string_view (a.option_entries[i].summary) != b.option_entries[j].summary)
            return false;
  return true;
}

static_assert (summaries_agree_across_media_types (),
               "an option in several catalogue lists needs the same summary in each");

} // namespace

std::span<const MediaTypeEntry>
builtin_catalogue ()
{
  return CATALOGUE;
}

const gchar *
builtin_summary (const gchar *media_type, const gchar *option_name)
{
  for (const MediaTypeEntry &entry : CATALOGUE)
    if (strcmp (entry.media_type, media_type) == 0)
      for (std::size_t i = 0; i < entry.n_options; i++)
        if (strcmp (entry.option_entries[i].option_name, option_name) == 0)
          return entry.option_entries[i].summary;
  return nullptr;
}

} // namespace uop
