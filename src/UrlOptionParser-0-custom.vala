// The calls that UrlOptionParser-0.metadata leaves to this file: as the
// introspection data gives them, but with the C type of the media type
// list, const gchar **.
namespace UrlOptionParser {
	public class Context : GLib.Object {
		[CCode (cname = "url_option_parser_set_supported_audio_media_types")]
		public bool set_supported_audio_media_types (string default_media_type, [CCode (array_length = false, array_null_terminated = true, type = "const gchar**")] string[] media_types) throws GLib.Error;
		[CCode (cname = "url_option_parser_set_supported_video_media_types")]
		public bool set_supported_video_media_types (string default_media_type, [CCode (array_length = false, array_null_terminated = true, type = "const gchar**")] string[] media_types) throws GLib.Error;
	}
}
