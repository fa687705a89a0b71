#!/usr/bin/python3
"""A client of the example RTSP server that prints what it received as one JSON object.

Usage: rtsp-client.py URL FRAMES

Plays URL over RTSP on TCP until FRAMES video frames have come out of the
parser (and 10 audio packets, when the stream has audio), then prints:
  video: the RTP encoding name, the parser's profile, the decoder's width, height and
         frame rate [num, den], the RTP SSRC, and the index of each frame
         that is a key frame (no DELTA_UNIT flag after the parser);
  audio: null, or the RTP encoding name, the decoder's rate and channels,
         and the SSRC;
  error: null, or what went wrong.
"""
import json, sys
import gi

gi.require_version("Gst", "1.0")
from gi.repository import GLib, Gst

URL, FRAMES = sys.argv[1], int(sys.argv[2])
AUDIO_PACKETS = 10

# Each chain names its depayloader, parser and decoder.
VIDEO = {
    "JPEG": "rtpjpegdepay name=depay ! jpegparse name=parse ! jpegdec name=decode",
    "H264": "rtph264depay name=depay ! h264parse name=parse ! avdec_h264 name=decode",
    "H265": "rtph265depay name=depay ! h265parse name=parse ! avdec_h265 name=decode",
}
AUDIO = {"PCMU": "rtppcmudepay name=depay ! mulawdec name=decode",
         "PCMA": "rtppcmadepay name=depay ! alawdec name=decode"}

Gst.init(None)
loop = GLib.MainLoop()
pipeline = Gst.Pipeline()
source = Gst.ElementFactory.make("rtspsrc")
source.set_property("location", URL)
source.set_property("protocols", "tcp")
pipeline.add(source)
report = {"video": None, "audio": None, "error": None}
counts = {"video": 0, "audio": 0}
all_pads = [False]


def finish_when_done():
    video, audio = report["video"], report["audio"]
    # The decoders' caps may come some frames after the parser's.
    if all_pads[0] and video and counts["video"] >= FRAMES and "width" in video and \
            (audio is None or (counts["audio"] >= AUDIO_PACKETS and "rate" in audio)):
        GLib.idle_add(loop.quit)


def count(media, on_key=None):
    def probe(pad, info):
        buffer = info.get_buffer()
        if on_key and not buffer.has_flags(Gst.BufferFlags.DELTA_UNIT):
            on_key(counts[media])
        counts[media] += 1
        finish_when_done()
        return Gst.PadProbeReturn.OK
    return probe


def caps_of(element, media, fields):
    """Fills report[media] with @fields of @element's output caps once they are set."""
    def changed(pad, _):
        caps = pad.get_current_caps()
        if caps is None:  # when the pipeline stops
            return
        structure = caps.get_structure(0)
        for field in fields:
            if field == "framerate":
                ok, num, den = structure.get_fraction("framerate")
                report[media]["framerate"] = [num, den] if ok else None
            elif structure.has_field(field):
                report[media][field] = structure.get_value(field)
    element.get_static_pad("src").connect("notify::caps", changed)


def on_pad_added(_, pad):
    rtp = pad.get_current_caps().get_structure(0)
    media, encoding = rtp.get_string("media"), rtp.get_string("encoding-name")
    chains = VIDEO if media == "video" else AUDIO
    if encoding not in chains:
        report["error"] = f"unexpected {media} encoding {encoding}"
        GLib.idle_add(loop.quit)
        return
    bin_ = Gst.parse_bin_from_description(chains[encoding] + " ! fakesink", True)
    pipeline.add(bin_)
    decoder = bin_.get_by_name("decode")
    report[media] = {"encoding": encoding, "ssrc": rtp.get_uint("ssrc")[1]}
    if media == "video":
        parser = bin_.get_by_name("parse")
        report["video"]["key_frames"] = []
        caps_of(parser, "video", ["profile"])
        caps_of(decoder, "video", ["width", "height", "framerate"])
        parser.get_static_pad("src").add_probe(
            Gst.PadProbeType.BUFFER, count("video", report["video"]["key_frames"].append))
    else:
        caps_of(decoder, "audio", ["rate", "channels"])
        bin_.get_by_name("depay").get_static_pad("src").add_probe(Gst.PadProbeType.BUFFER, count("audio"))
    bin_.sync_state_with_parent()
    pad.link(bin_.get_static_pad("sink"))


def on_no_more_pads(_):
    all_pads[0] = True
    finish_when_done()


def on_message(_, message):
    if message.type in (Gst.MessageType.ERROR, Gst.MessageType.EOS):
        report["error"] = message.parse_error()[0].message \
            if message.type == Gst.MessageType.ERROR else "end of stream"
        loop.quit()


source.connect("pad-added", on_pad_added)
source.connect("no-more-pads", on_no_more_pads)
bus = pipeline.get_bus()
bus.add_signal_watch()
bus.connect("message", on_message)
pipeline.set_state(Gst.State.PLAYING)
loop.run()
report["frames"] = counts["video"]
print(json.dumps(report), flush=True)
# Without waiting for the TEARDOWN's answer: the server's side of it is
# not what this client checks.
pipeline.set_state(Gst.State.NULL)
