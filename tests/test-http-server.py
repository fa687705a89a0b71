#!/usr/bin/env python3
"""The example HTTP server, end to end: raw HTTP clients and headless Chromium.

Usage: test-http-server.py SERVER URL_OPTION_PARSE

Refuses bad command lines (an --address that is not an IP address, bad
--profiles files), then starts SERVER on a free loopback port with a
profiles file. Raw HTTP clients check the size and
rate of the pictures of a table of /mjpg requests, the refusals and their
log lines, /options against `URL_OPTION_PARSE --list-options --json`, and
8 clients at once, each with a size of its own, one of which leaves in
mid-stream. Chromium, headless through Selenium, checks the page: the
form's controls and bounds, a submitted size shown in the image at that
size, and a refused value's message. Chromium is found as $CHROMIUM or on
PATH, its driver as $CHROMEDRIVER or on PATH; without them, or without
Selenium, the browser checks are skipped (exit status 77 after the raw
checks passed).

Every client has a time limit; Chromium reaches nothing but loopback; the
server is stopped by its process id at the end, also when a check fails.
Exits 1 when any check failed.
"""
import http.client, json, math, os, re, shutil, signal, socket, subprocess, sys, tempfile, time
import urllib.parse

SERVER, TOOL = sys.argv[1], sys.argv[2]
CLIENT_TIMEOUT = 20
SERVED = {"videocodec", "resolution", "fps", "compression", "rotation", "mirror"}
failures = []

# The clients here talk to loopback alone, never through a proxy.
for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
    os.environ.pop(name, None)
os.environ["NO_PROXY"] = os.environ["no_proxy"] = "*"


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return condition


def get(port, target):
    """(status, headers, body) of a GET that ends."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=CLIENT_TIMEOUT)
    try:
        connection.request("GET", target)
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def jpeg_size(data):
    """(width, height) from a baseline JPEG's frame header, or None."""
    if not (data.startswith(b"\xff\xd8") and data.endswith(b"\xff\xd9")):
        return None
    at = 2
    while at + 9 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if marker in (0xC0, 0xC1, 0xC2):
            return (int.from_bytes(data[at + 7:at + 9], "big"),
                    int.from_bytes(data[at + 5:at + 7], "big"))
        at += 2 + length
    return None


class Stream:
    """A client of /mjpg on a socket of its own, reading one part at a time."""

    def __init__(self, port, query, version="HTTP/1.1"):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=CLIENT_TIMEOUT)
        self.local_port = self.socket.getsockname()[1]
        self.socket.sendall(f"GET /mjpg?{query} {version}\r\nHost: 127.0.0.1\r\n\r\n".encode())
        self.file = self.socket.makefile("rb")
        self.body = b""  # received, not yet read as parts
        self.started = False
        status_line = self.file.readline().decode("latin-1")
        self.status = int(status_line.split()[1]) if status_line.startswith(version + " ") else None
        self.headers = {}
        while (line := self.file.readline().decode("latin-1")) not in ("\r\n", ""):
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()
        match = re.fullmatch(r"multipart/x-mixed-replace;boundary=(\S+)",
                             self.headers.get("content-type", ""))
        self.boundary = match[1].encode() if match else None
        self.chunked = self.headers.get("transfer-encoding") == "chunked"

    def _more(self):
        """One more chunk of the chunked body, or what came of a body that
        ends with the connection (HTTP/1.0 has no chunks)."""
        if not self.chunked:
            data = self.file.read1(65536)
            self.body += data
            if not data:
                raise EOFError("the stream ended")
            return
        size = int(self.file.readline().split(b";")[0], 16)
        self.body += self.file.read(size)
        self.file.readline()
        if size == 0:
            raise EOFError("the stream ended")

    def _take(self, length):
        while len(self.body) < length:
            self._more()
        taken, self.body = self.body[:length], self.body[length:]
        return taken

    def _take_until(self, text):
        while text not in self.body:
            self._more()
        before, _, self.body = self.body.partition(text)
        return before

    def part(self):
        """(the part's headers, its content). The body starts with the
        boundary line, and each part is headers, the content of its
        Content-Length, and the boundary line after a line break."""
        if self.boundary is None:
            raise EOFError("no multipart stream")
        delimiter = b"--" + self.boundary + b"\r\n"
        if not self.started:
            if self._take(len(delimiter)) != delimiter:
                raise ValueError("the body does not start with the boundary")
            self.started = True
        head = self._take_until(b"\r\n\r\n").decode("latin-1")
        headers = dict((name.strip().lower(), value.strip()) for name, _, value in
                       (line.partition(":") for line in head.split("\r\n")))
        content = self._take(int(headers.get("content-length", "0")))
        if self._take(2 + len(delimiter)) != b"\r\n" + delimiter:
            raise ValueError("no boundary after the part's content")
        return headers, content

    def close(self):
        self.file.close()
        self.socket.close()


def read_pictures(stream, count, what):
    """The sizes of @count pictures, with the time each arrived; None when a
    part is not one JPEG picture of its Content-Length."""
    pictures = []
    try:
        for _ in range(count):
            headers, content = stream.part()
            size = jpeg_size(content)
            if not check(headers.get("content-type") == "image/jpeg" and size,
                         f"{what}: a part that is not one JPEG picture: {headers}"):
                return None
            pictures.append((time.monotonic(), size))
    except (OSError, EOFError, ValueError) as e:
        check(False, f"{what}: {len(pictures)} pictures, then {e!r}")
        return None
    return pictures


STREAMS = [
    # query, width, height, frame rate
    ("", 640, 480, 30),  # the defaults
    ("resolution=320x240&fps=15", 320, 240, 15),
    ("resolution=CIF&fps=30000/1001", 352, 288, 30000 / 1001),
    ("videocodec=jpeg&resolution=qcif&fps=25/2", 176, 144, 12.5),
    ("fps=5&resolution=160x120", 160, 120, 5),
    ("rotation=90&resolution=320x240&fps=20", 320, 240, 20),  # the size as sent
    ("rotation=270&mirror=1&compression=50&resolution=96x160", 96, 160, 30),
    ("streamprofile=small", 160, 120, 10),  # from the --profiles file
    ("streamprofile=small&fps=5", 160, 120, 5),  # a later option replaces the profile's
]


def check_stream(port, query, width, height, fps, version="HTTP/1.1"):
    """The pictures' size, and their rate over a second, after the first two
    (the pipeline starting), within a tenth. HTTP/1.1 has the body in
    chunks; HTTP/1.0 knows none."""
    stream = Stream(port, query, version)
    try:
        if not check(stream.status == 200 and stream.boundary
                     and stream.chunked == (version == "HTTP/1.1"),
                     f"{query!r}: {stream.status} {stream.headers}"):
            return
        count = 2 + math.ceil(fps)
        pictures = read_pictures(stream, count + 1, repr(query))
        if pictures is None:
            return
        sizes = {size for _, size in pictures}
        check(sizes == {(width, height)},
              f"{query!r}: pictures of {sizes}, wanted {width}x{height}")
        rate = (count - 2) / (pictures[count][0] - pictures[2][0])
        check(abs(rate - fps) < fps / 10,
              f"{query!r}: {rate:.2f} pictures a second, wanted {fps:.2f}")
    finally:
        stream.close()


REFUSALS = [
    # query, the message: the library's own, or the server's
    ("fps=abc", "non-integer value for numerator in option fps: abc"),
    ("videocodec=h264", "did not find media type h264 in supported formats"),
    ("compression=101", "value out of range for option compression: 101"),
    ("rotation=45", "invalid value for option rotation: 45"),
    ("resolution=VGA", "unknown resolution VGA"),
    ("resolution=644x480",
     "unsupported resolution 644x480: width and height are multiples of 8 from 8 to 2040"),
    ("fps=0", "unsupported frame rate 0/1: above 0 and up to 120"),
    ("camera=1&fps=5", "option camera is not served here"),
    ("overlays=off", "option overlays is not served here"),  # known to the library
    ("fps=a%0Ab", "non-integer value for numerator in option fps: a\\nb"),  # one line
    ("fps=%C2%85", "non-integer value for numerator in option fps: \\u0085"),  # a C1 control
    ("fps=%E2%80%AE", "non-integer value for numerator in option fps: \\u202e"),  # reorders text
    ("fps=%D8%9C", "non-integer value for numerator in option fps: \\u061c"),  # the Arabic letter mark
    ("fps=%FF", "non-integer value for numerator in option fps: \u00ff"),  # read as Latin-1
]


def check_refusals(port, log_path):
    for query, message in REFUSALS:
        status, headers, body = get(port, f"/mjpg?{query}")
        check(status == 400 and headers.get("Content-Type") == "text/plain; charset=utf-8"
              and body == (message + "\n").encode(),
              f"{query!r}: {status} {headers.get('Content-Type')!r} {body!r},"
              f" wanted 400 {message!r}")
        line = f"http-server: 127.0.0.1: {query}: {message}"
        with open(log_path, encoding="utf-8", errors="replace") as log:
            check(line in log.read().splitlines(), f"{query!r}: no log line {line!r}")
    for target, wanted in [("/nothing", 404), ("/mjpg/more", 404), ("/options/more", 404)]:
        status, _, _ = get(port, target)
        check(status == wanted, f"{target}: {status}, wanted {wanted}")


def check_page_source(port):
    """The page names nothing elsewhere, and its Content-Security-Policy
    lets it load nothing from elsewhere."""
    status, headers, body = get(port, "/")
    page = body.decode(errors="replace")
    check(status == 200 and headers.get("Content-Type") == "text/html; charset=utf-8",
          f"/: {status} {headers.get('Content-Type')!r}")
    check("default-src 'self'" in headers.get("Content-Security-Policy", ""),
          f"/: Content-Security-Policy {headers.get('Content-Security-Policy')!r}")
    elsewhere = re.findall(r"https?:|[\"'(=]\s*//\w|@import", page)
    check(not elsewhere, f"/: names resources elsewhere: {elsewhere}")


def check_options(port):
    """/options is what the tool lists for jpeg, for the options served."""
    status, headers, body = get(port, "/options")
    if not check(status == 200 and headers.get("Content-Type") == "application/json",
                 f"/options: {status} {headers.get('Content-Type')!r}"):
        return None
    served = json.loads(body)
    done = subprocess.run([TOOL, "--video", "jpeg", "--no-audio", "--list-options", "--json"],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          timeout=CLIENT_TIMEOUT)
    listed = [json.loads(line) for line in done.stdout.splitlines()]
    check(done.returncode == 0 and len(listed) > len(SERVED), f"the tool's list: {done}")
    check([entry["option"] for entry in served] == sorted(SERVED),
          f"/options lists {[entry['option'] for entry in served]}")
    check(served == [entry for entry in listed if entry["option"] in SERVED],
          f"/options is not the tool's list:\n{json.dumps(served)}\n{json.dumps(listed)}")
    check(all(entry.get("summary") for entry in served), "/options: an option without a summary")
    return served


def wait_for_line(log_path, line, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(log_path, encoding="utf-8", errors="replace") as log:
            if line in log.read().splitlines():
                return True
        time.sleep(0.05)
    return False


def check_clients_at_once(port, log_path):
    """8 clients at once, each with its own size; one leaves after its first
    pictures, its pipeline stops, and the others go on with theirs."""
    wanted = [(80 + 16 * i, 64 + 8 * i) for i in range(8)]
    streams = [Stream(port, f"resolution={w}x{h}&fps=15") for w, h in wanted]
    leaving = 3
    try:
        for stream, (w, h) in zip(streams, wanted):
            pictures = read_pictures(stream, 2, f"client of {w}x{h}")
            check(pictures and {s for _, s in pictures} == {(w, h)},
                  f"client of {w}x{h}: {pictures}")
        streams[leaving].close()
        stopped = f"http-server: 127.0.0.1:{streams[leaving].local_port}: stream stopped"
        check(wait_for_line(log_path, stopped, CLIENT_TIMEOUT), f"no log line {stopped!r}")
        for i, (stream, (w, h)) in enumerate(zip(streams, wanted)):
            if i != leaving:
                pictures = read_pictures(stream, 10, f"client of {w}x{h}, after one left")
                check(pictures and {s for _, s in pictures} == {(w, h)},
                      f"client of {w}x{h}, after one left: {pictures}")
        with open(log_path, encoding="utf-8", errors="replace") as log:
            lines = log.read().splitlines()
        for i, stream in enumerate(streams):
            if i != leaving:
                line = f"http-server: 127.0.0.1:{stream.local_port}: stream stopped"
                check(line not in lines, f"{line!r} while its client reads")
    finally:
        for stream in streams:
            stream.close()
    for stream in streams:
        line = f"http-server: 127.0.0.1:{stream.local_port}: stream stopped"
        check(wait_for_line(log_path, line, CLIENT_TIMEOUT), f"no log line {line!r}")


def find_browser():
    """(chromium, chromedriver), or None when either, or Selenium, is missing."""
    chromium = os.environ.get("CHROMIUM") or shutil.which("chromium")
    driver = os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver")
    try:
        import selenium  # noqa: F401
    except ImportError:
        return None
    return (chromium, driver) if chromium and driver else None


def start_browser(chromium, driver_path, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", f"--user-data-dir={profile}",
                 # Nothing but loopback: every other name resolves to nothing,
                 # and every other address goes to a proxy on a port that
                 # nothing listens on (9, discard).
                 "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                 "--proxy-server=http://127.0.0.1:9", "--proxy-bypass-list=127.0.0.1"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    browser = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    browser.set_page_load_timeout(CLIENT_TIMEOUT)
    browser.set_script_timeout(CLIENT_TIMEOUT)
    return browser


def check_page(browser, port, served):
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait

    origin = f"http://127.0.0.1:{port}"
    wait = WebDriverWait(browser, CLIENT_TIMEOUT)

    def wait_until(condition, what):
        try:
            wait.until(lambda _: condition())
            return True
        except TimeoutException:
            return check(False, what)

    browser.get(origin + "/")
    if not wait_until(lambda: browser.find_element(By.ID, "request").get_attribute("data-ready"),
                      "the page built no form"):
        return
    form = browser.find_element(By.ID, "request")

    # A control per option, named after it: a choice among the values, a
    # number between the bounds, else text.
    for entry in served:
        controls = form.find_elements(By.NAME, entry["option"])
        if not check(len(controls) == 1, f"{len(controls)} controls named {entry['option']}"):
            continue
        control = controls[0]
        if "values" in entry:
            choices = [o.get_attribute("value") for o in Select(control).options]
            check(control.tag_name == "select" and choices == [""] + entry["values"],
                  f"{entry['option']}: {control.tag_name} of {choices}")
        elif entry["type"] in ("guint", "gint") and "minimum" in entry:
            check(control.get_attribute("type") == "number"
                  and control.get_attribute("min") == str(entry["minimum"])
                  and control.get_attribute("max") == str(entry["maximum"]),
                  f"{entry['option']}: {control.get_attribute('outerHTML')}")
        else:
            check(control.tag_name == "input" and control.get_attribute("type") == "text",
                  f"{entry['option']}: {control.get_attribute('outerHTML')}")
    check(form.find_elements(By.CSS_SELECTOR, "button[type=submit], input[type=submit]"),
          "no submit button")

    image = browser.find_element(By.ID, "stream")
    message = browser.find_element(By.ID, "message")

    def submit(fields):
        for name in ("resolution", "fps", "compression"):
            control = form.find_element(By.NAME, name)
            control.clear()
            control.send_keys(fields.get(name, ""))
        for name in ("rotation", "mirror", "videocodec"):
            Select(form.find_element(By.NAME, name)).select_by_value(fields.get(name, ""))
        form.find_element(By.CSS_SELECTOR, "[type=submit]").click()

    def natural_size():
        return tuple(browser.execute_script(
            "return [arguments[0].naturalWidth, arguments[0].naturalHeight];", image))

    shown = [({"resolution": "320x240", "fps": "30000/1001", "rotation": "90"}, (320, 240)),
             ({"resolution": "CIF", "compression": "50", "mirror": "1"}, (352, 288))]
    for fields, size in shown:
        submit(fields)
        src = urllib.parse.urlsplit(image.get_attribute("src"))
        sent = dict(urllib.parse.parse_qsl(src.query, keep_blank_values=True))
        check(src.path == "/mjpg" and sent == fields,
              f"{fields}: the image's src is {image.get_attribute('src')}")
        wait_until(lambda: natural_size() == size,
                   f"{fields}: the image is {natural_size()}, wanted {size}")
        check(message.text == "", f"{fields}: a message {message.text!r}")

    refused = [({"fps": "abc"}, "non-integer value for numerator in option fps: abc"),
               ({"resolution": "644x480"}, "unsupported resolution 644x480:"
                " width and height are multiples of 8 from 8 to 2040")]
    for fields, text in refused:
        submit(fields)
        wait_until(lambda: message.text == text,
                   f"{fields}: the message is {message.text!r}, wanted {text!r}")

    # The page and all it loaded came from the server.
    resources = browser.execute_script(
        "return [location.href].concat(performance.getEntriesByType('resource').map(e => e.name));")
    check(resources and all(r.startswith(origin + "/") for r in resources),
          f"resources from elsewhere: {resources}")


def check_browser(port, served, tmp):
    found = find_browser()
    if not found:
        print("SKIP: the browser checks: no chromium, chromedriver or selenium", flush=True)
        return False
    browser = start_browser(*found, os.path.join(tmp, "profile"))
    try:
        check_page(browser, port, served)
    finally:
        browser.quit()
    return True


BAD_COMMAND_LINES = [
    # the arguments, the file's content if any, how the error starts
    (["--address", "bogus"], None, "--address bogus is not an IP address\n"),
    (["--address", "localhost"], None, "--address localhost is not an IP address\n"),
    # A value that the key file cannot read refuses the file whole, naming
    # the profile, as url-option-parse and the RTSP server do; the file's
    # bytes are escaped as the log escapes a query.
    (["--profiles", "{file}"], "[profiles]\nbad=fps=1\\x2\n", "{file}: profile bad: "),
    (["--profiles", "{file}"], "[profiles]\n\x1b[31m\n",
     "{file}: Key file contains line \u201c\\x1b[31m\u201d"),
    (["--profiles", "{file}.absent"], None, "{file}.absent: "),
]


def check_bad_command_lines(tmp):
    """Each is refused at start, exit status 2, with a line that says why."""
    path = os.path.join(tmp, "bad-profiles.ini")
    for args, content, start in BAD_COMMAND_LINES:
        if content is not None:
            with open(path, "w") as f:
                f.write(content)
        args = [arg.format(file=path) for arg in args]
        try:
            done = subprocess.run([SERVER, "--port", "0"] + args, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, timeout=10)
            status, err = done.returncode, done.stderr
        except subprocess.TimeoutExpired:
            status, err = None, "still serving after 10 s"
        check(status == 2 and err.startswith("http-server: " + start.format(file=path))
              and not re.search("[\x00-\x09\x0b-\x1f\x7f]", err),
              f"{args}: exit {status}, {err!r}")


def start_server(log, log_path, profiles):
    server = subprocess.Popen([SERVER, "--address", "127.0.0.1", "--port", "0",
                               "--profiles", profiles],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    # --port 0: the kernel picks a free port, which the first line names.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and server.poll() is None:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            first = f.readline()
        match = re.fullmatch(r"http-server: serving http://127\.0\.0\.1:(\d+)/\n", first)
        if match:
            return server, int(match[1])
        time.sleep(0.05)
    return server, None


def stop_server(server):
    server.send_signal(signal.SIGTERM)
    try:
        status = server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        status = server.wait()
    check(status == 0, f"the server exited with {status} on SIGTERM")


def main():
    # meson's timeout ends the test with SIGTERM: stop the server then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("terminated"))
    browser_checked = False
    with tempfile.TemporaryDirectory() as tmp:
        check_bad_command_lines(tmp)
        profiles = os.path.join(tmp, "profiles.ini")
        with open(profiles, "w") as f:
            f.write("[profiles]\nsmall=resolution=160x120&fps=10\n")
        log_path = os.path.join(tmp, "server.log")
        with open(log_path, "w") as log:
            server, port = start_server(log, log_path, profiles)
            try:
                if check(port, "the server did not say its port"):
                    for query, width, height, fps in STREAMS:
                        check_stream(port, query, width, height, fps)
                    check_stream(port, "resolution=160x120&fps=10", 160, 120, 10, "HTTP/1.0")
                    check_refusals(port, log_path)
                    check_page_source(port)
                    served = check_options(port)
                    check_clients_at_once(port, log_path)
                    if served:
                        browser_checked = check_browser(port, served, tmp)
            finally:
                stop_server(server)
        with open(log_path, encoding="utf-8", errors="replace") as log:
            text = log.read()
        print("server log:\n" + text)
        check("CRITICAL" not in text and "WARNING" not in text, "warnings in the server log")
        started = re.findall(r"^http-server: (\S+): streaming ", text, re.M)
        stopped = re.findall(r"^http-server: (\S+): stream stopped$", text, re.M)
        check(sorted(started) == sorted(stopped), "a stream that did not stop")
    print(f"{len(failures)} checks failed" if failures else "all checks passed")
    if failures:
        return 1
    return 0 if browser_checked else 77


sys.exit(main())
