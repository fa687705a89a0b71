#!/usr/bin/python3
"""The library through its introspection data, as a Python program uses it.

Run by meson with GI_TYPELIB_PATH and LD_LIBRARY_PATH pointing at the build
and G_DEBUG=fatal-criticals, so that a critical warning fails the test.
"""
import gc
import unittest
import weakref

import gi

gi.require_version("UrlOptionParser", "0")
from gi.repository import GLib, GObject, UrlOptionParser  # noqa: E402


def camera_context():
    context = UrlOptionParser.Context.new()
    # Lists built here are temporaries: the binding frees its copies of the
    # strings right after the call.
    assert context.set_supported_video_media_types("h264", ["jpeg", "h264", "h265"])
    assert context.set_supported_audio_media_types("g711", ["g711"])
    return context


class Bindings(unittest.TestCase):
    def test_guide_example(self):
        context = camera_context()
        values = context.parse("videocodec=jpeg&fps=30000/1001&cropsize=640x480")
        self.assertIsInstance(values, GLib.Variant)
        self.assertEqual(values.get_type_string(), "a{sv}")
        self.assertEqual(values.unpack(),
                         {"videocodec": "jpeg", "fps": (30000, 1001), "cropsize": (640, 480)})

    def test_every_kind_of_value_the_catalogue_stores(self):
        context = camera_context()
        values = context.parse("videocodec=jpeg&resolution=800x600&fps=25&compression=50"
                               "&mirror=1&color=0&croppos=10,20&cropsize=400x300&camera=4294967295")
        types = {name: values.lookup_value(name, None).get_type_string()
                 for name in values.unpack()}
        self.assertEqual(types, {"videocodec": "s", "resolution": "s", "fps": "(ii)",
                                 "compression": "u", "mirror": "b", "color": "b",
                                 "croppos": "(uu)", "cropsize": "(uu)", "camera": "u"})
        self.assertEqual(values.unpack()["camera"], 4294967295)
        self.assertIs(values.unpack()["mirror"], True)
        self.assertEqual(values.unpack()["croppos"], (10, 20))

    def test_list_options(self):
        entries = camera_context().list_options().unpack()
        listed = [(entry["media_type"], entry["option"]) for entry in entries]
        self.assertEqual(listed, sorted(listed))
        compression = next(entry for entry in entries if entry["option"] == "compression")
        self.assertEqual(compression, {"option": "compression", "media_type": "jpeg",
                                       "summary": "JPEG compression, from 0 (least) to 100 (most)",
                                       "parser": "parse_compression", "type": "guint",
                                       "accepted": "0 to 100", "minimum": 0, "maximum": 100})
        videocodec = next(entry for entry in entries if entry["option"] == "videocodec")
        self.assertEqual(videocodec["values"], ["h264", "h265", "jpeg"])

    def test_raw_values_are_a_dict_of_strings(self):
        context = camera_context()
        context.parse("videocodec=h264&palette=iron+bow&fps=25")
        self.assertEqual(context.get_raw_values(),
                         {"videocodec": "h264", "palette": "iron bow", "fps": "25"})

    def test_refused_request_raises_the_library_error(self):
        context = camera_context()
        with self.assertRaises(GLib.Error) as raised:
            context.parse("compression=500&videocodec=jpeg")
        error = raised.exception
        self.assertEqual(error.domain, "g-url-option-parser-error-quark")
        self.assertEqual(error.code, UrlOptionParser.Error.INVALID_VALUE)
        self.assertEqual(error.message, "value out of range for option compression: 500")

        with self.assertRaises(GLib.Error) as raised:
            context.parse("videocodec=h263")
        self.assertEqual(raised.exception.code, UrlOptionParser.Error.MEDIA_TYPE)

    def test_temporary_media_type_names_stay_valid(self):
        context = UrlOptionParser.Context.new()
        names = ["".join(reversed(name)) for name in ("gepj", "462h", "562h")]
        self.assertTrue(context.set_supported_video_media_types("".join(["h", "264"]), names))
        del names
        # Allocations after the call reuse what the binding freed.
        garbage = ["x" * 4 for _ in range(1000)]
        self.assertEqual(context.parse("videocodec=h265&fps=50").unpack(), {"videocodec": "h265", "fps": (50, 1)})
        self.assertEqual(context.parse("videocodec=jpeg").unpack()["videocodec"], "jpeg")
        del garbage

    def test_stream_profiles_expand(self):
        context = camera_context()
        # The variant and its strings are the binding's, released right after
        # the call: the context keeps copies.
        profiles = {"".join(["h", "d"]): "resolution=1920x1080&fps=30",
                    "night": "resolution=640x480&fps=5&compression=80"}
        self.assertTrue(context.set_stream_profiles(GLib.Variant("a{ss}", profiles)))
        del profiles
        garbage = ["y" * 4 for _ in range(1000)]
        self.assertEqual(context.parse("videocodec=h264&streamprofile=hd").unpack(),
                         {"videocodec": "h264", "resolution": "1920x1080", "fps": (30, 1)})
        del garbage
        # A later option of the request replaces the profile's.
        self.assertEqual(context.parse("streamprofile=night&fps=10").unpack()["fps"],
                         (10, 1))

        # A new set of profiles replaces the installed one as a whole.
        context = camera_context()
        context.set_stream_profiles(GLib.Variant("a{ss}", {"hd": "fps=25"}))
        context.set_stream_profiles(GLib.Variant("a{ss}", {"sd": "fps=12"}))
        self.assertEqual(context.parse("videocodec=jpeg&streamprofile=hd").unpack(), {"videocodec": "jpeg"})
        self.assertEqual(context.parse("streamprofile=sd").unpack()["fps"], (12, 1))

    def test_calls_that_bindings_cannot_use_are_left_out(self):
        for name in ("add_option", "get_parsed_values", "set_stream_profiles_from_variant",
                     "parse_values"):
            self.assertFalse(hasattr(UrlOptionParser.Context, name), name)

    def test_default_media_type_outside_the_list(self):
        context = UrlOptionParser.Context.new()
        with self.assertRaises(GLib.Error) as raised:
            context.set_supported_video_media_types("mjpeg", ["jpeg"])
        self.assertEqual(raised.exception.message, "default media type mjpeg is not part of media types")


class Lens:
    """The state of a parser: the highest zoom of this camera's lens."""

    def __init__(self, limit):
        self.limit = limit


def zoom_parser(lens):
    """A parser that refuses a zoom above the limit its closure holds."""
    def parse_zoom(context, option_name):
        raw = context.get_raw_value(option_name)
        if not raw.isdigit() or not 1 <= int(raw) <= lens.limit:
            raise GLib.Error.new_literal(UrlOptionParser.error_quark(),
                                         f"zoom out of range for option {option_name}: {raw}",
                                         UrlOptionParser.Error.INVALID_VALUE)
        return context.store_value(option_name, GObject.Value(GObject.TYPE_UINT, int(raw)))
    return parse_zoom


class ParsersWithState(unittest.TestCase):
    def test_zoom_parser_holds_its_limit(self):
        context = camera_context()
        self.assertTrue(context.add_option_with_data(None, "zoom", "Optical zoom", zoom_parser(Lens(4))))
        self.assertEqual(context.parse("zoom=4&fps=25").unpack(), {"zoom": 4, "fps": (25, 1)})
        self.assertEqual(context.parse("zoom=4").lookup_value("zoom", None).get_type_string(), "u")
        zoom = next(entry for entry in context.list_options().unpack() if entry["option"] == "zoom")
        self.assertEqual(zoom, {"option": "zoom", "media_type": "", "summary": "Optical zoom",
                                "parser": "caller"})

        for request, message in (("zoom=5", "zoom out of range for option zoom: 5"),
                                 ("zoom=wide", "zoom out of range for option zoom: wide")):
            context = camera_context()
            context.add_option_with_data("h264", "zoom", None, zoom_parser(Lens(4)))
            with self.assertRaises(GLib.Error) as raised:
                context.parse(request)
            self.assertEqual(raised.exception.domain, "g-url-option-parser-error-quark")
            self.assertEqual(raised.exception.code, UrlOptionParser.Error.INVALID_VALUE)
            self.assertEqual(raised.exception.message, message)

        # Two contexts, two lenses.
        wide, close = camera_context(), camera_context()
        wide.add_option_with_data(None, "zoom", None, zoom_parser(Lens(2)))
        close.add_option_with_data(None, "zoom", None, zoom_parser(Lens(10)))
        self.assertEqual(close.parse("zoom=9").unpack(), {"zoom": 9})
        with self.assertRaises(GLib.Error):
            wide.parse("zoom=9")

    def test_refusal_by_returning_false(self):
        context = camera_context()
        context.add_option_with_data(None, "zoom", None, lambda context, option_name: False)
        with self.assertRaises(GLib.Error) as raised:
            context.parse("zoom=1")
        self.assertEqual(raised.exception.code, UrlOptionParser.Error.INVALID_VALUE)
        self.assertEqual(raised.exception.message, "value refused for option zoom")

    def test_closure_lives_until_its_registration_ends(self):
        for end in ("replaced", "context released"):
            with self.subTest(end):
                context = camera_context()
                lens = Lens(4)
                kept = weakref.ref(lens)
                context.add_option_with_data(None, "zoom", None, zoom_parser(lens))
                del lens
                gc.collect()
                self.assertEqual(context.parse("zoom=3").unpack(), {"zoom": 3})
                self.assertIsNotNone(kept())
                if end == "replaced":
                    context.add_option_with_data(None, "zoom", None, zoom_parser(Lens(8)))
                    gc.collect()
                    self.assertIsNone(kept())
                    self.assertEqual(context.parse("zoom=7").unpack(), {"zoom": 7})
                else:
                    del context
                    gc.collect()
                    self.assertIsNone(kept())

    def test_chosen_media_types(self):
        context = camera_context()
        self.assertIsNone(context.get_chosen_video_media_type())
        context.parse("fps=25")
        self.assertEqual((context.get_chosen_video_media_type(), context.get_chosen_audio_media_type()),
                         ("h264", "g711"))
        context.parse("videocodec=jpeg")
        self.assertEqual(context.get_chosen_video_media_type(), "jpeg")
        with self.assertRaises(GLib.Error):
            context.parse("videocodec=h263")
        self.assertIsNone(context.get_chosen_video_media_type())
        self.assertIsNone(context.get_chosen_audio_media_type())

        video_only = UrlOptionParser.Context.new()
        video_only.set_supported_video_media_types("h264", ["h264"])
        video_only.parse("fps=25")
        self.assertEqual(video_only.get_chosen_video_media_type(), "h264")
        self.assertIsNone(video_only.get_chosen_audio_media_type())


if __name__ == "__main__":
    unittest.main(verbosity=2)
