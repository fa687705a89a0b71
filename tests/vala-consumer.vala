// Compiled against the .vapi that vapigen makes from the introspection
// data, and run: the context's methods, the parse into the table of
// GValues and the one that returns a{sv}. (Vala calls the C functions by
// their own names, so both parses keep theirs.)
int main () {
    var context = new UrlOptionParser.Context ();
    try {
        context.set_supported_video_media_types ("h264", { "jpeg", "h264", "h265" });
        HashTable<string, Value?> table;
        context.parse ("videocodec=jpeg&compression=30", out table);
        if (table.lookup ("compression").get_uint () != 30) {
            stderr.printf ("compression is not 30\n");
            return 1;
        }
        var values = context.parse_values ("videocodec=jpeg&fps=30000/1001&cropsize=640x480");
        int32 num, denom;
        values.lookup_value ("fps", new VariantType ("(ii)")).get ("(ii)", out num, out denom);
        if (num != 30000 || denom != 1001) {
            stderr.printf ("fps is %d/%d\n", num, denom);
            return 1;
        }
        context.parse_values ("fps=abc");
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
