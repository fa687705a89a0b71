"""What the example servers' tests share: a check that counts what failed,
and stopping a server as its user would."""
import signal, subprocess

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return condition


def stop_server(server):
    """SIGTERM, once (a check may have stopped the server before the end),
    and the server exits with status 0."""
    if server.returncode is not None:
        return
    server.send_signal(signal.SIGTERM)
    try:
        status = server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        status = server.wait()
    check(status == 0, f"the server exited with {status} on SIGTERM")
