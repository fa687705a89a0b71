// Ownership of GLib allocations in the library's C++ code and its tests:
// one deleter per GLib type, declared once. Hand ownership back to C with
// release().
#pragma once

#include "url-option-parser.h"

#include <memory>

namespace uop {

template <typename T> struct GPtrDeleter;

template <> struct GPtrDeleter<gchar> {
  void operator() (gchar *p) const noexcept { g_free (p); }
};
template <> struct GPtrDeleter<GError> {
  void operator() (GError *p) const noexcept { g_error_free (p); }
};
template <> struct GPtrDeleter<GHashTable> {
  void operator() (GHashTable *p) const noexcept { g_hash_table_unref (p); }
};
template <> struct GPtrDeleter<gchar *> {
  void operator() (gchar **p) const noexcept { g_strfreev (p); }
};
template <> struct GPtrDeleter<GVariant> {
  void operator() (GVariant *p) const noexcept { g_variant_unref (p); }
};
template <> struct GPtrDeleter<UrlOptionParserContext> {
  void operator() (UrlOptionParserContext *p) const noexcept { g_object_unref (p); }
};

template <typename T> using GUniquePtr = std::unique_ptr<T, GPtrDeleter<T>>;

} // namespace uop
