// Compiled against the .vapi that vapigen makes from the introspection
// data and src/UrlOptionParser-0.metadata, and run: Vala sees the calls
// under the names that Python and GJS use, parse giving an a{sv} variant
// and set_stream_profiles taking an a{ss} one.
int main () {
    var context = new UrlOptionParser.Context ();
    try {
        context.set_supported_video_media_types ("h264", { "jpeg", "h264", "h265" });
        var values = context.parse ("videocodec=jpeg&fps=30000/1001&cropsize=640x480");
        int32 num, denom;
        values.lookup_value ("fps", new VariantType ("(ii)")).get ("(ii)", out num, out denom);
        if (num != 30000 || denom != 1001) {
            stderr.printf ("fps is %d/%d\n", num, denom);
            return 1;
        }

        var profiles = new VariantBuilder (new VariantType ("a{ss}"));
        profiles.add ("{ss}", "hd", "resolution=1920x1080&fps=25");
        context.set_stream_profiles (profiles.end ());
        values = context.parse ("videocodec=h264&streamprofile=hd");
        values.lookup_value ("fps", new VariantType ("(ii)")).get ("(ii)", out num, out denom);
        if (num != 25 || denom != 1 ||
            values.lookup_value ("resolution", VariantType.STRING)?.get_string () != "1920x1080") {
            stderr.printf ("profile not expanded: %s\n", values.print (true));
            return 1;
        }

        context.parse ("fps=abc");
        stderr.printf ("a refused request did not throw\n");
        return 1;
    } catch (Error error) {
        if (error.message != "non-integer value for numerator in option fps: abc") {
            stderr.printf ("unexpected error: %s\n", error.message);
            return 1;
        }
    }
    return 0;
}
