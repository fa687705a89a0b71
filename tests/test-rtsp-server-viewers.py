#!/usr/bin/env python3
"""Viewers of the example RTSP server over TCP for longer than a minute.

Usage: test-rtsp-server-viewers.py SERVER GST_LAUNCH

The server allows a connection's TCP-interleaved streams some bytes a
second of RTCP reports beside its requests, for 60 s past the last message
of the client's that came whole, and asks the client for an answer (an
OPTIONS of its own) at half of that. ffmpeg, which sends a GET_PARAMETER
every 30 s, and gst-launch-1.0's rtspsrc, which sends RTCP reports alone
and answers the server's OPTIONS, each with video and audio, play for 65 s
and are not closed, under the tightest bound of a request
(--max-body-bytes 0). Beside them a raw client that plays over TCP is
asked at 30 s, answers, and is asked again 30 s after its answer; the one
that does not answer is not asked again. Exits 1 when a check failed, 77 when the server did
not start.
"""
import os, re, signal, socket, subprocess, sys, tempfile, threading, time

from server_checks import check, exchange, failures, log_lines, start_server, stop_server

SERVER, GST_LAUNCH = sys.argv[1], sys.argv[2]
SECONDS = 65  # past the 60 s of the allowance, and two of the server's OPTIONS
# ffmpeg plays on while rtspsrc stops, so that neither's leaving the
# shared stream meets the other's.
FFMPEG_MORE_SECONDS = 10
URL = "rtsp://127.0.0.1:{port}/stream"
QUERY = "videocodec=h264&resolution=320x240&fps=25&audiocodec=g711"


def asked(port, answers):
    """A raw client that plays over TCP for SECONDS, answering the
    server's requests when @answers: the seconds after its PLAY at which
    the server's requests came."""
    base = URL.format(port=port)
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        status, head, _ = exchange(s, "SETUP", f"{base}/stream=0?resolution=64x64&fps=5",
                                   "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")
        session = re.search(r"\r\nSession: ([^;\r]+)", head)
        if status != 200 or not session:
            return None
        # The answer to PLAY may come after the stream's first frames, a shared one's.
        s.sendall(f"PLAY {base}/ RTSP/1.0\r\nCSeq: 9\r\nSession: {session[1]}\r\n\r\n".encode())
        started, data, times = time.monotonic(), b"", []
        while time.monotonic() - started < SECONDS:
            try:
                more = s.recv(65536)
            except OSError:
                break
            if not more:
                break
            data += more
            while True:
                if data[:1] == b"$" and len(data) >= 4 and len(data) >= 4 + int.from_bytes(data[2:4], "big"):
                    data = data[4 + int.from_bytes(data[2:4], "big"):]
                elif data[:1] not in (b"", b"$") and b"\r\n\r\n" in data:
                    head, data = data.split(b"\r\n\r\n", 1)
                    if head.startswith(b"RTSP/1.0 "):  # the PLAY's answer
                        continue
                    times.append(round(time.monotonic() - started))
                    cseq = re.search(rb"\r\nCSeq: (\d+)", head)
                    if answers and head.startswith(b"OPTIONS * RTSP/1.0\r\n") and cseq:
                        s.sendall(b"RTSP/1.0 200 OK\r\nCSeq: " + cseq[1] + b"\r\n\r\n")
                else:
                    break
        return times


def main():
    with tempfile.TemporaryDirectory() as tmp:
        log_path = os.path.join(tmp, "server.log")
        server, port = start_server([SERVER, "--port", "0", "--max-body-bytes", "0"], log_path, URL,
                                    dict(os.environ, LC_ALL="C.UTF-8"))
        try:
            if not port:
                print("SKIP: the server did not say its port", flush=True)
                return 77
            location = f"{URL.format(port=port)}?{QUERY}"
            ffmpeg = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-rtsp_transport", "tcp",
                                       "-t", str(SECONDS + FFMPEG_MORE_SECONDS), "-i", location,
                                       "-f", "null", "-"],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.PIPE, text=True)
            rtspsrc = subprocess.Popen([GST_LAUNCH, "-e", "rtspsrc", f"location={location}",
                                        "protocols=tcp", "name=src", "src.", "!", "fakesink",
                                        "src.", "!", "fakesink"],
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT, text=True, errors="replace")
            raw = {}
            threads = [threading.Thread(target=lambda a=a: raw.__setitem__(a, asked(port, a)))
                       for a in (True, False)]
            for thread in threads:
                thread.start()
            time.sleep(SECONDS)
            for thread in threads:
                thread.join()
            # An error while it played would have ended gst-launch. Its own
            # stop is not looked at: at times rtspsrc's PAUSE at its stop
            # fails in rtspsrc ("Could not send message (Received
            # end-of-file)") before it reaches the server, whose log then
            # shows no PAUSE and the TEARDOWN after it answered on the same
            # connection.
            rtspsrc_playing = rtspsrc.poll() is None
            rtspsrc.send_signal(signal.SIGTERM)
            try:
                output = rtspsrc.communicate(timeout=20)[0]
                errors = ffmpeg.communicate(timeout=20 + FFMPEG_MORE_SECONDS)[1]
            except subprocess.TimeoutExpired:
                rtspsrc.kill()
                ffmpeg.kill()
                output, errors = rtspsrc.communicate()[0], ffmpeg.communicate()[1] + "timed out"
            check(rtspsrc_playing,
                  f"rtspsrc over TCP: playing after {SECONDS} s: {rtspsrc_playing}: {output[-300:]!r}")
            check(ffmpeg.returncode == 0 and not errors.strip(),
                  f"ffmpeg over TCP for {SECONDS} s: exit {ffmpeg.returncode}: {errors[-300:]!r}")
            check(raw.get(True) and len(raw.get(True)) == 2 and 29 <= raw.get(True)[0] <= 32
                  and 59 <= raw.get(True)[1] <= 64,
                  f"the server's requests to a client that answers, at {raw.get(True)} s")
            check(raw.get(False) and len(raw.get(False)) == 1 and 29 <= raw.get(False)[0] <= 32,
                  f"the server's requests to a client that does not answer, at {raw.get(False)} s")
        finally:
            stop_server(server)
        lines = log_lines(log_path)
        closed = [line for line in lines if "connection closed" in line]
        check(not closed, f"viewers closed: {closed[:2]}")
        check(sum('"PLAY ' in line for line in lines) == 4, "not four PLAYs in the server's log")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
