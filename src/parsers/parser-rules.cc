#include "parsers/parser-rules.h"

#ifdef HAVE_DLADDR1
#include <dlfcn.h>
#include <link.h>
#endif

namespace uop {

namespace {

// Whether `parser` is where a program sees the exported function `name`,
// when that is not the library's own code: a program built
// without -fPIE takes the address of a library function as an entry of
// its own procedure linkage table, which jumps to the library's function,
// and the dynamic linker gives every object that entry as the function's
// address. Nothing the registration is handed tells that entry from a
// function that the program, or another library, defines under the same
// name, which dlsym() finds at that address too: only the program's
// symbol does, undefined for the entry, defined for a function of its
// own. dladdr1() reads that symbol; a C library without it (not glibc)
// leaves such a registration named "caller", as a parser of the
// program's own is.
bool
is_exported_entry (const char *name, UrlOptionParserFunc parser)
{
#ifdef HAVE_DLADDR1
  void *address = dlsym (RTLD_DEFAULT, name);
  if (!address || address != reinterpret_cast<void *> (parser))
    return false;
  Dl_info info;
  void *symbol = nullptr;
  return dladdr1 (address, &info, &symbol, RTLD_DL_SYMENT) != 0 && symbol &&
         static_cast<const ElfW (Sym) *> (symbol)->st_shndx == SHN_UNDEF;
#else
  (void) name;
  (void) parser;
  return false;
#endif
}

} // namespace

const ParserRule *
find_parser_rule (UrlOptionParserFunc parser)
{
  // The library is linked with -Bsymbolic-functions, so the rows hold the
  // library's own functions, which is what its catalogue registers.
  for (const ParserRule *rule : PARSER_RULES)
    if (rule->parser == parser)
      return rule;
  // Either name of the parser: the program may have taken the address of
  // url_option_parser_parse_uint() as well as of parse_uint().
  for (const ParserRule *rule : PARSER_RULES) {
    gchar prefixed[64];
    g_snprintf (prefixed, sizeof prefixed, "url_option_parser_%s", rule->parser_name);
    if (is_exported_entry (rule->parser_name, parser) || is_exported_entry (prefixed, parser))
      return rule;
  }
  return nullptr;
}

} // namespace uop
