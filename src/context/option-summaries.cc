/*
 * Keeps one summary per pair of media type and option name; recording a pair again replaces its
 * text.
 */
#include "context/option-summaries.h"

namespace uop {

void
OptionSummaries::record (const gchar *media_type, const gchar *option_name, const gchar *summary)
{
  summaries_[{ media_type, option_name }] = summary;
}

const gchar *
OptionSummaries::find (const gchar *media_type, const gchar *option_name) const
{
  auto found = summaries_.find ({ media_type, option_name });
  // Points into the stored text, so recording the same pair again can invalidate it.
  return found == summaries_.end () ? nullptr : found->second.c_str ();
}

} // namespace uop
