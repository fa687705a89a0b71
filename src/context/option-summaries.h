// The summaries that the caller gave its options: what each asks of the
// stream, in one line for people, as url_option_parser_list_options()
// lists it. The catalogue's own summaries are beside its rows.
#pragma once

#include <glib.h>

#include <map>
#include <string>
#include <utility>

namespace uop {

class OptionSummaries {
public:
  // Gives `option_name` in the table of `media_type` ("" for the generic
  // options, as the list names them) the caller's `summary`, in place of
  // the one it had, the catalogue's included; "" for none.
  void record (const gchar *media_type, const gchar *option_name, const gchar *summary);

  // The caller's summary of the option, "" for none; NULL when the caller
  // gave it none, and its summary, if any, is the catalogue's.
  const gchar *find (const gchar *media_type, const gchar *option_name) const;

private:
  // Ordered, so that nothing about it depends on a hash.
  std::map<std::pair<std::string, std::string>, std::string> summaries_;
};

} // namespace uop
