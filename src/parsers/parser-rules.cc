#include "parsers/parser-rules.h"

namespace uop {

const ParserRule *
find_parser_rule (UrlOptionParserFunc parser)
{
  for (const ParserRule *rule : PARSER_RULES)
    if (rule->parser == parser)
      return rule;
  return nullptr;
}

} // namespace uop
