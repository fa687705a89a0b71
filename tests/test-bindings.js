// The library through its introspection data, as a GJS program uses it.
// Run by meson with GI_TYPELIB_PATH and LD_LIBRARY_PATH pointing at the
// build and G_DEBUG=fatal-criticals; a failed check ends it with status 1.
imports.gi.versions.UrlOptionParser = '0';
const { GLib, GObject, UrlOptionParser } = imports.gi;

let failures = 0;
function check(condition, what) {
    if (!condition) {
        printerr(`check failed: ${what}`);
        failures++;
    }
}

function cameraContext() {
    const context = UrlOptionParser.Context.new();
    // Arrays built here are temporaries that GJS frees after the call.
    check(context.set_supported_video_media_types('h264', ['jpeg', 'h264', 'h265']), 'video types');
    check(context.set_supported_audio_media_types('g711', ['g711']), 'audio types');
    return context;
}

const values = cameraContext().parse(
    'videocodec=jpeg&fps=30000/1001&cropsize=640x480&compression=50&mirror=1&camera=7').deepUnpack();
check(values.videocodec.deepUnpack() === 'jpeg', 'string value');
check(JSON.stringify(values.fps.deepUnpack()) === '[30000,1001]', 'fraction value');
check(JSON.stringify(values.cropsize.deepUnpack()) === '[640,480]', 'pair value');
check(values.compression.deepUnpack() === 50, 'unsigned value');
check(values.mirror.deepUnpack() === true, 'boolean value');
check(values.camera.get_type_string() === 'u', 'unsigned type');

const context = cameraContext();
context.parse('videocodec=h264&palette=iron+bow');
const raw = context.get_raw_values();
check(raw.palette === 'iron bow' && raw.videocodec === 'h264', 'raw values');

// The profiles' variant is a temporary too: the context keeps copies.
const withProfiles = cameraContext();
check(withProfiles.set_stream_profiles(new GLib.Variant('a{ss}', { hd: 'resolution=1920x1080&fps=30' })),
    'profiles installed');
const expanded = withProfiles.parse('videocodec=h264&streamprofile=hd').deepUnpack();
check(expanded.resolution?.deepUnpack() === '1920x1080', 'profile expanded: resolution');
check(JSON.stringify(expanded.fps?.deepUnpack()) === '[30,1]', 'profile expanded: fps');
check(withProfiles.set_stream_profiles_from_variant === undefined &&
      withProfiles.add_option === undefined && withProfiles.add_option_full === undefined &&
      withProfiles.get_parsed_values === undefined,
    'calls for C alone are left out');

const fps = cameraContext().list_options().deepUnpack()
    .find(entry => entry.option.deepUnpack() === 'fps' && entry.media_type.deepUnpack() === 'h264');
check(fps?.summary?.deepUnpack() === 'Frames per second', 'listed summary');

try {
    cameraContext().parse('compression=500&videocodec=jpeg');
    check(false, 'a refused request raises');
} catch (error) {
    check(error.matches(UrlOptionParser.Error, UrlOptionParser.Error.INVALID_VALUE), 'error domain and code');
    check(error.message === 'value out of range for option compression: 500', 'error message');
}

// A parser that refuses a zoom above the limit its closure holds.
function zoomParser(limit) {
    return (parseContext, optionName) => {
        const raw = parseContext.get_raw_value(optionName);
        const zoom = /^[0-9]+$/.test(raw) ? Number(raw) : 0;
        if (zoom < 1 || zoom > limit) {
            throw new GLib.Error(UrlOptionParser.error_quark(), UrlOptionParser.Error.INVALID_VALUE,
                `zoom out of range for option ${optionName}: ${raw}`);
        }
        const value = new GObject.Value();
        value.init(GObject.TYPE_UINT);
        value.set_uint(zoom);
        return parseContext.store_value(optionName, value);
    };
}

const zoomed = cameraContext();
check(zoomed.add_option_with_data(null, 'zoom', 'Optical zoom', zoomParser(4)), 'zoom registered');
const zoomedValues = zoomed.parse('zoom=4&fps=25');
check(zoomedValues.lookup_value('zoom', null)?.get_type_string() === 'u' &&
      zoomedValues.deepUnpack().zoom.deepUnpack() === 4, 'zoom stored as a guint');
check(zoomed.get_chosen_video_media_type() === 'h264' && zoomed.get_chosen_audio_media_type() === 'g711',
    'chosen media types');

for (const [request, message] of [['zoom=5', 'zoom out of range for option zoom: 5'],
    ['zoom=wide', 'zoom out of range for option zoom: wide']]) {
    const refusing = cameraContext();
    refusing.add_option_with_data('h264', 'zoom', null, zoomParser(4));
    try {
        refusing.parse(request);
        check(false, `${request} is refused`);
    } catch (error) {
        check(error.matches(UrlOptionParser.Error, UrlOptionParser.Error.INVALID_VALUE), `${request}: error code`);
        check(error.message === message, `${request}: error message`);
    }
    check(refusing.get_chosen_video_media_type() === null, `${request}: no chosen media type`);
}

const close = cameraContext();
close.add_option_with_data(null, 'zoom', null, zoomParser(10));
check(close.parse('zoom=9').deepUnpack().zoom.deepUnpack() === 9, 'another limit in another closure');

if (failures)
    imports.system.exit(1);
print('all checks passed');
